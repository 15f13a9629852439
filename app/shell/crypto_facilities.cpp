/*
 * Probes OpenSSL by really fetching the cipher and drawing a random byte, and releases or discards
 * both, since only success matters. The first failure ends the check with its reason.
 */
#include "app/shell/crypto_facilities.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace amberlocker {
namespace {

std::string openssl_error() {
  const unsigned long code = ERR_get_error();
  if (code == 0) return "no further detail";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  // The oldest queued error is the one reported; the rest are cleared so they cannot be blamed on
  // a later call.
  ERR_clear_error();
  return text;
}

}  // namespace

std::optional<std::string> load_crypto_facilities() {
  EVP_CIPHER* gcm = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
  if (gcm == nullptr) return "the AES-256-GCM cipher is unavailable (" + openssl_error() + ")";
  EVP_CIPHER_free(gcm);
  unsigned char probe[1];
  if (RAND_bytes(probe, sizeof probe) != 1) {
    return "the strong random source is unavailable (" + openssl_error() + ")";
  }
  return std::nullopt;
}

}  // namespace amberlocker
