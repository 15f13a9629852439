#pragma once
// Small UTF-8 helpers shared by the JSON writer, the plaintext reader and the console.
#include <cstddef>
#include <string>
#include <string_view>

namespace amberlocker {

// True when `text` is well-formed UTF-8: shortest forms only, no surrogate code points, nothing
// above U+10FFFF.
bool is_valid_utf8(std::string_view text) noexcept;

// Reads the code point that starts at `pos` and moves `pos` past it. Answers false, leaving `pos`
// alone, when the bytes there are not a well-formed UTF-8 sequence.
bool next_code_point(std::string_view text, std::size_t& pos, char32_t& code_point) noexcept;

// Appends the UTF-8 form of `code_point` (which must be at most U+10FFFF). Surrogate code points
// are written in the generalized form (three bytes), which is_valid_utf8 refuses.
template <class Out>
void append_utf8(Out& out, char32_t code_point) {
  using C = typename Out::value_type;
  if (code_point < 0x80) {
    out.push_back(static_cast<C>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<C>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<C>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out.push_back(static_cast<C>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<C>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<C>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<C>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<C>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<C>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<C>(0x80 | (code_point & 0x3F)));
  }
}

}  // namespace amberlocker
