#include "vault/random.h"

#include <windows.h>
// bcrypt.h needs windows.h first
#include <bcrypt.h>

#include <algorithm>
#include <limits>

#include "vault/vault_error.h"

namespace amberlocker {

// The system's preferred generator, as CNG offers it to every program.
void random_bytes(std::span<std::uint8_t> out) {
  while (!out.empty()) {
    const auto chunk = static_cast<ULONG>(std::min<std::size_t>(out.size(), std::numeric_limits<ULONG>::max()));
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, out.data(), chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      throw VaultError("the strong random source could not deliver random bytes");
    }
    out = out.subspan(chunk);
  }
}

}  // namespace amberlocker
