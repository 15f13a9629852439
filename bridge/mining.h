#pragma once
// Simulated mining: a flag and a hash counter. No mining work is done; the statistics report a
// fixed hash rate while the flag is on.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace amberlocker {

// True while simulated mining is on. Written by start_mining and stop_mining, read by the
// statistics; atomic, so a call on one thread sees what another wrote.
extern std::atomic<bool> MINING_RUNNING;

// The hash count that the statistics report; nothing changes it, so it stays 0.
extern std::atomic<std::uint64_t> MINER_HASHES;

// The hash rate reported while mining is on.
inline constexpr std::uint64_t SIMULATED_HASH_RATE = 1500000;

// Writes one line of the program's console (without its line feed); given by the caller, so that
// the miner knows nothing of where the console is. The line carries the address as it came from
// the page; the program's console shows its control characters escaped.
using ConsoleLine = std::function<void(std::string_view line)>;

// Sets MINING_RUNNING false and MINER_HASHES 0, as at start-up.
void reset_mining() noexcept;

// Turns mining on and prints "[MINER] Starting mining to " + address through `print`; answers
// "Mining started (simulation mode)". A line that `print` cannot write is dropped: it changes
// neither the answer nor the mining state.
std::string start_mining(std::string_view address, const ConsoleLine& print);

// Turns mining off; prints nothing; answers "Mining stopped".
std::string stop_mining();

}  // namespace amberlocker
