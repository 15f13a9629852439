#include "vault/control_escape.h"

#include "vault/hex.h"
#include "vault/utf8.h"

namespace amberlocker {
namespace {

constexpr bool is_control(char32_t c) noexcept { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

void append_escape(std::string& out, char32_t c) {
  switch (c) {
    case '\b':
      out += "\\b";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\r':
      out += "\\r";
      return;
    default:
      out += "\\u00";
      out += HEX_DIGITS[(c >> 4) & 0x0F];
      out += HEX_DIGITS[c & 0x0F];
  }
}

}  // namespace

std::string escape_control_characters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    char32_t c = 0;
    if (!next_code_point(text, pos, c)) {
      const auto byte = static_cast<unsigned char>(text[pos++]);
      out += "\\x";
      out += HEX_DIGITS[byte >> 4];
      out += HEX_DIGITS[byte & 0x0F];
    } else if (is_control(c)) {
      append_escape(out, c);
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

}  // namespace amberlocker
