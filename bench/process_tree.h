#pragma once
// A process and everything it started, as /proc shows them: who they are and how much memory they
// hold. For benchmarks of programs whose work is spread over helper processes (the web view's).
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace amberlocker::bench {

struct ProcessMemory {
  pid_t pid = 0;
  std::string name;                // the short command name (/proc/<pid>/comm)
  unsigned long long hwm_kib = 0;  // peak resident set size (VmHWM)
  unsigned long long rss_kib = 0;  // resident set size now (VmRSS)
  unsigned long long pss_kib = 0;  // proportional set size now (Pss of smaps_rollup)...
  bool pss_known = false;          // ...unless the process's memory map is closed to us
};

// The parent of `pid`; 0 when it cannot be told (the process has ended).
pid_t parent_of(pid_t pid);

// The short command name of `pid` (/proc/<pid>/comm); empty when it has ended.
std::string name_of(pid_t pid);

// `root` and all its descendants that are alive now, root first.
std::vector<pid_t> process_tree(pid_t root);

// Every reader below counts a process that ends while it is read (any read of its /proc files
// fails then) as one that had ended before.

// The memory of one process; nullopt when it has ended.
std::optional<ProcessMemory> memory_of(pid_t pid);

// The memory of each process of process_tree(root); processes that end meanwhile are left out.
std::vector<ProcessMemory> tree_memory(pid_t root);

// The sum of the peak resident sizes of `processes`, in KiB.
unsigned long long total_hwm_kib(const std::vector<ProcessMemory>& processes);

// The sum of the proportional set sizes of `processes`, in KiB: what they hold, each page once;
// nullopt when the size of one of them could not be read.
std::optional<unsigned long long> total_pss_kib(const std::vector<ProcessMemory>& processes);

}  // namespace amberlocker::bench
