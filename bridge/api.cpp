#include "bridge/api.h"

#include <array>
#include <exception>

#include "bridge/mining.h"
#include "vault/config_file.h"
#include "vault/hex.h"
#include "vault/random.h"
#include "vault/vault_error.h"

namespace amberlocker {

using nlohmann::ordered_json;

ordered_json Api::unlock(const std::string& password) {
  const UnlockOutcome outcome = wallet_.try_unlock(password);
  if (outcome == UnlockOutcome::unlocked) return {{"ok", true}, {"address", wallet_.get_address()}};
  if (outcome == UnlockOutcome::altered) {
    // Told apart from a wrong password, for which another password is worth a try: here none is.
    // The console says it too.
    try {
      print_(std::string("[ERROR] ") + CONFIG_FILE + " was changed after it was sealed, so it was not opened");
    } catch (const std::exception&) {
      // The line is lost; the answer stays the same.
    }
    return {{"ok", false},
            {"error", std::string(CONFIG_FILE) +
                          " was changed after it was sealed and was not opened. Restore it from a backup."}};
  }
  return {{"ok", false}, {"error", "Invalid password"}};
}

ordered_json Api::create(const std::string& password) {
  wallet_.create(password);
  const std::string address = wallet_.get_address();
  const auto& seed = wallet_.data.at("keys").at("seed");
  if (!seed.is_string()) throw VaultError("the new wallet has no seed");
  // One copy of the seed in ordinary memory, of its exact size, moved into the answer; the
  // operations table wipes it once the answer is written.
  return {{"ok", true}, {"address", address}, {"seed", std::string(seed.get_ref<const SecureString&>())}};
}

ordered_json Api::start_mining(const std::string& address) {
  return {{"ok", true}, {"msg", amberlocker::start_mining(address, print_)}};
}

ordered_json Api::stop_mining() { return {{"ok", true}, {"msg", amberlocker::stop_mining()}}; }

ordered_json Api::get_mining_stats() {
  const std::uint64_t hashes = MINER_HASHES;
  const std::uint64_t rate = MINING_RUNNING ? SIMULATED_HASH_RATE : 0;
  return {{"hashes", hashes}, {"hps", rate}};
}

ordered_json Api::send(const std::string& /*coin*/, const std::string& /*to*/, const std::string& /*amount*/) {
  std::array<std::uint8_t, 32> tx{};
  random_bytes(tx);
  return {{"ok", true}, {"tx", "0x" + to_hex(tx)}};
}

}  // namespace amberlocker
