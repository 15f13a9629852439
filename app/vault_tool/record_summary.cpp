/*
 * Picks the address and creation time out of an opened record and renders them as lines for a
 * person or as one JSON object. Both renderers pass the address through json_text, so it is
 * escaped the same way in each. created_of and utc_iso8601 share the same bounds, so a time that
 * passes the first is not turned down by the second.
 */
#include "app/vault_tool/record_summary.h"

#include <chrono>
#include <cstdio>

#include "vault/json_text.h"
#include "vault/wallet_record.h"

namespace amberlocker::vault_tool {
namespace {

using nlohmann::ordered_json;

// The seconds of 0000-01-01T00:00:00Z and of 9999-12-31T23:59:59Z.
constexpr std::int64_t kFirstSecond = -62167219200;
constexpr std::int64_t kLastSecond = 253402300799;

std::string json_text(const ordered_json& value) {
  SecureBytes text;
  write_json(value, text);
  return {text.begin(), text.end()};
}

}  // namespace

std::optional<std::int64_t> created_of(const SecureJson& record) {
  if (!record.is_object()) return std::nullopt;
  const auto created = record.find("created");
  if (created == record.end()) return std::nullopt;
  std::int64_t seconds = 0;
  // is_number_integer is also true for unsigned values, so this test has to come first.
  if (created->is_number_unsigned()) {
    const auto value = created->get<std::uint64_t>();
    // Checked before the cast: 18446744073709551615 would otherwise become -1, which lies in the
    // range and would pass as 1969-12-31T23:59:59Z.
    if (value > static_cast<std::uint64_t>(kLastSecond)) return std::nullopt;
    seconds = static_cast<std::int64_t>(value);
  } else if (created->is_number_integer()) {
    seconds = created->get<std::int64_t>();
  } else {
    return std::nullopt;
  }
  if (seconds < kFirstSecond || seconds > kLastSecond) return std::nullopt;
  return seconds;
}

std::optional<RecordSummary> summarize(const SecureJson& record, Integrity integrity) {
  std::optional<std::string> address = record_address(record);
  // A missing address rejects the whole record, while a missing or unusable `created` only leaves
  // that field empty.
  if (!address) return std::nullopt;
  return RecordSummary{std::move(*address), created_of(record), integrity};
}

// The calendar of the C++ library rather than the system's gmtime: it reads every second from year
// 0 to year 9999 the same way on every system (Windows' gmtime_s refuses the seconds before 1970).
std::string utc_iso8601(std::int64_t seconds) {
  if (seconds < kFirstSecond || seconds > kLastSecond) return "unknown";
  namespace chrono = std::chrono;
  const chrono::sys_seconds moment{chrono::seconds(seconds)};
  // floor rounds towards the past, so times before 1970 work: -1 falls on day -1 and leaves 86399
  // seconds, 23:59:59.
  const chrono::sys_days day = chrono::floor<chrono::days>(moment);
  const chrono::year_month_day date(day);
  const chrono::hh_mm_ss<chrono::seconds> time(moment - day);
  char text[32];
  const int n = std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                              static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                              static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                              static_cast<int>(time.seconds().count()));
  return n == 20 ? std::string(text, 20) : "unknown";
}

std::string summary_lines(const RecordSummary& summary) {
  const std::string quoted = json_text(ordered_json(summary.address));
  // The JSON text of a string comes in quotes; substr drops the first and last character and keeps
  // the escapes inside.
  std::string lines = "address: " + quoted.substr(1, quoted.size() - 2) + "\n";
  if (summary.created) {
    lines += "created: " + utc_iso8601(*summary.created) + " (" + std::to_string(*summary.created) + ")\n";
  } else {
    lines += "created: unknown\n";
  }
  lines += summary.integrity == Integrity::verified
               ? "integrity: verified\n"
               : "integrity: none (sealed without a check; \"amberlocker-vault reseal\" adds one)\n";
  return lines;
}

std::string summary_json(const RecordSummary& summary) {
  ordered_json object = ordered_json::object();
  object["address"] = summary.address;
  // The key stays present as null when the time is unknown.
  object["created"] = summary.created ? ordered_json(*summary.created) : ordered_json(nullptr);
  object["integrity"] = summary.integrity == Integrity::verified ? "verified" : "none";
  return json_text(object) + "\n";
}

}  // namespace amberlocker::vault_tool
