#pragma once
// A wallet: its keys, a map of coin symbols to addresses (empty, and nothing adds to it) and the
// moment of its creation in whole Unix seconds.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "vault/key_set.h"
#include "vault/secure_json.h"

namespace amberlocker {

struct WalletRecord {
  KeySet keys;
  nlohmann::ordered_json coins = nlohmann::ordered_json::object();
  std::int64_t created = 0;

  // {"keys": {...}, "coins": {...}, "created": ...}, in this order.
  SecureJson to_json() const;
};

// A new record: fresh keys, no coins, created now (the wall clock, fraction cut off).
WalletRecord new_wallet_record();

// The `address` text of the record's `keys` object; nothing when the record has none (a value
// that is no object, no `keys` object, or an `address` that is no text).
std::optional<std::string> record_address(const SecureJson& record);

// Wipes every text value held anywhere inside `value` and makes it null: for the copies of secrets
// in ordinary JSON values (the answer of create holds the seed). A SecureJson needs no wiping.
void wipe_json(nlohmann::ordered_json& value) noexcept;

}  // namespace amberlocker
