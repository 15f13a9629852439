#pragma once
// A program started by a benchmark: the moment it was started, a pipe to its standard input and
// one from its standard output, and an end that is always reached.
// Every wait has a limit, so that a program that hangs cannot hold the benchmark.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace amberlocker::bench {

struct SpawnOptions {
  std::vector<std::string> argv;  // argv[0]: the program; looked up in PATH when it has no '/'
  std::filesystem::path cwd;      // empty: the benchmark's own
  std::filesystem::path errors;   // empty: /dev/null
};

class SpawnedProcess {
 public:
  explicit SpawnedProcess(const SpawnOptions& options);  // throws std::runtime_error
  SpawnedProcess(const SpawnedProcess&) = delete;
  SpawnedProcess& operator=(const SpawnedProcess&) = delete;
  ~SpawnedProcess();  // stop(SIGKILL) if it still runs

  pid_t pid() const { return pid_; }
  // CLOCK_MONOTONIC in ns, taken just before the process was forked.
  long long started_ns() const { return started_ns_; }

  // The next line of its standard output, without the line feed; nullopt at its end or the limit.
  std::optional<std::string> read_line(std::chrono::milliseconds limit);
  // Everything that it writes to standard output until it closes it, within the limit.
  std::string read_all(std::chrono::milliseconds limit);
  void write_line(std::string_view line);

  // Its exit status (128 + n when ended by signal n); nullopt when it still runs at the limit.
  std::optional<int> wait(std::chrono::milliseconds limit);
  // Sends `signal`, waits up to `limit`, then kills it. Answers the exit status.
  int stop(int signal, std::chrono::milliseconds limit = std::chrono::seconds(5));

 private:
  bool fill(std::chrono::milliseconds limit);  // reads what arrives within limit; false at the end
  pid_t pid_ = -1;
  long long started_ns_ = 0;
  int in_fd_ = -1;
  int out_fd_ = -1;
  std::string buffer_;
  std::optional<int> status_;
};

long long monotonic_ns();

// The folder of the benchmark programs and the programs they start: the running program's own.
std::filesystem::path bench_programs();

// The benchmark process adopts what its programs leave behind (the web view's helper processes):
// call once at the start.
void adopt_orphans();

// Waits up to `limit` for the benchmark's child processes, other than those named in `keep`, to
// end, reaping them; kills those left at the limit. Answers how many had to be killed.
int reap_children(const std::vector<std::string>& keep, std::chrono::milliseconds limit);

}  // namespace amberlocker::bench
