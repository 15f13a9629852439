#pragma once
// A wallet: its keys, a map of coin symbols to addresses (empty, and nothing adds to it) and the
// moment of its creation in whole Unix seconds.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "vault/key_set.h"

namespace amberlocker {

struct WalletRecord {
  KeySet keys;
  nlohmann::ordered_json coins = nlohmann::ordered_json::object();
  std::int64_t created = 0;

  // {"keys": {...}, "coins": {...}, "created": ...}, in this order.
  nlohmann::ordered_json to_json() const;
};

// A new record: fresh keys, no coins, created now (the wall clock, fraction cut off).
WalletRecord new_wallet_record();

// The `address` text of the record's `keys` object; nothing when the record has none (a value
// that is no object, no `keys` object, or an `address` that is no text).
std::optional<std::string> record_address(const nlohmann::ordered_json& record);

// Wipes every text value held anywhere inside `value` and makes it null.
void wipe_json(nlohmann::ordered_json& value) noexcept;

// A record opened for one operation, wiped (wipe_json) however the operation ends.
struct WipedRecord {
  nlohmann::ordered_json value;
  WipedRecord() = default;  // NOLINT(bugprone-exception-escape): a null record cannot throw
  WipedRecord(const WipedRecord&) = delete;
  WipedRecord& operator=(const WipedRecord&) = delete;
  ~WipedRecord() { wipe_json(value); }
};

}  // namespace amberlocker
