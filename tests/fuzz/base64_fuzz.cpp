// The lenient Base64 decoder of vault text, on any bytes. Besides crashes and sanitizer reports it
// checks that the bytes outside the alphabet really are skipped, that four data characters never
// make more than three bytes, and that the encoder and the decoder undo each other.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_check.h"
#include "tests/support/bytes.h"
#include "vault/base64.h"
#include "vault/vault_error.h"

namespace {

using amberlocker::SecureBytes;

std::optional<SecureBytes> decode(std::span<const std::uint8_t> text) {
  try {
    return amberlocker::base64_decode(text);
  } catch (const amberlocker::VaultError&) {
    return std::nullopt;
  }
}

bool is_data_character(std::uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  const std::optional<SecureBytes> decoded = decode(input);

  std::vector<std::uint8_t> significant;  // the data characters and "=", in order
  std::size_t data_characters = 0;
  for (const std::uint8_t c : input) {
    if (is_data_character(c)) ++data_characters;
    if (is_data_character(c) || c == '=') significant.push_back(c);
  }
  const std::optional<SecureBytes> without_skipped = decode(significant);
  FUZZ_CHECK(decoded.has_value() == without_skipped.has_value(), "a skipped byte changed whether decoding fails");
  if (decoded) {
    FUZZ_CHECK(*decoded == *without_skipped, "a skipped byte changed the decoded bytes");
    FUZZ_CHECK(decoded->size() * 4 <= data_characters * 3, "more than three bytes per four data characters");
    const std::optional<SecureBytes> again = decode(amberlocker::testing::bytes(amberlocker::base64_encode(*decoded)));
    FUZZ_CHECK(again && *again == *decoded, "encoding the decoded bytes does not decode to them");
  }

  // Any bytes: encoding gives one line of alphabet and padding that decodes back to them.
  const std::string text = amberlocker::base64_encode(input);
  FUZZ_CHECK(text.size() == 4 * ((size + 2) / 3), "the encoded text has the wrong length");
  const std::size_t data_end = text.find_last_not_of('=') + 1;  // 0 when there is no data character
  FUZZ_CHECK(text.size() - data_end <= 2, "the encoded text ends in more than two \"=\"");
  FUZZ_CHECK(std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(data_end),
                         [](char c) { return is_data_character(static_cast<std::uint8_t>(c)); }),
             "the encoded text holds a byte outside the alphabet before its padding");
  const std::optional<SecureBytes> back = decode(amberlocker::testing::bytes(text));
  FUZZ_CHECK(back && std::equal(back->begin(), back->end(), input.begin(), input.end()),
             "the encoded text does not decode to the input");
  return 0;
}
