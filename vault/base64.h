#pragma once
// Base64 with the standard alphabet and "=" padding.
#include <cstdint>
#include <span>
#include <string>

#include "vault/secure_memory.h"

namespace amberlocker {

// One line of Base64 text, no line breaks. Text is std::string or, for secret bytes, SecureString.
template <class Text = std::string>
Text base64_encode(std::span<const std::uint8_t> data);

extern template std::string base64_encode<std::string>(std::span<const std::uint8_t> data);
extern template SecureString base64_encode<SecureString>(std::span<const std::uint8_t> data);

// The lenient decoder of vault text:
//  - every byte that is neither an alphabet character nor "=" is skipped, wherever it stands;
//  - data characters are decoded four at a time into three bytes; the unused low bits of the last
//    character of a short final group are ignored;
//  - a group of two data characters is completed by two "=" and a group of three by one "=" (skipped
//    bytes may stand between them); decoding stops at a completed group, and every other "=" is
//    skipped;
//  - a text that ends inside a group (one data character, or two or three without their "=") fails
//    with VaultError; a text without data characters decodes to nothing.
SecureBytes base64_decode(std::span<const std::uint8_t> text);

}  // namespace amberlocker
