#pragma once
// What a process of the same user reads of another process's memory, in the three ways the kernel
// offers: /proc/<pid>/mem, process_vm_readv, and ptrace (attach, then PTRACE_PEEKDATA word by
// word), each looking for a set of texts (as bytes, and as UTF-16, the web view's other way of
// keeping text). Runs in the calling process: run it in a child that is the attacking user.
#include <sys/types.h>

#include <string>
#include <vector>

namespace amberlocker::testing {

struct MemoryRead {
  std::string way;      // "/proc/<pid>/mem", "process_vm_readv", "ptrace"
  bool refused = true;  // the kernel refused this way (`why` says how)
  std::string why;
  unsigned long long bytes = 0;  // read in all
  std::vector<bool> found;       // for each text looked for
};

// The three ways, in that order, over the pages of the readable mappings that are there (in memory
// or swapped out; /proc/<pid>/pagemap). The first two read all of them; ptrace, one word a call,
// reads the writable ones (where a text that the process made lives), up to 32 MiB.
std::vector<MemoryRead> read_memory(pid_t pid, const std::vector<std::string>& texts);

// The same as one line a way, and back: for handing the outcome over from a child process.
std::string to_lines(const std::vector<MemoryRead>& reads);
std::vector<MemoryRead> from_lines(const std::string& lines);

}  // namespace amberlocker::testing
