#pragma once
// Work done as another account of this machine: a forked child that takes that account's user and
// group ids before it does anything else, runs a function and hands its text back through a pipe.
// The test must be root (or be that user). The child runs no program, so it needs no access to the
// checkout.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace amberlocker::testing {

// The account that owns nothing on a Debian system.
inline constexpr uid_t kNobody = 65534;

class AsUser {
 public:
  // Starts the child at once; `work` runs in it as `uid` (and group `uid`, no supplementary groups),
  // or as the test's own user when `uid` is that user.
  AsUser(uid_t uid, const std::function<std::string()>& work) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      ::close(pipe_fds[0]);
      if (::geteuid() != uid &&
          (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0 || ::geteuid() != uid)) {
        ::_exit(125);
      }
      const std::string text = work();
      std::size_t written = 0;
      while (written < text.size()) {
        const ssize_t n = ::write(pipe_fds[1], text.data() + written, text.size() - written);
        if (n <= 0) ::_exit(124);
        written += static_cast<std::size_t>(n);
      }
      ::_exit(0);
    }
    ::close(pipe_fds[1]);
    from_child_ = pipe_fds[0];
  }
  AsUser(const AsUser&) = delete;
  AsUser& operator=(const AsUser&) = delete;
  ~AsUser() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(from_child_);
  }

  // Waits for the child: the text of its work, or nothing when it could not become the user or
  // did not end normally.
  std::optional<std::string> result() {
    std::string text;
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(from_child_, buffer, sizeof buffer);
      if (n > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        break;
      }
    }
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    status_ = status;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return text;
  }

 private:
  pid_t pid_ = -1;
  int from_child_ = -1;
  std::optional<int> status_;
};

// The leak checker's options (LSAN_OPTIONS, set by the sanitizer build's test preset) for a
// program that another account runs: the suppressions file they name copied into `folder`, which
// that account can read, since the checkout may be closed to other users (a clone in a 0700 home
// folder), and a program that cannot read it fails at its end. Nothing when no file is named.
inline std::optional<std::string> leak_options_readable_in(const std::filesystem::path& folder) {
  const char* given = std::getenv("LSAN_OPTIONS");
  if (given == nullptr) return std::nullopt;
  std::string options = given;
  const std::string key = "suppressions=";
  const std::size_t at = options.rfind(key, 0) == 0 ? 0 : options.find(":" + key);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t start = at == 0 ? key.size() : at + 1 + key.size();
  const std::size_t end = std::min(options.find(':', start), options.size());
  const std::filesystem::path copy = folder / "lsan.supp";
  std::filesystem::copy_file(options.substr(start, end - start), copy,
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(copy, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                         std::filesystem::perms::group_read | std::filesystem::perms::others_read);
  return options.replace(start, end - start, copy.string());
}

}  // namespace amberlocker::testing
