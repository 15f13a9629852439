#pragma once
// Sealing a record into vault text under a password, and opening it again.
//
// Vault text is one line of Base64 of salt (32 bytes) || nonce (12 bytes) || ciphertext. The key is
// PBKDF2-HMAC-SHA-512 of the password's UTF-8 bytes and the salt, 100000 iterations, 32 bytes. The
// ciphertext is the record's JSON text (see json_text.h) encrypted with AES-256-GCM under the nonce
// and has the plaintext's length: no authentication tag is stored or checked. A wrong password
// therefore shows only as a plaintext that is not JSON text.
//
// No state is kept between calls; keys, password copies and plaintexts are in secure memory and
// wiped when released. Every failure raises VaultError.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vault/secure_json.h"
#include "vault/secure_memory.h"

namespace amberlocker {

inline constexpr std::uint32_t KDF_ITERATIONS = 100000;
inline constexpr std::size_t SALT_SIZE = 32;
inline constexpr std::size_t NONCE_SIZE = 12;
inline constexpr std::size_t KEY_SIZE = 32;

// The 32-byte key for `password` (UTF-8 text) and `salt`.
SecureBytes derive_key(std::string_view password, std::span<const std::uint8_t> salt);

// The vault text of `data` sealed under `password`, with a fresh salt and nonce.
std::string encrypt_data(const SecureJson& data, std::string_view password);
std::string encrypt_data(const nlohmann::ordered_json& data, std::string_view password);

// The JSON value that `token` (the vault file's whole content) holds, opened with `password`. It
// is read straight into secure memory; converting it to an ordered_json copies its texts into
// ordinary memory, which wipe_json (wallet_record.h) wipes.
SecureJson decrypt_data(std::span<const std::uint8_t> token, std::string_view password);

}  // namespace amberlocker
