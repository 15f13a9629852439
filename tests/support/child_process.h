#pragma once
// Runs a program as a child process with its standard output and standard error captured, for
// tests of the program as a user starts it. Waiting has generous limits only to keep a broken
// build from hanging the test run; no test depends on how fast anything is.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>  // pid_t

namespace amberlocker::testing {

struct ChildOptions {
  std::vector<std::string> argv;                                        // argv[0] is the program's path
  std::filesystem::path cwd;                                            // empty: the test's own
  std::vector<std::pair<std::string, std::optional<std::string>>> env;  // set (value) or unset (nullopt)
  std::optional<unsigned> user;  // run as this user and group id (the test must be root; POSIX only)
  // Written to the child's standard input, which is then closed; without it the child shares the
  // test's. Small inputs only (up to a pipe's buffer, 64 KiB): it is written before the child runs.
  std::optional<std::string> input;
};

class ChildProcess {
 public:
  explicit ChildProcess(const ChildOptions& options);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();  // kills the child if it still runs

  // Reads until standard output holds `text`; false when the child ended or the limit passed first.
  bool wait_for_output(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(60));
  void send_signal(int signal_number);
  // Ends the child and what it started at once, as SIGKILL does (on Windows: TerminateProcess,
  // the child alone).
  void kill();
  // The exit status (128 + n for a child ended by signal n); nullopt when it still runs at the limit.
  std::optional<int> wait(std::chrono::seconds limit = std::chrono::seconds(60));
  bool running();
  // Reads what it writes within `limit`, so that a child with much to say does not wait on a full
  // pipe meanwhile.
  void read_output(std::chrono::milliseconds limit) { pump(static_cast<int>(limit.count())); }

  pid_t pid() const { return pid_; }
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

 private:
  void pump(int timeout_ms);  // reads what is available within timeout_ms
  pid_t pid_ = -1;
  int out_fd_ = -1;  // the reading ends of the pipes (descriptors of the C library on Windows too)
  int err_fd_ = -1;
  void* process_ = nullptr;  // Windows: the process's handle
  std::optional<int> status_;
  std::string out_;
  std::string err_;
};

// Splits text into lines at "\n" (the last line must end with one; a rest without is kept too).
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace amberlocker::testing
