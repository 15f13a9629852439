// No other process of the user reads the wallet's secrets out of the window's processes. A wallet is
// created through the page of a real window (tests/app/web_extension/wallet_window.cpp: the program's
// page, operations and hardening); while the seed's message shows, another process of the same user
// tries all three reads (/proc/<pid>/mem, process_vm_readv, ptrace) on every process of the window
// (the window's own, the page's, the network process of the web view, any other) and looks for the
// password and the seed. The processes that hold them refuse every read; the others may be read,
// and hold neither.
//
// Run as root (as in CI), the window and the reader are both the account nobody: root itself passes
// these checks by its capabilities, so a test of root's own processes would show nothing (and root
// is not the attacker: it reads everything). Run as an ordinary user, both are that user.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/app/web_extension/memory_probe.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/other_user.h"
#include "tests/support/process_tree.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb_display.h"

namespace amberlocker {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const auto* const xvfb = ::testing::AddGlobalTestEnvironment(new testing::XvfbEnvironment);

const fs::path kWalletWindow = AMBER_WALLET_WINDOW;
const fs::path kTestPluginFolder = AMBER_TEST_PLUGIN_FOLDER;

// Long enough that no other text of a process holds it by chance.
const std::string kPassword = "violet-otter-harbour-3517-quietly";

// The account that the window and the reader run as.
uid_t attacked_user() { return ::geteuid() == 0 ? testing::kNobody : ::geteuid(); }

// The three reads of `pid`, made by a process of `uid` of its own.
std::vector<testing::MemoryRead> read_as(uid_t uid, pid_t pid, const std::vector<std::string>& texts) {
  testing::AsUser reader(uid, [&] { return testing::to_lines(testing::read_memory(pid, texts)); });
  const std::optional<std::string> lines = reader.result();
  return lines ? testing::from_lines(*lines) : std::vector<testing::MemoryRead>{};
}

std::string described(const testing::MemoryRead& read) {
  return read.way + (read.refused ? " refused (" + read.why + ")" : " read " + std::to_string(read.bytes) + " bytes");
}

class SecretReadsTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  fs::path plugin = dir / "plugin";
  fs::path home = dir / "home";

  // The test plugin with its web process guard, and the window program, where the user can reach
  // them (the checkout may be closed to other users); a home folder of the user's own.
  void SetUp() override {
    const auto reachable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(dir.path(), reachable);
    fs::create_directories(plugin / "web-extensions");
    fs::copy_file(kTestPluginFolder / "libamberlocker-window.so", plugin / "libamberlocker-window.so");
    fs::copy_file(kTestPluginFolder / "web-extensions" / "libamberlocker-web-extension.so",
                  plugin / "web-extensions" / "libamberlocker-web-extension.so");
    fs::copy_file(kWalletWindow, plugin / "wallet-window");
    for (const fs::path& folder : {plugin, plugin / "web-extensions"}) fs::permissions(folder, reachable);
    fs::create_directories(home / "runtime");
    for (const fs::path& folder : {home, home / "runtime"}) {
      fs::permissions(folder, fs::perms::owner_all);
      ASSERT_EQ(::chown(folder.c_str(), attacked_user(), attacked_user()), 0);
    }
  }

  testing::ChildOptions window_options() const {
    testing::ChildOptions options;
    options.argv = {(plugin / "wallet-window").string(), plugin.string()};
    if (::geteuid() != attacked_user()) {
      const std::string id = std::to_string(attacked_user());
      options.argv.insert(options.argv.begin(),
                          {"/usr/bin/setpriv", "--reuid", id, "--regid", id, "--clear-groups", "--"});
    }
    options.cwd = home;
    options.env = {{"HOME", home.string()},
                   {"XDG_RUNTIME_DIR", (home / "runtime").string()},
                   {"XDG_CACHE_HOME", (home / "cache").string()},
                   {"XDG_CONFIG_HOME", (home / "config").string()},
                   {"XDG_DATA_HOME", (home / "data").string()}};
    if (::geteuid() != attacked_user()) {
      if (auto leaks = testing::leak_options_readable_in(plugin)) options.env.emplace_back("LSAN_OPTIONS", *leaks);
    }
    options.input = kPassword + "\n";
    return options;
  }
};

TEST_F(SecretReadsTest, NoProcessOfTheWindowGivesUpThePasswordOrTheSeed) {
  testing::ChildProcess window(window_options());
  ASSERT_TRUE(window.wait_for_output("\n", 120s)) << window.out() << window.err();
  const std::string line = testing::lines_of(window.out()).at(0);
  ASSERT_EQ(line.rfind("seed ", 0), 0u) << window.out() << window.err();
  const std::string seed = line.substr(5);
  ASSERT_GE(seed.size(), 40u);
  const std::vector<std::string> secrets = {kPassword, seed};
  const std::vector<bool> neither = {false, false};

  // Where a read is allowed, the reader finds both: in an ordinary process of the same user that
  // holds them.
  testing::ChildOptions holding;
  holding.argv = {"/usr/bin/python3", "-c",
                  "import sys, time\nheld = sys.stdin.read()\nprint('ready', flush=True)\ntime.sleep(600)"};
  if (::geteuid() != attacked_user()) holding.user = attacked_user();
  holding.input = kPassword + "\n" + seed + "\n";
  testing::ChildProcess holder(holding);
  ASSERT_TRUE(holder.wait_for_output("ready"));
  const std::vector<testing::MemoryRead> control = read_as(attacked_user(), holder.pid(), secrets);
  EXPECT_EQ(control.size(), 3u);
  for (const testing::MemoryRead& read : control) {
    std::printf("an ordinary process: %s\n", described(read).c_str());
    EXPECT_FALSE(read.refused) << described(read) << ", of an ordinary process";
    EXPECT_EQ(read.found, (std::vector<bool>{true, true})) << described(read) << ", of an ordinary process";
  }

  const std::map<pid_t, std::string> processes = testing::process_tree(window.pid());
  unsigned pages = 0;
  unsigned networks = 0;
  for (const auto& [pid, name] : processes) {
    // The window's own process and the page's hold the secrets; the web view's network process does
    // not (it serves no request of the page), and is not closed to the user.
    const bool holder_of_secrets = pid == window.pid() || name == "WebKitWebProces";
    pages += name == "WebKitWebProces" ? 1 : 0;
    networks += name == "WebKitNetworkPr" ? 1 : 0;
#ifdef AMBER_DEBUG_BUILD
    // A debug build leaves the program's own process readable, so that a developer can debug it.
    if (pid == window.pid()) continue;
#endif
    const std::vector<testing::MemoryRead> reads = read_as(attacked_user(), pid, secrets);
    EXPECT_EQ(reads.size(), 3u) << name;
    for (const testing::MemoryRead& read : reads) {
      std::printf("%s %d: %s\n", name.c_str(), static_cast<int>(pid), described(read).c_str());
      EXPECT_EQ(read.found, neither) << name << " " << pid << ": " << described(read) << " found a secret";
      if (holder_of_secrets) {
        EXPECT_TRUE(read.refused) << name << " " << pid << ": " << described(read);
      }
    }
  }
  EXPECT_GE(pages, 1u);
  EXPECT_EQ(networks, 1u);

  window.send_signal(SIGTERM);
  EXPECT_EQ(window.wait(), 0) << window.err();
}

}  // namespace
}  // namespace amberlocker
