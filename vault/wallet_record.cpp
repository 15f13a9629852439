#include "vault/wallet_record.h"

#include <chrono>
#include <vector>

#include "vault/secure_memory.h"

namespace amberlocker {

SecureJson WalletRecord::to_json() const { return {{"keys", keys.to_json()}, {"coins", coins}, {"created", created}}; }

WalletRecord new_wallet_record() {
  WalletRecord record;
  record.keys = gen_keys();
  record.created =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return record;
}

std::optional<std::string> record_address(const SecureJson& record) {
  if (!record.is_object()) return std::nullopt;
  const auto keys = record.find("keys");
  if (keys == record.end() || !keys->is_object()) return std::nullopt;
  const auto address = keys->find("address");
  if (address == keys->end() || !address->is_string()) return std::nullopt;
  return std::string(address->get_ref<const SecureString&>());
}

void wipe_json(nlohmann::ordered_json& value) noexcept {
  // Iterative, so that a deeply nested value read from a file cannot exhaust the stack.
  std::vector<nlohmann::ordered_json*> pending{&value};
  try {
    while (!pending.empty()) {
      nlohmann::ordered_json* v = pending.back();
      pending.pop_back();
      if (v->is_string()) {
        cleanse(v->get_ref<std::string&>());
      } else if (v->is_structured()) {
        for (auto& child : *v) pending.push_back(&child);
      }
    }
  } catch (...) {
    // Growing the list of pending values can fail only for lack of memory; what was reached is wiped.
  }
  value = nullptr;
}

}  // namespace amberlocker
