#include "vault/integrity.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "vault/crypto.h"
#include "vault/secure_memory.h"
#include "vault/vault_error.h"

namespace amberlocker {
namespace {

constexpr std::size_t kNonceSize = 12;

constexpr std::string_view kLabel(SALT_CHECK_LABEL);

// SHA-256(label || the salt's first 24 bytes).
std::array<std::uint8_t, SHA256_SIZE> check_digest(std::span<const std::uint8_t> salt) noexcept {
  std::array<std::uint8_t, kLabel.size() + SALT_DRAWN_SIZE> message{};
  std::memcpy(message.data(), kLabel.data(), kLabel.size());
  std::copy_n(salt.begin(), SALT_DRAWN_SIZE, message.begin() + static_cast<std::ptrdiff_t>(kLabel.size()));
  std::array<std::uint8_t, SHA256_SIZE> digest{};
  sha256(message, digest);
  return digest;
}

// The whole HMAC-SHA-256 of the plaintext, wiped when it goes out of scope: only its first 12
// bytes are ever public.
struct Mac {
  std::array<std::uint8_t, SHA256_SIZE> bytes{};
  Mac(std::span<const std::uint8_t> key, std::span<const std::uint8_t> plaintext) {
    if (key.size() != INTEGRITY_KEY_SIZE) throw VaultError("the integrity key has the wrong length");
    hmac_sha256(key, plaintext, bytes);
  }
  Mac(const Mac&) = delete;
  Mac& operator=(const Mac&) = delete;
  ~Mac() { cleanse(bytes.data(), bytes.size()); }
};

}  // namespace

void put_salt_check(std::span<std::uint8_t> salt) {
  if (salt.size() != SALT_DRAWN_SIZE + SALT_CHECK_SIZE) throw VaultError("the salt has the wrong length");
  const auto digest = check_digest(salt);
  std::copy_n(digest.begin(), SALT_CHECK_SIZE, salt.begin() + SALT_DRAWN_SIZE);
}

bool salt_has_check(std::span<const std::uint8_t> salt) noexcept {
  if (salt.size() != SALT_DRAWN_SIZE + SALT_CHECK_SIZE) return false;
  const auto digest = check_digest(salt);
  return std::equal(digest.begin(), digest.begin() + SALT_CHECK_SIZE, salt.begin() + SALT_DRAWN_SIZE);
}

void synthetic_nonce(std::span<const std::uint8_t> integrity_key, std::span<const std::uint8_t> plaintext,
                     std::span<std::uint8_t> nonce) {
  if (nonce.size() != kNonceSize) throw VaultError("the nonce has the wrong length");
  const Mac mac(integrity_key, plaintext);
  std::copy_n(mac.bytes.begin(), kNonceSize, nonce.begin());
}

bool nonce_matches(std::span<const std::uint8_t> integrity_key, std::span<const std::uint8_t> plaintext,
                   std::span<const std::uint8_t> nonce) {
  if (nonce.size() != kNonceSize) return false;
  const Mac mac(integrity_key, plaintext);
  return equal_in_constant_time(mac.bytes.data(), nonce.data(), kNonceSize);
}

}  // namespace amberlocker
