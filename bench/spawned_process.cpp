/*
 * Starts a program with its input and output on pipes, reads its output against time limits, and
 * ends it. Reads go through one buffer that fill() extends, and waiting drains the same pipe, so
 * output arriving during a wait lands there too. The exit status is stored once the child is
 * reaped, and later calls answer from it. Separately, adopt_orphans and reap_children let a
 * benchmark collect helper processes that outlive the program that started them.
 */
#include "bench/spawned_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <thread>
#include <utility>

#include "bench/process_tree.h"

namespace amberlocker::bench {
namespace {

// An exit with code 3 gives 3; death by SIGKILL (9) gives 128 + 9 = 137, as in a shell.
int status_of(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw); }

}  // namespace

long long monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

std::filesystem::path bench_programs() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }

SpawnedProcess::SpawnedProcess(const SpawnOptions& options) {
  if (options.argv.empty()) throw std::runtime_error("nothing to start");
  int in_pipe[2], out_pipe[2];
  // Close-on-exec keeps these ends out of every program started later; one holding a write end
  // would hold back end of file on the output. The copies dup2 makes in the child do not carry the
  // flag.
  if (::pipe2(in_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
    ::close(in_pipe[0]);
    ::close(in_pipe[1]);
    throw std::runtime_error("pipe failed");
  }
  std::vector<char*> argv;
  for (const auto& arg : options.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const std::string cwd = options.cwd.string();
  const std::string errors = options.errors.empty() ? std::string("/dev/null") : options.errors.string();

  // Taken before the fork, so times measured from it include process creation.
  started_ns_ = monotonic_ns();
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::dup2(in_pipe[0], STDIN_FILENO);
    ::dup2(out_pipe[1], STDOUT_FILENO);
    const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (err >= 0) ::dup2(err, STDERR_FILENO);
    // Failures after the fork reach the parent only as exit codes: 126 for the folder, 127 for the
    // program. _exit skips the parent's exit handlers and buffered output, which the child has
    // copies of.
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  in_fd_ = in_pipe[1];
  out_fd_ = out_pipe[0];
}

SpawnedProcess::~SpawnedProcess() {
  if (!status_) stop(SIGKILL);
  if (in_fd_ >= 0) ::close(in_fd_);
  if (out_fd_ >= 0) ::close(out_fd_);
}

// Does at most one poll and one read. True means the stream is still open, even if nothing came;
// false means it has ended or failed and out_fd_ is now -1.
bool SpawnedProcess::fill(std::chrono::milliseconds limit) {
  if (out_fd_ < 0) return false;
  pollfd fd{out_fd_, POLLIN, 0};
  const int ready = ::poll(&fd, 1, static_cast<int>(limit.count()));
  if (ready <= 0) return true;
  char chunk[65536];
  const ssize_t n = ::read(out_fd_, chunk, sizeof chunk);
  if (n > 0) {
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
  if (n < 0 && errno == EINTR) return true;
  ::close(out_fd_);
  out_fd_ = -1;
  return false;
}

// Serves buffered lines before looking at the time. From "port 80\nab" it returns "port 80" and
// keeps "ab"; an unfinished last line stays in the buffer for read_all.
std::optional<std::string> SpawnedProcess::read_line(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const std::size_t at = buffer_.find('\n');
    if (at != std::string::npos) {
      std::string line = buffer_.substr(0, at);
      buffer_.erase(0, at + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !fill(left)) return std::nullopt;
  }
}

std::string SpawnedProcess::read_all(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !fill(left)) break;
  }
  return std::exchange(buffer_, std::string());
}

void SpawnedProcess::write_line(std::string_view line) {
  std::string text(line);
  text += '\n';
  const ssize_t ignored = ::write(in_fd_, text.data(), text.size());
  (void)ignored;
}

std::optional<int> SpawnedProcess::wait(std::chrono::milliseconds limit) {
  if (status_) return status_;
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int raw = 0;
    const pid_t got = ::waitpid(pid_, &raw, WNOHANG);
    if (got == pid_) {
      status_ = status_of(raw);
      return status_;
    }
    if (got < 0 && errno != EINTR) {
      // waitpid fails when the child was already reaped elsewhere, as reap_children can do; the
      // real status is then lost and -1 stands for it.
      status_ = -1;
      return status_;
    }
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    // Keeps a chatty program from blocking on a full pipe while it is waited for.
    if (out_fd_ >= 0) {
      fill(std::chrono::milliseconds(5));
      // Past 1 MiB the unread output is dropped, so read it before waiting if it matters.
      if (buffer_.size() > (1u << 20)) buffer_.clear();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
}

// Gives the signal `limit` to work, then turns to SIGKILL; -1 means no status could be had.
int SpawnedProcess::stop(int signal, std::chrono::milliseconds limit) {
  if (status_) return *status_;
  ::kill(pid_, signal);
  if (const auto status = wait(limit)) return *status;
  ::kill(pid_, SIGKILL);
  return wait(std::chrono::seconds(60)).value_or(-1);
}

// Makes orphaned descendants children of this process instead of init's, so it must run before
// they are orphaned for reap_children to find them.
void adopt_orphans() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

int reap_children(const std::vector<std::string>& keep, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  const pid_t self = ::getpid();
  for (;;) {
    // Only our direct children are ours to end; what they started ends with them or comes to us.
    std::vector<pid_t> left;
    // Looked up afresh on each pass, since a child's end can hand its own children to us.
    for (const pid_t pid : process_tree(self)) {
      if (pid == self || parent_of(pid) != self) continue;
      if (::waitpid(pid, nullptr, WNOHANG) == pid) continue;  // ended meanwhile, now reaped
      if (std::find(keep.begin(), keep.end(), name_of(pid)) != keep.end()) continue;
      left.push_back(pid);
    }
    if (left.empty()) return 0;
    if (std::chrono::steady_clock::now() >= end) {
      // All are signalled before the first blocking wait. The count returned is of those that had
      // to be killed.
      for (const pid_t pid : left) ::kill(pid, SIGKILL);
      for (const pid_t pid : left) ::waitpid(pid, nullptr, 0);
      return static_cast<int>(left.size());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace amberlocker::bench
