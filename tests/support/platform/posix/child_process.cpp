#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace amberlocker::testing {
namespace {

// Ends what the test's children leave running once the test process has ended, however it ends: a
// child kept for the whole process (the session bus, say) is never destroyed, and a test that
// crashes destroys nothing, while a daemon outlives its parent. The keeper is a process of its
// own, forked with the first child: it holds the reading end of a pipe whose only writing end is
// the test process's, is told each child's process group as the child starts (and when the test
// has ended it), and when the writing end closes, which the system does as the test process ends,
// it kills every group that still has a process and ends.
class GroupKeeper {
 public:
  static GroupKeeper& instance() {
    static GroupKeeper keeper;
    return keeper;
  }
  void keep(pid_t group) const { send(group); }
  void forget(pid_t group) const { send(-group); }

 private:
  GroupKeeper() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    const pid_t keeper = ::fork();
    if (keeper < 0) {
      ::close(fds[0]);
      ::close(fds[1]);
      return;
    }
    if (keeper == 0) run(fds[0]);
    ::close(fds[0]);
    fd_ = fds[1];
  }

  // Only async-signal-safe calls here: the test process may have had threads when it forked.
  [[noreturn]] static void run(int from_test) {
    ::setpgid(0, 0);  // out of the test's own group, whose end it outlives
    // Nothing of the test's but the pipe: a copy of a socket, a display connection or an output
    // pipe kept open here would change what the test and its runner see.
    if (from_test > 0) ::close_range(0, static_cast<unsigned>(from_test) - 1, 0);
    ::close_range(static_cast<unsigned>(from_test) + 1, ~0U, 0);
    constexpr std::size_t kMost = 4096;
    pid_t groups[kMost];
    std::size_t count = 0;
    // Groups that have no process left are dropped within a tenth of a second, long before the
    // system (which hands out process ids in turn) could give their numbers to others.
    const auto drop = [&](pid_t forgotten) {
      for (std::size_t i = 0; i < count;) {
        if (groups[i] == forgotten || (::kill(-groups[i], 0) != 0 && errno == ESRCH)) {
          groups[i] = groups[--count];
        } else {
          ++i;
        }
      }
    };
    for (;;) {
      pollfd entry{from_test, POLLIN, 0};
      const int ready = ::poll(&entry, 1, 100);
      if (ready < 0 && errno != EINTR) break;
      if (ready <= 0) {
        drop(0);
        continue;
      }
      pid_t value = 0;
      const ssize_t got = ::read(from_test, &value, sizeof value);
      if (got < 0 && errno == EINTR) continue;
      if (got != static_cast<ssize_t>(sizeof value)) break;  // the test process has ended
      drop(value < 0 ? -value : 0);
      if (value > 0 && count < kMost) groups[count++] = value;
    }
    drop(0);
    for (std::size_t i = 0; i < count; ++i) ::kill(-groups[i], SIGKILL);
    ::_exit(0);
  }

  void send(pid_t value) const {
    if (fd_ >= 0) {
      const ssize_t ignored = ::write(fd_, &value, sizeof value);  // a pipe takes 4 bytes whole
      (void)ignored;
    }
  }

  int fd_ = -1;
};

}  // namespace

ChildProcess::ChildProcess(const ChildOptions& options) {
  int out_pipe[2];
  int err_pipe[2];
  int in_pipe[2] = {-1, -1};
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0 ||
      (options.input && ::pipe2(in_pipe, O_CLOEXEC) != 0)) {
    throw std::runtime_error("pipe failed");
  }
  const GroupKeeper& keeper = GroupKeeper::instance();
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::dup2(out_pipe[1], STDOUT_FILENO);
    ::dup2(err_pipe[1], STDERR_FILENO);
    if (options.input) ::dup2(in_pipe[0], STDIN_FILENO);
    ::setpgid(0, 0);  // its own process group, so that a kill reaches what it starts too
    if (options.user && (::setgid(*options.user) != 0 || ::setuid(*options.user) != 0)) ::_exit(125);
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
    for (const auto& [name, value] : options.env) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    std::vector<char*> argv;
    for (const auto& arg : options.argv) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::setpgid(pid_, pid_);  // as the child does, so that the group exists before the keeper knows it
  keeper.keep(pid_);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (options.input) {
    ::close(in_pipe[0]);
    // A child that ends without reading its input makes the write fail with EPIPE; the SIGPIPE it
    // raises is held back and discarded instead of ending the test.
    sigset_t pipe_signal;
    sigset_t previous;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
    std::size_t done = 0;
    while (done < options.input->size()) {
      const ssize_t n = ::write(in_pipe[1], options.input->data() + done, options.input->size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(in_pipe[1]);
    const timespec no_wait{0, 0};
    while (::sigtimedwait(&pipe_signal, nullptr, &no_wait) > 0) {
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }
  out_fd_ = out_pipe[0];
  err_fd_ = err_pipe[0];
}

ChildProcess::~ChildProcess() {
  // A child that has ended may have left a process running on purpose (xclip serving a selection
  // from the background): the keeper ends it with the test process.
  if (!status_ && pid_ > 0) {
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    GroupKeeper::instance().forget(pid_);
  }
  if (out_fd_ >= 0) ::close(out_fd_);
  if (err_fd_ >= 0) ::close(err_fd_);
}

void ChildProcess::pump(int timeout_ms) {
  pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
  if (out_fd_ < 0 && err_fd_ < 0) {
    ::usleep(static_cast<useconds_t>(timeout_ms) * 1000);
    return;
  }
  if (::poll(fds, 2, timeout_ms) <= 0) return;
  char buffer[65536];
  for (auto& fd : fds) {
    if (fd.fd < 0 || (fd.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    const ssize_t n = ::read(fd.fd, buffer, sizeof buffer);
    std::string& sink = fd.fd == out_fd_ ? out_ : err_;
    if (n > 0) {
      sink.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      ::close(fd.fd);
      (fd.fd == out_fd_ ? out_fd_ : err_fd_) = -1;
    }
  }
}

bool ChildProcess::running() {
  if (status_) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
  }
  return true;
}

bool ChildProcess::wait_for_output(const std::string& text, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (out_.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (!running() && out_fd_ < 0) return false;
    pump(50);
  }
  return true;
}

void ChildProcess::send_signal(int signal_number) { ::kill(pid_, signal_number); }

void ChildProcess::kill() {
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
}

std::optional<int> ChildProcess::wait(std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (running()) {
    if (std::chrono::steady_clock::now() > end) return std::nullopt;
    pump(50);
  }
  // What it wrote before it ended; a process it started may hold the pipes open, so not for ever.
  const auto drained = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while ((out_fd_ >= 0 || err_fd_ >= 0) && std::chrono::steady_clock::now() < drained) pump(50);
  return status_;
}

}  // namespace amberlocker::testing
