/*
 * Generates a wallet's three values from independent random draws and holds them in a struct that
 * wipes its two secrets when destroyed.
 */
#include "vault/key_set.h"

#include <array>

#include "vault/base64.h"
#include "vault/hex.h"
#include "vault/keccak.h"
#include "vault/random.h"
#include "vault/secure_memory.h"

namespace amberlocker {

KeySet::~KeySet() {
  cleanse(private_key);
  cleanse(seed);
}

SecureJson KeySet::to_json() const { return {{"address", address}, {"private_key", private_key}, {"seed", seed}}; }

KeySet gen_keys() {
  KeySet keys;
  {
    std::array<std::uint8_t, 32> entropy{};
    random_bytes(entropy);
    const auto digest = keccak256(entropy);
    cleanse(entropy.data(), entropy.size());
    // Twenty bytes become the 40 digits after the prefix.
    keys.address = "0x" + to_hex(std::span(digest).first(20));
  }
  std::array<std::uint8_t, 32> private_key{};
  std::array<std::uint8_t, 64> seed{};
  // The raw arrays are ordinary stack memory, so they are wiped on both ways out: here when a draw
  // or an encoding throws, below on success.
  try {
    random_bytes(private_key);
    keys.private_key = base64_encode<SecureString>(private_key);
    random_bytes(seed);
    keys.seed = base64_encode<SecureString>(seed);
  } catch (...) {
    cleanse(private_key.data(), private_key.size());
    cleanse(seed.data(), seed.size());
    throw;
  }
  cleanse(private_key.data(), private_key.size());
  cleanse(seed.data(), seed.size());
  return keys;
}

}  // namespace amberlocker
