#pragma once
// What the escapes inside a JSON string stand for, shared by the readers of JSON text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vault/hex.h"

namespace amberlocker {

// The character that the escape of one letter after a backslash stands for (n: a line feed, a
// quote: itself, ...); -1 when `letter` is not one of the eight (u included: four digits follow it).
constexpr int json_escaped_char(int letter) noexcept {
  switch (letter) {
    case '"':
    case '\\':
    case '/':
      return letter;
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    default:
      return -1;
  }
}

// The UTF-16 code unit of the four hexadecimal digits at `pos` (after \u); false, with `unit`
// untouched, when there are fewer than four or one is not a digit.
constexpr bool json_hex4_at(std::string_view text, std::size_t pos, std::uint32_t& unit) noexcept {
  if (pos > text.size() || text.size() - pos < 4) return false;
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const int digit = hex_value(text[pos + i]);
    if (digit < 0) return false;
    value = (value << 4) | static_cast<std::uint32_t>(digit);
  }
  unit = value;
  return true;
}

constexpr bool is_high_surrogate(std::uint32_t unit) noexcept { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool is_low_surrogate(std::uint32_t unit) noexcept { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace amberlocker
