#include "vault/plaintext.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "vault/json_reader.h"
#include "vault/utf8.h"
#include "vault/vault_error.h"

namespace amberlocker {
namespace {

enum class Encoding { utf8, utf16be, utf16le, utf32be, utf32le };

struct Detected {
  Encoding encoding;
  std::size_t mark_length;
};

Detected detect(std::span<const std::uint8_t> b) {
  const auto starts = [&](std::initializer_list<std::uint8_t> mark) {
    return b.size() >= mark.size() && std::equal(mark.begin(), mark.end(), b.begin());
  };
  if (starts({0x00, 0x00, 0xFE, 0xFF})) return {Encoding::utf32be, 4};
  if (starts({0xFF, 0xFE, 0x00, 0x00})) return {Encoding::utf32le, 4};
  if (starts({0xFE, 0xFF})) return {Encoding::utf16be, 2};
  if (starts({0xFF, 0xFE})) return {Encoding::utf16le, 2};
  if (starts({0xEF, 0xBB, 0xBF})) return {Encoding::utf8, 3};
  if (b.size() >= 4) {
    // The first two characters of a JSON text are ASCII, so their zero bytes show the encoding:
    // 00 00 -- -- UTF-32BE, 00 xx -- -- UTF-16BE, xx 00 00 00 UTF-32LE, xx 00 -- -- UTF-16LE.
    if (b[0] == 0) return {b[1] != 0 ? Encoding::utf16be : Encoding::utf32be, 0};
    if (b[1] == 0) return {(b[2] != 0 || b[3] != 0) ? Encoding::utf16le : Encoding::utf32le, 0};
  } else if (b.size() == 2) {
    // A two-byte text is one UTF-16 character when it has a zero byte.
    if (b[0] == 0) return {Encoding::utf16be, 0};
    if (b[1] == 0) return {Encoding::utf16le, 0};
  }
  return {Encoding::utf8, 0};
}

[[noreturn]] void invalid(const char* encoding) {
  throw VaultError(std::string("the vault did not open: its content is not valid ") + encoding +
                   " text (wrong password or damaged content)");
}

void decode_utf16(std::span<const std::uint8_t> in, bool big_endian, SecureBytes& out) {
  if (in.size() % 2 != 0) invalid("UTF-16");
  const auto unit = [&](std::size_t i) -> char32_t {
    return big_endian ? (char32_t{in[i]} << 8) | in[i + 1] : (char32_t{in[i + 1]} << 8) | in[i];
  };
  for (std::size_t i = 0; i < in.size(); i += 2) {
    char32_t cp = unit(i);
    if (cp >= 0xDC00 && cp <= 0xDFFF) invalid("UTF-16");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (i + 4 > in.size()) invalid("UTF-16");
      const char32_t low = unit(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) invalid("UTF-16");
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    append_utf8(out, cp);
  }
}

void decode_utf32(std::span<const std::uint8_t> in, bool big_endian, SecureBytes& out) {
  if (in.size() % 4 != 0) invalid("UTF-32");
  for (std::size_t i = 0; i < in.size(); i += 4) {
    const char32_t cp =
        big_endian ? (char32_t{in[i]} << 24) | (char32_t{in[i + 1]} << 16) | (char32_t{in[i + 2]} << 8) | in[i + 3]
                   : (char32_t{in[i + 3]} << 24) | (char32_t{in[i + 2]} << 16) | (char32_t{in[i + 1]} << 8) | in[i];
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) invalid("UTF-32");
    append_utf8(out, cp);
  }
}

}  // namespace

SecureBytes plaintext_to_utf8(std::span<const std::uint8_t> plaintext) {
  const Detected found = detect(plaintext);
  const auto body = plaintext.subspan(found.mark_length);
  SecureBytes out;
  switch (found.encoding) {
    case Encoding::utf8: {
      const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
      if (!is_valid_utf8(text)) invalid("UTF-8");
      out.assign(body.begin(), body.end());
      break;
    }
    case Encoding::utf16be:
    case Encoding::utf16le:
      out.reserve(body.size() * 3 / 2);
      decode_utf16(body, found.encoding == Encoding::utf16be, out);
      break;
    case Encoding::utf32be:
    case Encoding::utf32le:
      out.reserve(body.size());
      decode_utf32(body, found.encoding == Encoding::utf32be, out);
      break;
  }
  return out;
}

SecureJson parse_plaintext(std::span<const std::uint8_t> plaintext) {
  const SecureBytes text = plaintext_to_utf8(plaintext);
  // A second byte-order mark is no white space: the reader refuses it like any other stray byte.
  // A NUL byte ends nothing: the reader reads the whole text, and a JSON text holds no NUL byte
  // anywhere (a string holds U+0000 only as an escape), so one anywhere fails.
  std::optional<SecureJson> value = read_json({reinterpret_cast<const char*>(text.data()), text.size()});
  if (!value) {
    throw VaultError("the vault did not open: its content is not JSON text (wrong password or damaged content)");
  }
  return std::move(*value);
}

}  // namespace amberlocker
