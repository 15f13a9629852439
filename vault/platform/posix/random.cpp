/*
 * Fills a buffer from RAND_bytes, in chunks of at most INT_MAX bytes because its length is an int.
 * An empty buffer asks for nothing.
 */
#include "vault/random.h"

#include <openssl/rand.h>

#include <limits>

#include "vault/vault_error.h"

namespace amberlocker {

void random_bytes(std::span<std::uint8_t> out) {
  while (!out.empty()) {
    const std::size_t chunk = std::min<std::size_t>(out.size(), std::numeric_limits<int>::max());
    if (RAND_bytes(out.data(), static_cast<int>(chunk)) != 1) {
      throw VaultError("the strong random source could not deliver random bytes");
    }
    out = out.subspan(chunk);
  }
}

}  // namespace amberlocker
