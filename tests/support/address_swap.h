#pragma once
// The edit that makes a vault file show another address without the password: old XOR new address
// XORed into the ciphertext over the address's digits, which the counter-mode key stream turns
// into exactly that change of the plaintext. In the decoded file of a create-shaped record the 40
// digits stand at bytes 68..107: after salt and nonce (44 bytes) and {"keys": {"address": "0x
// (24 bytes).
#include <cstdint>
#include <string>

#include "tests/support/bytes.h"
#include "vault/base64.h"
#include "vault/secure_memory.h"

namespace amberlocker::testing {

inline constexpr std::size_t ADDRESS_DIGITS_AT = 68;

// The vault text `text` with `old_address` ("0x" and 40 digits) swapped for `new_address`.
inline std::string swap_address(const std::string& text, const std::string& old_address,
                                const std::string& new_address) {
  SecureBytes sealed = base64_decode(bytes(text));
  for (std::size_t i = 0; i < 40; ++i) {
    sealed.at(ADDRESS_DIGITS_AT + i) ^= static_cast<std::uint8_t>(old_address.at(2 + i) ^ new_address.at(2 + i));
  }
  return base64_encode(sealed);
}

}  // namespace amberlocker::testing
