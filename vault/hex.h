#pragma once
// Lowercase hexadecimal text of bytes, the high half of each byte first.
#include <cstdint>
#include <span>
#include <string>

namespace amberlocker {

std::string to_hex(std::span<const std::uint8_t> bytes);

}  // namespace amberlocker
