#pragma once
// Tamper evidence inside the vault format, with its layout and sizes unchanged.
//
// The key derivation's first 64-byte block gives two keys: bytes 0..31 the AES key, bytes 32..63
// the integrity key. A vault sealed with integrity has
//   - a salt of 24 random bytes followed by 8 check bytes, the first 8 bytes of
//     SHA-256(SALT_CHECK_LABEL || those 24 bytes): they mark the vault as one sealed with integrity;
//   - a nonce that is not drawn but is the first 12 bytes of HMAC-SHA-256 of the plaintext under
//     the integrity key (a synthetic nonce: unique per sealing, as every sealing has a fresh salt
//     and so fresh keys).
// A reader of the format that knows nothing of this sees random-looking salt and nonce bytes and
// opens the vault as before. A salt without matching check bytes is one drawn whole at random by
// a program that seals without integrity (a match by chance has odds of 2^-64). Changing any
// byte of the salt or the nonce changes the key stream, so no edit turns a vault sealed with
// integrity into one that looks sealed without it and still opens.
#include <cstddef>
#include <cstdint>
#include <span>

namespace amberlocker {

inline constexpr std::size_t SALT_DRAWN_SIZE = 24;  // the random part of the salt
inline constexpr std::size_t SALT_CHECK_SIZE = 8;   // the check bytes after it
inline constexpr std::size_t INTEGRITY_KEY_SIZE = 32;

// The fixed text in front of the salt's random bytes when its check bytes are computed.
inline constexpr const char* SALT_CHECK_LABEL = "AmberLocker vault sealed with integrity, v1";

// Writes the check bytes of the 32-byte `salt` from its first 24 bytes.
void put_salt_check(std::span<std::uint8_t> salt);

// True when the 32-byte `salt` ends in the check bytes of its first 24 bytes.
bool salt_has_check(std::span<const std::uint8_t> salt) noexcept;

// The synthetic nonce of `plaintext` under the 32-byte `integrity_key`, written into the 12-byte
// `nonce`.
void synthetic_nonce(std::span<const std::uint8_t> integrity_key, std::span<const std::uint8_t> plaintext,
                     std::span<std::uint8_t> nonce);

// True when `nonce` is the synthetic nonce of `plaintext`; the bytes are compared in constant time.
bool nonce_matches(std::span<const std::uint8_t> integrity_key, std::span<const std::uint8_t> plaintext,
                   std::span<const std::uint8_t> nonce);

}  // namespace amberlocker
