#pragma once
// A wallet's keys: an "0x" address, a private key and a recovery seed, each from its own random
// draw. The address is NOT computed from the private key: it is the first 20 bytes of the
// Keccak-256 digest of 32 random bytes that are dropped at once.
#include <string>

#include <nlohmann/json.hpp>

namespace amberlocker {

struct KeySet {
  std::string address;      // "0x" + 40 lowercase hexadecimal digits
  std::string private_key;  // Base64 of 32 random bytes (44 characters)
  std::string seed;         // Base64 of 64 random bytes (88 characters)

  KeySet() = default;
  KeySet(const KeySet&) = default;
  KeySet(KeySet&&) noexcept = default;
  KeySet& operator=(const KeySet&) = default;
  KeySet& operator=(KeySet&&) noexcept = default;
  ~KeySet();  // wipes the private key and the seed

  // {"address": ..., "private_key": ..., "seed": ...}, in this order.
  nlohmann::ordered_json to_json() const;
};

// A new KeySet from three draws of the strong random source, in the order address, private key,
// seed. Raises VaultError when the source fails.
KeySet gen_keys();

}  // namespace amberlocker
