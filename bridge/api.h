#pragma once
// The operations that the page calls through the bridge. Each answers one result object; a
// failure raised inside an operation reaches the page as a rejected call.
//
//   unlock(password)             {"ok": true, "address"} or {"ok": false, "error": "Invalid password"};
//                                a vault altered after it was sealed: {"ok": false, "error": "vault.dat
//                                was changed after it was sealed and was not opened. Restore it from a
//                                backup."}, and an "[ERROR] " line on the console
//   create(password)             {"ok": true, "address", "seed"}
//   start_mining(address)        {"ok": true, "msg": "Mining started (simulation mode)"}
//   stop_mining()                {"ok": true, "msg": "Mining stopped"}
//   get_mining_stats()           {"hashes", "hps"}
//   send(coin, to, amount)       {"ok": true, "tx": "0x" + 64 hex digits}
//
// No operation answers the private key; only create answers the seed. Sending and mining are
// simulated: nothing contacts a network. The window host runs one call at a time, so unlock and
// create never overlap.
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "bridge/mining.h"
#include "vault/wallet.h"

namespace amberlocker {

class Api {
 public:
  // `print` writes the program's console lines (the mining line, and the line of a vault altered
  // after it was sealed).
  Api(Wallet& wallet, ConsoleLine print) : wallet_(wallet), print_(std::move(print)) {}
  Api(const Api&) = delete;
  Api& operator=(const Api&) = delete;

  nlohmann::ordered_json unlock(const std::string& password);
  nlohmann::ordered_json create(const std::string& password);
  nlohmann::ordered_json start_mining(const std::string& address);
  nlohmann::ordered_json stop_mining();
  nlohmann::ordered_json get_mining_stats();
  nlohmann::ordered_json send(const std::string& coin, const std::string& to, const std::string& amount);

 private:
  Wallet& wallet_;  // the process's one wallet
  ConsoleLine print_;
};

}  // namespace amberlocker
