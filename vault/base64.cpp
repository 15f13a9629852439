#include "vault/base64.h"

#include <array>

#include "vault/vault_error.h"

namespace amberlocker {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Both marks lie above 63, the largest value of a data character.
constexpr std::uint8_t kSkip = 0xFF;
constexpr std::uint8_t kPad = 0xFE;

constexpr std::array<std::uint8_t, 256> make_decode_table() {
  std::array<std::uint8_t, 256> table{};
  for (auto& entry : table) entry = kSkip;
  for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  table['='] = kPad;
  return table;
}

constexpr std::array<std::uint8_t, 256> kDecode = make_decode_table();

}  // namespace

template <class Text>
Text base64_encode(std::span<const std::uint8_t> data) {
  Text text;
  text.reserve(4 * ((data.size() + 2) / 3));
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const std::uint32_t bits = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) | data[i + 2];
    for (const int shift : {18, 12, 6, 0}) text.push_back(kAlphabet[(bits >> shift) & 0x3F]);
  }
  if (i < data.size()) {
    const bool two = i + 1 < data.size();
    const std::uint32_t bits = (std::uint32_t{data[i]} << 16) | (two ? std::uint32_t{data[i + 1]} << 8 : 0);
    text.push_back(kAlphabet[(bits >> 18) & 0x3F]);
    text.push_back(kAlphabet[(bits >> 12) & 0x3F]);
    text.push_back(two ? kAlphabet[(bits >> 6) & 0x3F] : '=');
    text.push_back('=');
  }
  return text;
}

template std::string base64_encode<std::string>(std::span<const std::uint8_t> data);
template SecureString base64_encode<SecureString>(std::span<const std::uint8_t> data);

SecureBytes base64_decode(std::span<const std::uint8_t> text) {
  SecureBytes out;
  // Enough for the full groups and a short last one, so the buffer never grows and leaves no copy
  // of secret bytes behind.
  out.reserve(text.size() / 4 * 3 + 3);
  unsigned group = 0;      // data characters in the current group, 0..3
  unsigned pads = 0;       // "=" seen since the last data character, counted in groups of 2 or 3
  std::uint32_t bits = 0;  // the current group's bits
  for (const std::uint8_t byte : text) {
    const std::uint8_t value = kDecode[byte];
    if (value == kSkip) continue;
    if (value == kPad) {
      // After two data characters the sums are 3, then 4; after three, the first "=" gives 4. With
      // fewer than two, pads is not even counted.
      if (group >= 2 && group + ++pads >= 4) return out;  // a completed group ends the data
      continue;
    }
    pads = 0;
    bits = (bits << 6) | value;
    switch (++group) {
      case 2:
        // For "QUI=", 16 and 20 make 1044, giving 65 with 4 left over; then 8 makes 264, giving
        // 66.
        out.push_back(static_cast<std::uint8_t>(bits >> 4));
        bits &= 0x0F;
        break;
      case 3:
        out.push_back(static_cast<std::uint8_t>(bits >> 2));
        bits &= 0x03;
        break;
      case 4:
        out.push_back(static_cast<std::uint8_t>(bits));
        bits = 0;
        group = 0;
        break;
      default:
        break;
    }
  }
  // One character carries six bits, too few for a byte, so no padding could complete it.
  if (group == 1) throw VaultError("the vault text is not valid Base64: one data character is left over at its end");
  if (group != 0) throw VaultError("the vault text is not valid Base64: its last group lacks its \"=\" padding");
  return out;
}

}  // namespace amberlocker
