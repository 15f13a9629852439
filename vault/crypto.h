#pragma once
// The primitives that the vault takes from the system's cryptography: OpenSSL's libcrypto on POSIX
// systems (platform/posix/crypto.cpp), CNG (bcrypt.dll, part of Windows) on Windows
// (platform/windows/crypto.cpp). Both give the same bytes. The key derivation (pbkdf2.h), the
// random source (random.h) and the wiping of memory (cleanse, secure_memory.h) come from the same
// place.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace amberlocker {

inline constexpr std::size_t SHA256_SIZE = 32;

// SHA-256 of `data`.
void sha256(std::span<const std::uint8_t> data, std::span<std::uint8_t, SHA256_SIZE> digest);

// HMAC-SHA-256 of `data` under `key`. Raises VaultError when it cannot be computed.
void hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data,
                 std::span<std::uint8_t, SHA256_SIZE> mac);

// XORs `data` in place with the AES-256-GCM key stream of the 32-byte `key` and the 12-byte `nonce`:
// AES-256 in counter mode from the counter block nonce || 00000002 (no tag is made or checked).
// Encryption and decryption are the same step. Raises VaultError when the cipher is unavailable.
void aes256_gcm_key_stream(std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce,
                           std::span<std::uint8_t> data);

// True when the `size` bytes at `a` and at `b` are the same, in a time that does not depend on
// where they differ.
bool equal_in_constant_time(const void* a, const void* b, std::size_t size) noexcept;

// Whether the cipher and the random source can be used, for the program's start-up: nothing when
// they can, else what is missing ("the AES-256-GCM cipher is unavailable (<the library's reason>)").
std::optional<std::string> missing_crypto_facility();

}  // namespace amberlocker
