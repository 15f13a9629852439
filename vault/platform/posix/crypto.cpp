// The vault's primitives from OpenSSL's libcrypto.
#include "vault/crypto.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <memory>

#include "vault/secure_memory.h"
#include "vault/vault_error.h"

namespace amberlocker {
namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Takes the first code from OpenSSL's error queue and clears the rest, so that a later failure is
// not reported with the text of an older one.
std::string openssl_error() {
  const unsigned long code = ERR_get_error();
  if (code == 0) return "no further detail";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  ERR_clear_error();
  return text;
}

}  // namespace

// OPENSSL_cleanse is used because the optimiser may drop a plain memset of memory that is not read
// again.
void cleanse(void* data, std::size_t size) noexcept {
  if (data != nullptr && size != 0) OPENSSL_cleanse(data, size);
}

void sha256(std::span<const std::uint8_t> data, std::span<std::uint8_t, SHA256_SIZE> digest) {
  SHA256(data.data(), data.size(), digest.data());
}

void hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data,
                 std::span<std::uint8_t, SHA256_SIZE> mac) {
  unsigned int length = 0;
  // HMAC also reports how many bytes it wrote; a length other than that of `mac` counts as a
  // failure, so no partly filled MAC is passed on.
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), mac.data(), &length) ==
          nullptr ||
      length != mac.size()) {
    throw VaultError("HMAC-SHA-256 failed");
  }
}

// AES-256 in counter mode from the counter block nonce || 00000002 is what GCM encrypts with, so
// OpenSSL's GCM gives the key stream; its tag is never asked for.
void aes256_gcm_key_stream(std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce,
                           std::span<std::uint8_t> data) {
  CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!ctx) throw VaultError("the AES-256-GCM cipher is unavailable");
  int written = 0;
  // The order matters: the cipher comes first, then the nonce length, then key and nonce, since
  // OpenSSL reads as many nonce bytes as the length set before. The && chain stops at the first
  // failure. Input and output are the same buffer, so zeros turn into the bare key stream and
  // other bytes are XORed with it in place.
  const bool ok =
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) == 1 &&
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) == 1 &&
      EVP_EncryptUpdate(ctx.get(), data.data(), &written, data.data(), static_cast<int>(data.size())) == 1 &&
      static_cast<std::size_t>(written) == data.size();
  if (!ok) throw VaultError("AES-256-GCM encryption failed");
}

// The time taken depends on `size` alone, not on where the first difference lies, as it would with
// memcmp.
bool equal_in_constant_time(const void* a, const void* b, std::size_t size) noexcept {
  return CRYPTO_memcmp(a, b, size) == 0;
}

// Probes by use: it fetches the cipher and draws one random byte. The answer is nullopt when both
// work, otherwise a text naming the first that does not.
std::optional<std::string> missing_crypto_facility() {
  EVP_CIPHER* gcm = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
  if (gcm == nullptr) return "the AES-256-GCM cipher is unavailable (" + openssl_error() + ")";
  // Only availability was asked, so the fetched reference is given back at once.
  EVP_CIPHER_free(gcm);
  unsigned char probe[1];
  if (RAND_bytes(probe, sizeof probe) != 1) {
    return "the strong random source is unavailable (" + openssl_error() + ")";
  }
  return std::nullopt;
}

}  // namespace amberlocker
