#include "bridge/mining.h"

#include <exception>

namespace amberlocker {

std::atomic<bool> MINING_RUNNING{false};
std::atomic<std::uint64_t> MINER_HASHES{0};

void reset_mining() noexcept {
  MINING_RUNNING = false;
  MINER_HASHES = 0;
}

std::string start_mining(std::string_view address, const ConsoleLine& print) {
  MINING_RUNNING = true;
  // Starting has no failure of its own: a line that cannot be written (standard output closed)
  // must not turn the answer into a failure while mining is on, or the page would show "Idle" for
  // a miner that runs.
  try {
    print(std::string("[MINER] Starting mining to ").append(address));
  } catch (const std::exception&) {
    // The line is lost; the state and the answer stay as they are.
  }
  return "Mining started (simulation mode)";
}

std::string stop_mining() {
  MINING_RUNNING = false;
  return "Mining stopped";
}

}  // namespace amberlocker
