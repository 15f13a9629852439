/*
 * Measures a new password by decoding it one code point at a time, and refuses malformed text
 * before it looks at the length.
 */
#include "app/vault_tool/new_password_rule.h"

#include "vault/utf8.h"

namespace amberlocker::vault_tool {

std::optional<std::size_t> utf16_length(std::string_view utf8) {
  std::size_t units = 0;
  std::size_t pos = 0;
  char32_t code_point = 0;
  while (pos < utf8.size()) {
    if (!next_code_point(utf8, pos, code_point)) return std::nullopt;
    // Four characters above U+FFFF add 2 each and reach 8, so they pass.
    units += code_point > 0xFFFF ? 2 : 1;
  }
  return units;
}

std::optional<std::string> new_password_refusal(std::string_view password) {
  const std::optional<std::size_t> length = utf16_length(password);
  if (!length) return "the new password is not valid UTF-8 text";
  if (*length < MIN_PASSWORD_LENGTH) return "Password must be 8+ chars";
  return std::nullopt;
}

}  // namespace amberlocker::vault_tool
