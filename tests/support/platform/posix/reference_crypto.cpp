/*
 * Computes PBKDF2 with HMAC-SHA-512 and AES-256 in counter mode with OpenSSL, and throws
 * std::runtime_error when a call fails. Neither function keeps anything between calls.
 */
#include "tests/support/reference_crypto.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace amberlocker::testing {

std::vector<std::uint8_t> reference_pbkdf2_sha512(const std::string& password, std::span<const std::uint8_t> salt,
                                                  std::uint32_t iterations, std::size_t length) {
  std::vector<std::uint8_t> out(length);
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(), static_cast<int>(salt.size()),
                        static_cast<int>(iterations), EVP_sha512(), static_cast<int>(length), out.data()) != 1) {
    throw std::runtime_error("PKCS5_PBKDF2_HMAC failed");
  }
  return out;
}

void reference_aes256_ctr(std::span<const std::uint8_t> key, std::span<const std::uint8_t, 16> counter,
                          std::span<std::uint8_t> data) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n = 0;
  // A step runs only after the one before it succeeded, and `ok` holds the result so that the
  // context is freed before the throw. Counter mode output is as long as its input and can
  // overwrite it.
  const bool ok = ctx != nullptr &&
                  EVP_EncryptInit_ex(ctx, EVP_aes_256_ctr(), nullptr, key.data(), counter.data()) == 1 &&
                  EVP_EncryptUpdate(ctx, data.data(), &n, data.data(), static_cast<int>(data.size())) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) throw std::runtime_error("AES-256-CTR failed");
}

}  // namespace amberlocker::testing
