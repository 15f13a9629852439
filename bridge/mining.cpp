#include "bridge/mining.h"

#include "app/console.h"

namespace amberlocker {

std::atomic<bool> MINING_RUNNING{false};
std::atomic<std::uint64_t> MINER_HASHES{0};

void reset_mining() noexcept {
  MINING_RUNNING = false;
  MINER_HASHES = 0;
}

std::string start_mining(std::string_view address) {
  MINING_RUNNING = true;
  print_line(std::string("[MINER] Starting mining to ").append(address));
  return "Mining started (simulation mode)";
}

std::string stop_mining() {
  MINING_RUNNING = false;
  return "Mining stopped";
}

}  // namespace amberlocker
