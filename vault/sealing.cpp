#include "vault/sealing.h"

#include <array>

#include "vault/base64.h"
#include "vault/crypto.h"
#include "vault/integrity.h"
#include "vault/json_text.h"
#include "vault/pbkdf2.h"
#include "vault/plaintext.h"
#include "vault/random.h"
#include "vault/utf8.h"
#include "vault/vault_error.h"

namespace amberlocker {
namespace {

// The first `size` bytes (at most one 64-byte block) of PBKDF2-HMAC-SHA-512 of `password` and
// `salt`: the same work whatever the size.
SecureBytes derive(std::string_view password, std::span<const std::uint8_t> salt, std::size_t size) {
  if (!is_valid_utf8(password)) throw VaultError("the password is not valid text: it has no UTF-8 form");
  SecureBytes bytes(size);
  pbkdf2_hmac_sha512({reinterpret_cast<const std::uint8_t*>(password.data()), password.size()}, salt, KDF_ITERATIONS,
                     bytes);
  return bytes;
}

// The decoded vault text must hold salt, nonce and at least one byte of ciphertext.
void require_ciphertext(const SecureBytes& sealed) {
  if (sealed.size() <= SALT_SIZE + NONCE_SIZE) {
    throw VaultError("the vault text is too short: it holds no ciphertext");
  }
}

template <class Json>
std::string seal(const Json& data, std::string_view password) {
  SecureBytes sealed(SALT_SIZE + NONCE_SIZE);
  const std::span<std::uint8_t> salt(sealed.data(), SALT_SIZE);
  random_bytes(salt.first(SALT_DRAWN_SIZE));
  put_salt_check(salt);
  const SecureBytes keys = derive_keys(password, salt);
  write_json(data, sealed);  // the plaintext, right after salt and nonce (the vector may move)
  const std::span<std::uint8_t> nonce(sealed.data() + SALT_SIZE, NONCE_SIZE);
  const auto plaintext = std::span<std::uint8_t>(sealed).subspan(SALT_SIZE + NONCE_SIZE);
  synthetic_nonce(std::span(keys).subspan(KEY_SIZE), plaintext, nonce);
  aes256_gcm_key_stream(std::span(keys).first(KEY_SIZE), nonce, plaintext);
  return base64_encode(sealed);
}

}  // namespace

SecureBytes derive_key(std::string_view password, std::span<const std::uint8_t> salt) {
  return derive(password, salt, KEY_SIZE);
}

SecureBytes derive_keys(std::string_view password, std::span<const std::uint8_t> salt) {
  return derive(password, salt, KEYS_SIZE);
}

std::string encrypt_data(const SecureJson& data, std::string_view password) { return seal(data, password); }

std::string encrypt_data(const nlohmann::ordered_json& data, std::string_view password) { return seal(data, password); }

OpenedVault open_sealed(SecureBytes sealed, std::span<const std::uint8_t> keys) {
  require_ciphertext(sealed);
  if (keys.size() != KEYS_SIZE) throw VaultError("the vault's keys have the wrong length");
  const std::span<const std::uint8_t> salt(sealed.data(), SALT_SIZE);
  const std::span<const std::uint8_t> nonce(sealed.data() + SALT_SIZE, NONCE_SIZE);
  const auto plaintext = std::span<std::uint8_t>(sealed).subspan(SALT_SIZE + NONCE_SIZE);
  aes256_gcm_key_stream(keys.first(KEY_SIZE), nonce, plaintext);
  if (!salt_has_check(salt)) return {parse_plaintext(plaintext), Integrity::none};
  // A wrong password fails the MAC as well (its integrity key is wrong too); it shows as a
  // plaintext that is no JSON text, and parse_plaintext raises what it raises for one. JSON text
  // that fails the MAC was altered: the record read from it is wiped as it is dropped here.
  const bool intact = nonce_matches(keys.subspan(KEY_SIZE), plaintext, nonce);
  SecureJson record = parse_plaintext(plaintext);
  if (!intact) throw VaultAlteredError();
  return {std::move(record), Integrity::verified};
}

OpenedVault open_vault_text(std::span<const std::uint8_t> token, std::string_view password) {
  SecureBytes sealed = base64_decode(token);
  require_ciphertext(sealed);  // before the salt is taken from it
  const SecureBytes keys = derive_keys(password, std::span<const std::uint8_t>(sealed.data(), SALT_SIZE));
  return open_sealed(std::move(sealed), keys);
}

SecureJson decrypt_data(std::span<const std::uint8_t> token, std::string_view password) {
  return open_vault_text(token, password).record;
}

}  // namespace amberlocker
