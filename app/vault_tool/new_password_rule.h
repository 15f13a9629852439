#pragma once
// The rule for a new password, the same as the page's when a wallet is created: at least 8
// characters as JavaScript counts a string's length (UTF-16 code units: a character above U+FFFF
// counts two). The text must be UTF-8, the form the window gets it in. (Its second entry must
// equal the first: "Passwords do not match", as the page says.)
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace amberlocker::vault_tool {

inline constexpr std::size_t MIN_PASSWORD_LENGTH = 8;

// The number of UTF-16 code units of UTF-8 text; nothing when the text is not UTF-8.
std::optional<std::size_t> utf16_length(std::string_view utf8);

// Why the new password is refused, in the page's words where the page has them; nothing when it
// is accepted. Told as soon as the new password is typed, before it is asked again.
std::optional<std::string> new_password_refusal(std::string_view password);

}  // namespace amberlocker::vault_tool
