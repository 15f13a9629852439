#pragma once
// Lowercase hexadecimal digits, and the text of bytes in them.
#include <cstdint>
#include <span>
#include <string>

namespace amberlocker {

// The sixteen digits, HEX_DIGITS[n] for the value n.
inline constexpr char HEX_DIGITS[] = "0123456789abcdef";

// The value of one hexadecimal digit, either case; -1 for any other character.
constexpr int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two digits per byte, the high half of each byte first.
std::string to_hex(std::span<const std::uint8_t> bytes);

}  // namespace amberlocker
