#pragma once
// A wallet's keys: an "0x" address, a private key and a recovery seed, each from its own random
// draw. The address is NOT computed from the private key: it is the first 20 bytes of the
// Keccak-256 digest of 32 random bytes that are dropped at once. The private key and the seed are
// SecureStrings: from the moment they are written as text they are in secure memory.
#include <string>

#include "vault/secure_json.h"
#include "vault/secure_memory.h"

namespace amberlocker {

struct KeySet {
  std::string address;       // "0x" + 40 lowercase hexadecimal digits
  SecureString private_key;  // Base64 of 32 random bytes (44 characters)
  SecureString seed;         // Base64 of 64 random bytes (88 characters)

  KeySet() = default;
  KeySet(const KeySet&) = default;
  KeySet(KeySet&&) noexcept = default;
  KeySet& operator=(const KeySet&) = default;
  KeySet& operator=(KeySet&&) noexcept = default;
  ~KeySet();  // wipes the private key and the seed, also where a moved-from string keeps them

  // {"address": ..., "private_key": ..., "seed": ...}, in this order.
  SecureJson to_json() const;
};

// A new KeySet from three draws of the strong random source, in the order address, private key,
// seed. Raises VaultError when the source fails.
KeySet gen_keys();

}  // namespace amberlocker
