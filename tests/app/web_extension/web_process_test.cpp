// The built program with its window on a private X display, run from a copy of its installed
// layout: with the web process guard beside its plugin, no other program of the same user can read
// the memory of the page's process; without it, the window still opens and the console says once
// that the page runs unguarded.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/other_user.h"
#include "tests/support/process_tree.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_window.h"
#include "tests/support/xvfb_display.h"

namespace amberlocker {
namespace {

namespace fs = std::filesystem;
using testing::ChildOptions;
using testing::ChildProcess;
using testing::eventually;
using namespace std::chrono_literals;

const fs::path kProgram = AMBER_PROGRAM;
const fs::path kWebExtension = AMBER_WEB_EXTENSION;
const std::string kCloseWindow = AMBER_CLOSE_WINDOW;
const std::string kTitle = "AmberLocker v1.0.0";
const std::string kGuardFile = "libamberlocker-web-extension.so";

// The accent colour of the lock screen's heading and Unlock button: many thousand pixels of it
// show once the page's process has drawn the page.
bool accent(testing::Rgb p) { return p.r < 80 && p.g > 200 && p.b > 200; }
constexpr std::size_t BUTTON_PIXELS = 8000;

// What one process of the other user reads of a process: its memory map and its memory.
struct Probe {
  bool maps = false;   // /proc/<pid>/maps read, with a readable mapping in it
  std::string memory;  // "read" when a byte was read through /proc/<pid>/mem, else why not
};

// Reads /proc/<pid>/maps and then, through /proc/<pid>/mem, the first byte of its first readable
// mapping (or of address 0x10000 when the map cannot be read), as user `uid` in a process of its own.
Probe probe_as(uid_t uid, pid_t pid) {
  testing::AsUser child(uid, [pid] {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream maps(proc + "/maps");
    std::string line, start;
    while (start.empty() && std::getline(maps, line)) {
      std::istringstream fields(line);
      std::string range, permissions;
      fields >> range >> permissions;
      if (permissions.rfind('r', 0) == 0) start = range.substr(0, range.find('-'));
    }
    const std::string seen = start.empty() ? "no map\n" : "maps\n";
    const int fd = ::open((proc + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return seen + "open: " + std::string(std::strerror(errno));
    char byte = 0;
    const off_t at = start.empty() ? 0x10000 : static_cast<off_t>(std::stoull(start, nullptr, 16));
    const ssize_t got = ::pread(fd, &byte, 1, at);
    const std::string outcome = got == 1 ? "read" : "read: " + std::string(std::strerror(errno));
    ::close(fd);
    return seen + outcome;
  });
  const std::optional<std::string> text = child.result();
  Probe probe;
  if (text && text->size() > 5) {
    probe.maps = text->rfind("maps\n", 0) == 0;
    probe.memory = text->substr(text->find('\n') + 1);
  }
  return probe;
}

uid_t owner_of_status(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Uid:\t", 0) == 0) return static_cast<uid_t>(std::stoul(line.substr(5)));
  }
  return static_cast<uid_t>(-1);
}

class WebProcessTest : public ::testing::Test {
 protected:
  testing::XvfbDisplay display;
  testing::TempDir dir;
  fs::path bin = dir / "bin";
  fs::path home = dir / "home";

  // The installed layout in a folder that every user can reach: the program with its plugin and,
  // when `guarded`, the web process guard in web-extensions/ beside it. The checkout itself may be
  // closed to other users (a clone in a 0700 home folder).
  void lay_out(bool guarded) {
    const auto reachable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(dir.path(), reachable);
    fs::create_directories(bin);
    fs::copy_file(kProgram, bin / "amberlocker");
    fs::copy_file(kProgram.parent_path() / "libamberlocker-window.so", bin / "libamberlocker-window.so");
    if (guarded) {
      fs::create_directory(bin / "web-extensions");
      fs::copy_file(kWebExtension, bin / "web-extensions" / kGuardFile);
      fs::permissions(bin / "web-extensions", reachable);
    }
    fs::permissions(bin, reachable);
    fs::create_directories(home / "runtime");
  }

  // The program in `home`, with its own home and XDG folders there; as `uid` when given.
  ChildOptions program_options(std::optional<uid_t> uid) const {
    ChildOptions options;
    options.argv = {(bin / "amberlocker").string()};
    if (uid) {
      const std::string id = std::to_string(*uid);
      options.argv.insert(options.argv.begin(),
                          {"/usr/bin/setpriv", "--reuid", id, "--regid", id, "--clear-groups", "--"});
    }
    options.cwd = home;
    options.env = {{"HOME", home.string()},
                   {"XDG_RUNTIME_DIR", (home / "runtime").string()},
                   {"XDG_CACHE_HOME", (home / "cache").string()},
                   {"XDG_CONFIG_HOME", (home / "config").string()},
                   {"XDG_DATA_HOME", (home / "data").string()}};
    return options;
  }

  // Waits until the program's window shows the lock screen, drawn by the page's process.
  ::testing::AssertionResult wait_for_page(ChildProcess& program) {
    std::optional<std::string> window;
    if (!eventually([&] { return (window = testing::find_window(kTitle)) || !program.running(); }) || !window) {
      return ::testing::AssertionFailure() << "no window; the program said: " << program.out() << program.err();
    }
    if (!eventually([&] {
          const std::optional<testing::Capture> shot = testing::capture_window(*window);
          return shot && shot->count(accent) >= BUTTON_PIXELS;
        })) {
      return ::testing::AssertionFailure() << "the lock screen does not show";
    }
    return ::testing::AssertionSuccess();
  }
};

TEST_F(WebProcessTest, NoOtherProcessOfTheUserReadsThePagesMemory) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run the window and the probe as another account";
  lay_out(true);
  for (const fs::path& path : {home, home / "runtime"}) {
    fs::permissions(path, fs::perms::owner_all);
    ASSERT_EQ(::chown(path.c_str(), testing::kNobody, testing::kNobody), 0);
  }

  ChildProcess program(program_options(testing::kNobody));
  ASSERT_TRUE(wait_for_page(program));
  const std::vector<pid_t> pages = testing::web_processes_below(program.pid());
  ASSERT_FALSE(pages.empty()) << "no web process below the program";

  // An ordinary process of that user: the probe reads its memory.
  ChildOptions plain;
  plain.argv = {"/bin/sleep", "60"};
  plain.user = testing::kNobody;
  ChildProcess control(plain);
  ASSERT_TRUE(eventually(
      [&] { return fs::read_symlink("/proc/" + std::to_string(control.pid()) + "/exe").filename() == "sleep"; }));
  const Probe ordinary = probe_as(testing::kNobody, control.pid());
  EXPECT_TRUE(ordinary.maps);
  EXPECT_EQ(ordinary.memory, "read") << "the probe reads an ordinary process of its user";

  for (const pid_t page : pages) {
    EXPECT_EQ(owner_of_status(page), testing::kNobody) << "the page's process " << page << " is the user's";
    const Probe probe = probe_as(testing::kNobody, page);
    EXPECT_FALSE(probe.maps) << "the probe read the memory map of the page's process " << page;
    EXPECT_NE(probe.memory, "read") << "the probe read the memory of the page's process " << page;
    EXPECT_FALSE(probe.memory.empty()) << "the probe did not run";
  }
  program.send_signal(SIGTERM);
  EXPECT_EQ(program.wait(), 128 + SIGTERM);
}

TEST_F(WebProcessTest, WithoutTheGuardTheWindowOpensAndTheConsoleSaysSoOnce) {
  lay_out(false);
  ChildProcess program(program_options(std::nullopt));
  ASSERT_TRUE(wait_for_page(program));
  EXPECT_EQ(testing::run_command({kCloseWindow, kTitle}).status, 0);
  EXPECT_EQ(program.wait(), 0) << program.err();

  std::vector<std::string> errors;
  for (const std::string& line : testing::lines_of(program.out())) {
    if (line.rfind("[ERROR] ", 0) == 0) errors.push_back(line);
  }
  ASSERT_EQ(errors.size(), 1u) << program.out();
  EXPECT_NE(errors[0].find((bin / "web-extensions" / kGuardFile).string() + " is missing"), std::string::npos)
      << errors[0];
  EXPECT_NE(errors[0].find("the page runs without it"), std::string::npos) << errors[0];
  EXPECT_EQ(program.out().find("Falling back"), std::string::npos) << program.out();
}

}  // namespace
}  // namespace amberlocker
