#pragma once
// Keeps the process's memory, which holds the open wallet's keys and seed, from being read by other
// processes of the same user and from being written to disk in a core dump.
namespace amberlocker {

// Release builds: no core dumps (RLIMIT_CORE 0) and not dumpable (PR_SET_DUMPABLE 0, which also
// refuses ptrace attach by processes of the same user). Debug builds leave both alone, so that a
// developer can debug. Failures are ignored: they weaken nothing that was there before.
void harden_process() noexcept;

}  // namespace amberlocker
