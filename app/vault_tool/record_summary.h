#pragma once
// What `check` tells about an opened record: its address, when it was created, and whether the
// vault's integrity was verified. Nothing else of the record (neither the private key nor the seed)
// is ever read here.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "vault/sealing.h"
#include "vault/secure_json.h"

namespace amberlocker::vault_tool {

struct RecordSummary {
  std::string address;                  // the `address` of the record's `keys`
  std::optional<std::int64_t> created;  // `created`, when it is known (see created_of)
  Integrity integrity = Integrity::none;
};

// `created` when it is a whole number (a JSON number written without fraction or exponent, the form
// the window writes) of Unix seconds within the years 0000 to 9999; nothing otherwise.
std::optional<std::int64_t> created_of(const SecureJson& record);

// The summary of a record that has an address (record_address), opened with `integrity`; nothing
// when it has none.
std::optional<RecordSummary> summarize(const SecureJson& record, Integrity integrity);

// The time as UTC ISO 8601: "2026-12-18T19:30:00Z". Only for values that created_of answers.
std::string utc_iso8601(std::int64_t seconds);

// Three lines:
//   address: 0x...
//   created: 2026-12-18T19:30:00Z (1797622200)     or     created: unknown
//   integrity: verified                            or     integrity: none (sealed without ...)
// An address holding characters outside printable ASCII shows them as JSON escapes (\u001b), so
// that a record cannot send control sequences to the terminal.
std::string summary_lines(const RecordSummary& summary);

// One JSON object on one line: {"address": "0x...", "created": 1797622200, "integrity":
// "verified"}; created null when unknown, integrity "verified" or "none".
std::string summary_json(const RecordSummary& summary);

}  // namespace amberlocker::vault_tool
