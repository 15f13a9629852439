// amberlocker-vault asking for passwords on a real (pseudo) terminal: the prompt on standard
// error, nothing typed shown, and the terminal's echo back on every way out, signals included.
//
// The program runs as a job of its own in the foreground of a new terminal session, as under a
// shell: a session leader holds the terminal and waits for it, so that the program's process group
// is not orphaned and a stop signal really stops it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/vault_tool/tool_run.h"
#include "tests/support/bytes.h"
#include "tests/support/temp_dir.h"
#include "vault/sealing.h"
#include "vault/vault_error.h"
#include "vault/wallet.h"

namespace amberlocker {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Waits have generous limits only so that a broken program cannot hang the test run.
constexpr auto kLimit = std::chrono::seconds(60);

class TerminalRun {
 public:
  // `with_terminal` false: the program runs in a new session without any terminal.
  TerminalRun(const std::vector<std::string>& args, const fs::path& cwd, bool with_terminal = true) {
    // O_NOCTTY keeps the test process from taking this terminal as its own controlling terminal.
    // That place is for the session leader forked below.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) throw std::runtime_error("no pty");
    const std::string slave_name = ::ptsname(master_);
    terminal_ = ::open(slave_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // Output and errors go through pipes and not through the terminal, so what arrives at the
    // master side is the terminal's echo alone.
    int out[2];
    int err[2];
    int pid_pipe[2];
    // O_CLOEXEC drops the spare descriptors when the tool is executed. The leader executes nothing
    // and keeps its copies of the write ends, so the pipes reach their end only after the leader
    // has exited too.
    if (terminal_ < 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0 ||
        ::pipe2(pid_pipe, O_CLOEXEC) != 0) {
      throw std::runtime_error("no pipes");
    }
    std::vector<std::string> argv = {testing::kVaultTool.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    leader_ = ::fork();
    if (leader_ == 0) {
      ::setsid();
      // After setsid() the leader has no controlling terminal. On Linux, opening one without
      // O_NOCTTY then makes it the controlling terminal, which the job control below depends on.
      const int tty = with_terminal ? ::open(slave_name.c_str(), O_RDWR) : -1;  // the controlling terminal
      const pid_t tool = ::fork();
      // The child and the leader both set the child's process group, so the group exists whichever
      // of them runs first.
      if (tool == 0) {
        ::setpgid(0, 0);
        if (tty >= 0) {
          // Into the foreground, as a shell puts a job there; SIGTTOU is held back meanwhile.
          sigset_t ttou;
          // tcsetpgrp() from a background group raises SIGTTOU, which would stop the child here
          // for good. The earlier mask is put back before execv(), because a blocked signal stays
          // blocked in the executed program.
          sigset_t normal;
          sigemptyset(&ttou);
          sigaddset(&ttou, SIGTTOU);
          ::sigprocmask(SIG_BLOCK, &ttou, &normal);
          ::tcsetpgrp(tty, ::getpid());
          ::sigprocmask(SIG_SETMASK, &normal, nullptr);
          ::dup2(tty, STDIN_FILENO);
        } else {
          ::close(STDIN_FILENO);
        }
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        // 126 and 127 set a failed chdir() and a failed execv() apart from the tool's own
        // statuses.
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        // execv() wants a null-terminated array of pointers. They point into argv's strings, which
        // therefore must not change after this.
        std::vector<char*> raw;
        raw.reserve(argv.size() + 1);
        for (auto& arg : argv) raw.push_back(arg.data());
        raw.push_back(nullptr);
        ::execv(raw[0], raw.data());
        ::_exit(127);
      }
      ::setpgid(tool, tool);
      (void)!::write(pid_pipe[1], &tool, sizeof tool);
      // Without WUNTRACED this wait does not return when the tool is merely stopped, so the leader
      // stays in place through a stop and a continue. It then passes the result on as its own exit
      // status, for example 130 for a tool ended by SIGINT.
      int status = 0;
      ::waitpid(tool, &status, 0);
      ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    ::close(out[1]);
    ::close(err[1]);
    ::close(pid_pipe[1]);
    out_fd_ = out[0];
    err_fd_ = err[0];
    // Blocks until the leader has written the tool's process id. If the leader dies first the read
    // comes up short, and -1 marks that there is no process to signal.
    if (::read(pid_pipe[0], &tool_, sizeof tool_) != sizeof tool_) tool_ = -1;
    ::close(pid_pipe[0]);
  }
  // A copy would close the same descriptors and kill the same processes a second time.
  TerminalRun(const TerminalRun&) = delete;
  TerminalRun& operator=(const TerminalRun&) = delete;
  ~TerminalRun() {
    // Without a status the leader has not been reaped, so its process id is still its own. The
    // tool is killed separately since it lives in another process group, and the check for a
    // positive id matters because kill() with -1 addresses every process it may signal.
    if (!status_) {
      if (tool_ > 0) ::kill(tool_, SIGKILL);
      ::kill(leader_, SIGKILL);
      ::waitpid(leader_, nullptr, 0);
    }
    for (const int fd : {master_, terminal_, out_fd_, err_fd_}) {
      if (fd >= 0) ::close(fd);
    }
  }

  // True once standard error holds `text` `count` times.
  bool wait_for_err(const std::string& text, int count = 1) {
    const auto end = Clock::now() + kLimit;
    while (occurrences(err_, text) < count) {
      // Once the leader is reaped and both pipes are at their end no more text can come, so
      // waiting for the limit would be pointless.
      if (Clock::now() > end || (status_ && out_fd_ < 0 && err_fd_ < 0)) return false;
      pump(50);
    }
    return true;
  }

  // Asks the terminal and not the program, so it also answers after the program has ended or while
  // it is stopped.
  bool echo_on() const {
    termios settings{};
    return ::tcgetattr(terminal_, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
  }

  // Bytes written to the master arrive as keys pressed. With the usual settings the terminal
  // itself turns \x03 and \x1a into signals for the foreground process group.
  void type(const std::string& keys) { (void)!::write(master_, keys.data(), keys.size()); }
  void signal(int signal_number) const { ::kill(tool_, signal_number); }

  // True once the program is stopped (its state in /proc is "T").
  bool wait_stopped() const {
    const auto end = Clock::now() + kLimit;
    while (Clock::now() < end) {
      std::ifstream stat("/proc/" + std::to_string(tool_) + "/stat");
      std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      // The state follows the program's name, which is in parentheses and may contain some itself,
      // hence the search from the end. In "42 (tool) T 41" the last parenthesis is followed by a
      // space and then the state, two places on.
      const auto close = text.rfind(')');
      if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'T') return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // The program's exit status (128 + n when signal n ended it).
  std::optional<int> wait() {
    const auto end = Clock::now() + kLimit;
    while (!status_ && Clock::now() < end) {
      int status = 0;
      // Polls without blocking and keeps reading in between, so a tool with much to say cannot get
      // stuck on a full pipe while the test waits for it.
      if (::waitpid(leader_, &status, WNOHANG) == leader_) {
        // The leader has already turned a signal into 128 + n, so -1 means that the leader itself
        // was killed.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      } else {
        pump(50);
      }
    }
    while (out_fd_ >= 0 || err_fd_ >= 0) pump(50);
    return status_;
  }

  // Everything the terminal showed: what its echo wrote back.
  std::string shown() {
    // One round without waiting picks up echo that has arrived since the last read.
    pump(0);
    return shown_;
  }
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

 private:
  static int occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    // Continues behind each match, so matches do not overlap: "aa" occurs once in "aaa".
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
  }

  void pump(int timeout_ms) {
    // poll() skips negative descriptors, so a pipe that was closed and set to -1 can stay in the
    // array.
    pollfd fds[3] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}, {master_, POLLIN, 0}};
    if (::poll(fds, 3, timeout_ms) <= 0) return;
    char buffer[4096];
    for (auto& fd : fds) {
      // A hang-up counts as readable: data may still be waiting, and afterwards read() returns 0,
      // which is how the end of a pipe is noticed below.
      if (fd.fd < 0 || (fd.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const ssize_t n = ::read(fd.fd, buffer, sizeof buffer);
      std::string& sink = fd.fd == out_fd_ ? out_ : fd.fd == err_fd_ ? err_ : shown_;
      if (n > 0) {
        sink.append(buffer, static_cast<std::size_t>(n));
      } else if (fd.fd != master_) {
        ::close(fd.fd);
        (fd.fd == out_fd_ ? out_fd_ : err_fd_) = -1;
      }
    }
  }

  int master_ = -1;
  int terminal_ = -1;  // the test's own descriptor of the terminal, to read its settings
  int out_fd_ = -1;
  int err_fd_ = -1;
  pid_t leader_ = -1;
  pid_t tool_ = -1;
  // Set once, when the leader has been reaped. From then on its process id must not be signalled
  // or waited for again.
  std::optional<int> status_;
  std::string out_;
  std::string err_;
  std::string shown_;
};

class TerminalPromptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const testing::WorkingDirectory cwd(dir.path());
    ASSERT_TRUE(wallet.create(kPassword));
  }

  static constexpr const char* kPassword = "typed on a terminal";
  testing::TempDir dir;
  Wallet wallet;
};

TEST_F(TerminalPromptTest, WhatIsTypedIsNotShownAndEchoComesBack) {
  TerminalRun run({"check"}, dir.path());
  ASSERT_TRUE(run.wait_for_err("Password: ")) << run.err();
  EXPECT_FALSE(run.echo_on());
  run.type(std::string(kPassword) + "\n");
  EXPECT_EQ(run.wait(), 0) << run.err();
  EXPECT_EQ(run.out().rfind("address: " + wallet.get_address() + "\n", 0), 0u);
  // The line feed after the prompt was written by the program, since the typed one is not echoed.
  EXPECT_EQ(run.err(), "Password: \n");
  EXPECT_TRUE(run.echo_on());
  EXPECT_EQ(run.shown().find(kPassword), std::string::npos) << run.shown();
}

TEST_F(TerminalPromptTest, PasswdAsksThreeTimesWithoutEcho) {
  TerminalRun run({"passwd"}, dir.path());
  const std::string answers[] = {kPassword, "typed new password", "typed new password"};
  const char* const prompts[] = {"Current password: ", "New password: ", "New password again: "};
  // Holds the whole text expected on standard error so far, so each wait also checks the order of
  // the prompts and the line feed written after each answer.
  std::string shown_prompts;
  for (int i = 0; i < 3; ++i) {
    shown_prompts += prompts[i];
    ASSERT_TRUE(run.wait_for_err(shown_prompts)) << run.err();
    EXPECT_FALSE(run.echo_on()) << prompts[i];
    run.type(answers[i] + "\n");
    shown_prompts += "\n";
  }
  EXPECT_EQ(run.wait(), 0) << run.err();
  EXPECT_TRUE(run.echo_on());
  for (const auto& answer : answers) EXPECT_EQ(run.shown().find(answer), std::string::npos) << run.shown();
  const std::string text = testing::read_file(dir / "vault.dat");
  EXPECT_EQ(decrypt_data(testing::bytes(text), "typed new password"), wallet.data);
}

TEST_F(TerminalPromptTest, ASignalAtThePromptEndsTheRunWithEchoBackOn) {
  struct Case {
    const char* name;
    int signal_number;
    const char* keys;  // typed instead of sending the signal
  };
  // The typed case goes through the terminal's own key handling; the others are sent to the
  // program directly. Both must end alike.
  const Case cases[] = {
      {"SIGINT", SIGINT, nullptr}, {"Ctrl-C", SIGINT, "\x03"},    {"SIGTERM", SIGTERM, nullptr},
      {"SIGHUP", SIGHUP, nullptr}, {"SIGQUIT", SIGQUIT, nullptr}, {"SIGALRM", SIGALRM, nullptr},
  };
  for (const auto& c : cases) {
    TerminalRun run({"check"}, dir.path());
    ASSERT_TRUE(run.wait_for_err("Password: ")) << c.name << ": " << run.err();
    EXPECT_FALSE(run.echo_on()) << c.name;
    if (c.keys) {
      run.type(c.keys);
    } else {
      run.signal(c.signal_number);
    }
    // For example 128 + 2 = 130 for SIGINT, sent or typed.
    EXPECT_EQ(run.wait(), 128 + c.signal_number) << c.name;
    EXPECT_TRUE(run.echo_on()) << c.name;
    EXPECT_EQ(run.out(), "") << c.name;
  }
}

TEST_F(TerminalPromptTest, AStoppedPromptHasEchoOnAndAsksAgainWhenContinued) {
  for (const char* keys : {static_cast<const char*>(nullptr), "\x1a"}) {  // SIGTSTP sent, and Ctrl-Z typed
    const char* name = keys ? "Ctrl-Z" : "SIGTSTP";
    TerminalRun run({"check"}, dir.path());
    ASSERT_TRUE(run.wait_for_err("Password: ")) << name;
    // No line feed, so this is an unfinished line. Were it kept over the stop, the line read later
    // would be "half of it" followed by the password, and the vault would not open.
    run.type("half of it");
    if (keys) {
      run.type(keys);
    } else {
      run.signal(SIGTSTP);
    }
    // The echo is checked and SIGCONT sent only after the stop has really happened; before it,
    // echo would still be off.
    ASSERT_TRUE(run.wait_stopped()) << name;
    EXPECT_TRUE(run.echo_on()) << name;
    run.signal(SIGCONT);
    // The first prompt is still in the collected text, so the second one has to be counted.
    ASSERT_TRUE(run.wait_for_err("Password: ", 2)) << name << ": " << run.err();
    EXPECT_FALSE(run.echo_on()) << name;
    run.type(std::string(kPassword) + "\n");  // what was typed before the stop is gone
    EXPECT_EQ(run.wait(), 0) << name << ": " << run.err();
    EXPECT_TRUE(run.echo_on()) << name;
    EXPECT_EQ(run.shown().find(kPassword), std::string::npos) << name;
  }
}

TEST_F(TerminalPromptTest, EndOfInputAtThePromptIsAUsageError) {
  TerminalRun run({"check"}, dir.path());
  ASSERT_TRUE(run.wait_for_err("Password: "));
  // Ctrl-D on an empty line makes the program's read return 0 bytes, which is the end of input on
  // a terminal.
  run.type("\x04");
  EXPECT_EQ(run.wait(), 2);
  EXPECT_EQ(run.err(), "Password: \namberlocker-vault: the terminal's input ended before the password\n");
  EXPECT_TRUE(run.echo_on());
}

TEST_F(TerminalPromptTest, WithoutATerminalThePasswordMustComeOnStandardInput) {
  // Here standard input is closed and the session has no controlling terminal, so there is nowhere
  // to ask.
  TerminalRun run({"check"}, dir.path(), false);
  EXPECT_EQ(run.wait(), 2);
  EXPECT_EQ(run.err(), "amberlocker-vault: no terminal to ask the password on; give it with --password-stdin\n");
  EXPECT_EQ(run.out(), "");
}

// A new password that is too short, or that is the current one, ends the run as soon as it is
// typed: the second entry is never asked for.
TEST_F(TerminalPromptTest, PasswdAsksNoSecondEntryOfAShortOrUnchangedPassword) {
  struct Case {
    std::string typed;
    int status;
    std::string note;
  };
  const Case cases[] = {
      {"short77", 2, "Password must be 8+ chars; the password was not changed"},
      {kPassword, 0, "the new password is the current one: vault.dat is unchanged"},
  };
  const std::string before = testing::read_file(dir / "vault.dat");
  for (const auto& c : cases) {
    TerminalRun run({"passwd"}, dir.path());
    ASSERT_TRUE(run.wait_for_err("Current password: ")) << run.err();
    run.type(std::string(kPassword) + "\n");
    ASSERT_TRUE(run.wait_for_err("New password: ")) << run.err();
    run.type(c.typed + "\n");
    // Asked again after all, the end of input lets the run end.
    if (!run.wait_for_err(c.note)) run.type("\x04");
    EXPECT_EQ(run.wait(), c.status) << c.typed << ": " << run.err();
    EXPECT_EQ(run.err(), "Current password: \nNew password: \namberlocker-vault: " + c.note + "\n") << c.typed;
    EXPECT_TRUE(run.echo_on()) << c.typed;
    EXPECT_EQ(testing::read_file(dir / "vault.dat"), before) << c.typed;
  }
}

// The current password is checked as soon as it is typed: a wrong one ends the run before the new
// password is asked for.
TEST_F(TerminalPromptTest, PasswdWithAWrongCurrentPasswordAsksNothingMore) {
  TerminalRun run({"passwd"}, dir.path());
  ASSERT_TRUE(run.wait_for_err("Current password: ")) << run.err();
  run.type("not the password\n");
  ASSERT_TRUE(run.wait_for_err("does not open with this password")) << run.err();
  EXPECT_EQ(run.wait(), 1) << run.err();
  EXPECT_EQ(run.err(),
            "Current password: \namberlocker-vault: vault.dat does not open with this password (a wrong password or "
            "damaged content)\n");
  EXPECT_TRUE(run.echo_on());
}

}  // namespace
}  // namespace amberlocker
