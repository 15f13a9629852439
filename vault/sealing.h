#pragma once
// Sealing a record into vault text under a password, and opening it again.
//
// Vault text is one line of Base64 of salt (32 bytes) || nonce (12 bytes) || ciphertext. The key is
// PBKDF2-HMAC-SHA-512 of the password's UTF-8 bytes and the salt, 100000 iterations, 32 bytes. The
// ciphertext is the record's JSON text (see json_text.h) encrypted with AES-256-GCM under the nonce
// and has the plaintext's length: no authentication tag is stored or checked. A wrong password
// therefore shows only as a plaintext that is not JSON text.
//
// Sealing is tamper-evident within that format (integrity.h): the salt carries check bytes and the
// nonce is a MAC of the plaintext under a second key from the same key derivation. Opening a vault
// so sealed verifies the MAC; one that reads as JSON text but fails it was altered after it was
// sealed and is refused with VaultAlteredError. A vault without the check bytes (sealed by a
// program that draws salt and nonce at random) opens as before, unverified.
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
// The whole first block of the key derivation: the AES key, then the integrity key.
inline constexpr std::size_t KEYS_SIZE = 64;

// The 32-byte key for `password` (UTF-8 text) and `salt`.
SecureBytes derive_key(std::string_view password, std::span<const std::uint8_t> salt);

// Both keys for `password` and `salt` from the same one derivation, at the same cost: the first
// 64-byte block of PBKDF2-HMAC-SHA-512, whose first 32 bytes are derive_key's key (bytes 0..31
// the AES key, 32..63 the integrity key).
SecureBytes derive_keys(std::string_view password, std::span<const std::uint8_t> salt);

// The vault text of `data` sealed under `password`, with a fresh salt, sealed with integrity.
std::string encrypt_data(const SecureJson& data, std::string_view password);
std::string encrypt_data(const nlohmann::ordered_json& data, std::string_view password);

// Whether an opened vault was sealed with integrity (and the check held) or without it.
enum class Integrity { verified, none };

struct OpenedVault {  // NOLINT(bugprone-exception-escape): a null record cannot throw
  SecureJson record;
  Integrity integrity = Integrity::none;
};

// The JSON value that `token` (the vault file's whole content) holds, opened with `password`, and
// whether it was verified. It is read straight into secure memory; converting it to an
// ordered_json copies its texts into ordinary memory, which wipe_json (wallet_record.h) wipes.
// Raises VaultAlteredError for a vault altered after it was sealed, VaultError for every other
// failure (a wrong password among them).
OpenedVault open_vault_text(std::span<const std::uint8_t> token, std::string_view password);

// The record alone: open_vault_text(token, password).record.
SecureJson decrypt_data(std::span<const std::uint8_t> token, std::string_view password);

// The steps of opening that follow the key derivation: `sealed` is the decoded vault text (salt ||
// nonce || ciphertext, decrypted in place and wiped when released) and `keys` what derive_keys
// answers for its salt. open_vault_text is decoding, derive_keys and this.
OpenedVault open_sealed(SecureBytes sealed, std::span<const std::uint8_t> keys);

}  // namespace amberlocker
