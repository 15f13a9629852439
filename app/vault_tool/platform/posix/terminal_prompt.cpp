#include "app/vault_tool/terminal_prompt.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace amberlocker::vault_tool {
namespace {

constexpr std::array kCaughtSignals = {SIGALRM, SIGHUP, SIGINT, SIGPIPE, SIGQUIT, SIGTERM, SIGTSTP, SIGTTIN, SIGTTOU};

volatile std::sig_atomic_t caught_signal = 0;

extern "C" void on_prompt_signal(int signal_number) { caught_signal = signal_number; }

// Catches the signals above while it lives, without SA_RESTART, so that a read waiting on the
// terminal returns with EINTR; the program's own actions are put back when it goes.
class CaughtSignals {
 public:
  CaughtSignals() noexcept {
    caught_signal = 0;
    struct sigaction action {};
    action.sa_handler = on_prompt_signal;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kCaughtSignals.size(); ++i) {
      // A signal that the program ignores stays ignored: it neither ends nor stops anything.
      installed_[i] = ::sigaction(kCaughtSignals[i], nullptr, &saved_[i]) == 0 && saved_[i].sa_handler != SIG_IGN &&
                      ::sigaction(kCaughtSignals[i], &action, nullptr) == 0;
    }
  }
  CaughtSignals(const CaughtSignals&) = delete;
  CaughtSignals& operator=(const CaughtSignals&) = delete;
  ~CaughtSignals() {
    for (std::size_t i = 0; i < kCaughtSignals.size(); ++i) {
      if (installed_[i]) ::sigaction(kCaughtSignals[i], &saved_[i], nullptr);
    }
  }

 private:
  std::array<struct sigaction, kCaughtSignals.size()> saved_{};
  std::array<bool, kCaughtSignals.size()> installed_{};
};

// Echo off while it lives; the settings found are put back when it goes.
class EchoOff {
 public:
  explicit EchoOff(int tty) noexcept : tty_(tty) {
    if (::tcgetattr(tty_, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    changed_ = ::tcsetattr(tty_, TCSAFLUSH, &quiet) == 0;
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;
  ~EchoOff() {
    if (!changed_) return;
    // With SIGTTOU blocked, a process that was moved to the background meanwhile puts the settings
    // back too instead of being stopped first.
    sigset_t ttou;
    sigset_t normal;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    ::sigprocmask(SIG_BLOCK, &ttou, &normal);
    while (::tcsetattr(tty_, TCSAFLUSH, &saved_) != 0 && errno == EINTR) {
    }
    ::sigprocmask(SIG_SETMASK, &normal, nullptr);
  }

 private:
  int tty_;
  termios saved_{};
  bool changed_ = false;
};

void write_text(int fd, const char* text) noexcept {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t n = ::write(fd, text, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a prompt that cannot be shown does not stop the reading
    text += n;
    left -= static_cast<std::size_t>(n);
  }
}

// Reads one byte of the terminal. The caught signals are blocked except while ppoll waits (which
// unblocks them atomically) and during the read that follows it, so that a signal arriving just
// before the wait cannot be missed by it: answers 1 (a byte), 0 (end of input), -1 (a caught
// signal is pending) or -2 (an error).
int read_byte(int tty, char& c) {
  sigset_t blocked;
  sigset_t normal;
  sigemptyset(&blocked);
  for (const int signal_number : kCaughtSignals) sigaddset(&blocked, signal_number);
  ::sigprocmask(SIG_BLOCK, &blocked, &normal);
  int answer = -2;
  for (;;) {
    if (caught_signal != 0) {
      answer = -1;
      break;
    }
    pollfd wait_for{tty, POLLIN, 0};
    if (::ppoll(&wait_for, 1, nullptr, &normal) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    ::sigprocmask(SIG_SETMASK, &normal, nullptr);
    const ssize_t n = ::read(tty, &c, 1);
    const int error = errno;
    ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
    if (n >= 0) {
      answer = static_cast<int>(n);
      break;
    }
    if (error != EINTR && error != EAGAIN) break;
  }
  ::sigprocmask(SIG_SETMASK, &normal, nullptr);  // a signal that came meanwhile is handled now
  return answer;
}

PromptResult read_line_without_echo(int tty, const char* prompt, std::size_t limit, SecureBytes& line) {
  for (;;) {
    cleanse(line.data(), line.size());
    line.clear();
    PromptResult result = PromptResult::line;
    int signal_number = 0;
    {
      const CaughtSignals signals;
      {
        const EchoOff echo_off(tty);
        write_text(STDERR_FILENO, prompt);
        bool too_long = false;
        for (;;) {
          char c = 0;
          const int got = read_byte(tty, c);
          if (got < 0) {
            result = got == -1 ? PromptResult::interrupted : PromptResult::failed;
            break;
          }
          if (got == 0) {
            if (line.empty() && !too_long) result = PromptResult::end_of_input;
            break;
          }
          if (c == '\n') break;
          if (line.size() < limit) {
            line.push_back(static_cast<std::uint8_t>(c));
          } else {
            too_long = true;
          }
        }
        if (too_long && result == PromptResult::line) result = PromptResult::too_long;
      }
      // The line feed typed at the end was not shown.
      write_text(STDERR_FILENO, "\n");
      signal_number = caught_signal;
    }
    if (result != PromptResult::line) {
      cleanse(line.data(), line.size());
      line.clear();
    }
    if (signal_number == 0) return result;
    // The terminal is as it was and the program's own actions are back: the signal now does what
    // it would have done without the prompt. When the process goes on (it was stopped and
    // continued, or the program ignores that signal), an interrupted prompt asks again.
    ::raise(signal_number);
    if (result != PromptResult::interrupted) return result;
  }
}

// /dev/tty: the process's controlling terminal, whatever its standard streams are.
class Tty : public PromptTerminal {
 public:
  explicit Tty(int fd) noexcept : fd_(fd) {}
  ~Tty() override { ::close(fd_); }

  PromptResult read_line_without_echo(const char* prompt, std::size_t limit, SecureBytes& line) override {
    return vault_tool::read_line_without_echo(fd_, prompt, limit, line);
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<PromptTerminal> open_prompt_terminal() {
  const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return nullptr;
  return std::make_unique<Tty>(tty);
}

}  // namespace amberlocker::vault_tool
