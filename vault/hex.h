#pragma once
// Lowercase hexadecimal digits, and the text of bytes in them.
#include <cstdint>
#include <span>
#include <string>

namespace amberlocker {

// The sixteen digits, HEX_DIGITS[n] for the value n.
inline constexpr char HEX_DIGITS[] = "0123456789abcdef";

// Two digits per byte, the high half of each byte first.
std::string to_hex(std::span<const std::uint8_t> bytes);

}  // namespace amberlocker
