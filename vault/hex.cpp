/*
 * Looks up each half of a byte in HEX_DIGITS, so 0xA7 gives "a7"; no bytes give an empty text.
 */
#include "vault/hex.h"

namespace amberlocker {

std::string to_hex(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    text.push_back(HEX_DIGITS[b >> 4]);
    text.push_back(HEX_DIGITS[b & 0x0F]);
  }
  return text;
}

}  // namespace amberlocker
