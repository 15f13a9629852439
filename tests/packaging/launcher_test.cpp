// The desktop entry's launcher (packaging/amberlocker-launcher), run as the desktop runs it: it
// makes the folder of the menu's vault, ${XDG_DATA_HOME:-$HOME/.local/share}/amberlocker, with
// mode 0700 and starts the program of its own installation there, in place of itself. First with a
// stand-in program that reports where and how it was started; then the real program installed with
// `cmake --install` into a folder of the test's, started from its desktop entry's Exec line in two
// different folders: a wallet made in the first run is there to unlock in the second.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/page/keyboard_create.h"
#include "tests/support/child_process.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_window.h"
#include "tests/support/xvfb_display.h"
#include "vault/wallet.h"

namespace amberlocker {
namespace {

namespace fs = std::filesystem;
using testing::ChildOptions;
using testing::ChildProcess;
using testing::eventually;
using testing::xdotool;
using namespace std::chrono_literals;

const fs::path kLauncher = AMBER_LAUNCHER;
const std::string kCmake = AMBER_CMAKE;
const fs::path kBuild = AMBER_BUILD_DIR;
const fs::path kCloseWindow = AMBER_CLOSE_WINDOW;

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

void write_program(const fs::path& path, const std::string& script) {
  fs::create_directories(path.parent_path());
  testing::write_file(path, script);
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
}

// An installation of the launcher, <prefix>/lib/amberlocker/amberlocker-launcher, whose
// <prefix>/bin/amberlocker is a stand-in that prints its process id, its working directory and
// its arguments, one a line. Another program of that name lies first on the PATH the test gives.
struct StubInstallation {
  testing::TempDir root;
  fs::path prefix = root / "prefix";
  fs::path launcher = prefix / "lib/amberlocker/amberlocker-launcher";
  fs::path home = root / "home";
  fs::path decoys = root / "decoys";

  StubInstallation() {
    fs::create_directories(launcher.parent_path());
    fs::copy_file(kLauncher, launcher);
    fs::permissions(launcher, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    write_program(prefix / "bin/amberlocker", "#!/bin/sh\nprintf '%s\\n' \"$$\" \"$(pwd -P)\" \"$@\"\n");
    write_program(decoys / "amberlocker", "#!/bin/sh\necho decoy\nexit 99\n");
    fs::create_directories(home);
    fs::create_directories(root / "elsewhere");
  }

  // Runs the launcher as the desktop does (by its path, from some folder), under umask 0, so that
  // only the launcher's own choice of mode protects the folder.
  ChildProcess run(const std::vector<std::pair<std::string, std::optional<std::string>>>& env,
                   const std::vector<std::string>& args = {}) const {
    ChildOptions options;
    options.argv = {"/bin/sh", "-c", "umask 000; exec \"$0\" \"$@\"", launcher.string()};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.cwd = root / "elsewhere";
    options.env = {{"PATH", decoys.string() + ":/usr/bin:/bin"}, {"HOME", home.string()}};
    options.env.insert(options.env.end(), env.begin(), env.end());
    return ChildProcess(options);
  }
};

struct FolderCase {
  const char* name;
  std::optional<std::string> data_home;  // XDG_DATA_HOME; "<root>" stands for the test's folder
  std::string folder;                    // where the vault's folder must be, below the test's folder
};
void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

class LauncherFolderTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(LauncherFolderTest, MakesTheFolderWithMode0700AndStartsItsOwnProgramThereInItsPlace) {
  const FolderCase& c = GetParam();
  const StubInstallation installed;
  std::optional<std::string> data_home = c.data_home;
  if (data_home && data_home->rfind("<root>", 0) == 0)
    data_home = installed.root.path().string() + data_home->substr(6);
  ChildProcess launcher = installed.run({{"XDG_DATA_HOME", data_home}}, {"--build", "two words"});
  ASSERT_EQ(launcher.wait(), 0) << launcher.err();

  const fs::path folder = installed.root / c.folder;
  ASSERT_TRUE(fs::is_directory(folder)) << folder;
  EXPECT_EQ(mode_of(folder), 0700u);
  // The stand-in ran (not the program of that name on PATH), in the folder, as the same process
  // (the launcher replaced itself), with the launcher's arguments unchanged.
  const std::vector<std::string> expected = {std::to_string(launcher.pid()), fs::canonical(folder).string(), "--build",
                                             "two words"};
  EXPECT_EQ(testing::lines_of(launcher.out()), expected);
  EXPECT_EQ(launcher.err(), "");
  EXPECT_EQ(testing::names_in(installed.root / "elsewhere"), std::vector<std::string>{})
      << "something was made in the folder the launcher was started in";

  // Once made, the folder is used as it is.
  ChildProcess again = installed.run({{"XDG_DATA_HOME", data_home}});
  ASSERT_EQ(again.wait(), 0) << again.err();
  EXPECT_EQ(testing::lines_of(again.out()).at(1), fs::canonical(folder).string());
}

INSTANTIATE_TEST_SUITE_P(
    DataHome, LauncherFolderTest,
    ::testing::Values(FolderCase{"XdgDataHomeUnset", std::nullopt, "home/.local/share/amberlocker"},
                      FolderCase{"XdgDataHomeSet", "<root>/data", "data/amberlocker"},
                      FolderCase{"XdgDataHomeEmpty", "", "home/.local/share/amberlocker"},
                      FolderCase{"XdgDataHomeRelativeIsIgnored", "data", "home/.local/share/amberlocker"}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(LauncherTest, WithoutAFolderToUseItSaysSoAndStartsNothing) {
  {
    SCOPED_TRACE("neither XDG_DATA_HOME nor HOME");
    const StubInstallation installed;
    ChildProcess launcher = installed.run({{"XDG_DATA_HOME", std::nullopt}, {"HOME", std::nullopt}});
    EXPECT_EQ(launcher.wait(), 1);
    EXPECT_EQ(launcher.out(), "") << "the program was started";
    EXPECT_NE(launcher.err().find("neither XDG_DATA_HOME nor HOME"), std::string::npos) << launcher.err();
  }
  {
    SCOPED_TRACE("a file where the folder belongs");
    const StubInstallation installed;
    fs::create_directories(installed.root / "data");
    testing::write_file(installed.root / "data/amberlocker", "not a folder");
    ChildProcess launcher = installed.run({{"XDG_DATA_HOME", (installed.root / "data").string()}});
    EXPECT_EQ(launcher.wait(), 1);
    EXPECT_EQ(launcher.out(), "") << "the program was started";
    EXPECT_NE(launcher.err().find("cannot make the folder " + (installed.root / "data/amberlocker").string()),
              std::string::npos)
        << launcher.err();
  }
}

// --- The real program, installed, started from its desktop entry -------------------------------

constexpr const char* TITLE = "AmberLocker v1.0.0";
constexpr const char* DIALOG_TITLE = "AmberLocker";

// The success buttons' gradient (#11998e to #38ef7d): the lock screen's "Create New Wallet"
// paints thousands of such pixels; the dashboard's wallet tab has none.
bool green(testing::Rgb p) { return p.g > 150 && p.r < 100 && p.b + 40 < p.g; }
// The accent gradient (#00f2fe to #4facfe) of the heading, the primary buttons and the balance.
bool accent(testing::Rgb p) { return p.r < 100 && p.g > 150 && p.b > 200; }

// The desktop entry's Exec line as installed; the launcher's path when it is one, unquoted.
std::string exec_line(const fs::path& entry) {
  std::ifstream in(entry);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Exec=", 0) == 0) return line.substr(5);
  }
  return {};
}

class InstalledLauncherTest : public ::testing::Test {
 protected:
  InstalledLauncherTest() {
    const testing::CommandResult install =
        testing::run_command({kCmake, "--install", kBuild.string(), "--prefix", prefix_.string()});
    if (install.status != 0) throw std::runtime_error("cmake --install failed: " + install.err);
    fs::create_directories(home_);
  }

  // Starts the desktop entry's Exec line in `folder`, as the desktop does, and waits for the window.
  std::unique_ptr<ChildProcess> start(const fs::path& folder) {
    ChildOptions options;
    options.argv = {exec_line(prefix_ / "share/applications/io.amberlocker.AmberLocker.desktop")};
    options.cwd = folder;
    options.env = {{"HOME", home_.string()}, {"XDG_DATA_HOME", std::nullopt}, {"PATH", "/usr/bin:/bin"}};
    auto program = std::make_unique<ChildProcess>(options);
    EXPECT_TRUE(eventually([&] { return (window_ = testing::find_window(TITLE)) || !program->running(); }))
        << "no window within the limit";
    if (!window_) {
      // What the program said, once it has ended (a program that fell back to serving is ended).
      program->send_signal(SIGTERM);
      program->wait();
      ADD_FAILURE() << "no window; the program printed:\n" << program->out() << program->err();
    }
    return program;
  }

  bool screen_shows(const std::function<bool(const testing::Capture&)>& wanted) {
    return eventually([&] {
      const std::optional<testing::Capture> shot = testing::capture_window(*window_);
      return shot && wanted(*shot);
    });
  }

  void close(ChildProcess& program) {
    EXPECT_EQ(testing::run_command({kCloseWindow.string(), TITLE}).status, 0);
    EXPECT_EQ(program.wait(), 0) << program.err();
  }

  testing::TempDir root_;
  fs::path prefix_ = root_ / "prefix";
  fs::path home_ = root_ / "home";
  std::optional<std::string> window_;
};

TEST_F(InstalledLauncherTest, AWalletMadeFromTheMenuInOneFolderUnlocksFromTheMenuInAnother) {
  EXPECT_EQ(exec_line(prefix_ / "share/applications/io.amberlocker.AmberLocker.desktop"),
            (prefix_ / "lib/amberlocker/amberlocker-launcher").string());
  const testing::XvfbDisplay display;
  const std::string password = "correct horse 42";
  const fs::path vault_folder = home_ / ".local/share/amberlocker";
  fs::create_directories(root_ / "first");
  fs::create_directories(root_ / "second");

  {
    SCOPED_TRACE("the first start: a wallet is created");
    std::unique_ptr<ChildProcess> program = start(root_ / "first");
    ASSERT_TRUE(window_);
    ASSERT_TRUE(screen_shows([](const testing::Capture& c) { return c.count(green) > 2000; }))
        << "the lock screen does not show";
    ASSERT_NO_FATAL_FAILURE(testing::create_wallet_from_the_keyboard(*window_, password));
    std::optional<std::string> dialog;
    ASSERT_TRUE(eventually([&] { return (dialog = testing::find_window(DIALOG_TITLE)).has_value(); }))
        << "the seed does not show";
    ASSERT_EQ(xdotool({"windowfocus", "--sync", *dialog}), 0);
    ASSERT_EQ(xdotool({"key", "--clearmodifiers", "Return"}), 0);
    ASSERT_TRUE(eventually([&] { return !testing::find_window(DIALOG_TITLE); }));
    close(*program);
  }
  // The vault is in the menu's folder, which only the user can open, and nowhere else.
  EXPECT_EQ(mode_of(vault_folder), 0700u);
  EXPECT_EQ(mode_of(vault_folder / "vault.dat"), 0600u);
  EXPECT_EQ(testing::names_in(root_ / "first"), std::vector<std::string>{});

  {
    SCOPED_TRACE("the second start, in another folder: the wallet unlocks");
    std::unique_ptr<ChildProcess> program = start(root_ / "second");
    ASSERT_TRUE(window_);
    ASSERT_TRUE(screen_shows([](const testing::Capture& c) { return c.count(green) > 2000; }))
        << "the lock screen does not show";
    ASSERT_EQ(xdotool({"windowfocus", "--sync", *window_}), 0);
    // The password field has the focus as the window opens.
    ASSERT_EQ(xdotool({"type", "--clearmodifiers", password}), 0);
    ASSERT_EQ(xdotool({"key", "--clearmodifiers", "Tab", "Return"}), 0);
    // The lock screen gives way to the dashboard only on a successful unlock; a missing vault
    // would show "Invalid password" in a message instead.
    EXPECT_TRUE(screen_shows([](const testing::Capture& c) { return c.count(green) == 0 && c.count(accent) > 2000; }))
        << "the dashboard does not show" << (testing::find_window(DIALOG_TITLE) ? " (a message shows)" : "");
    close(*program);
  }
  EXPECT_EQ(testing::names_in(root_ / "second"), std::vector<std::string>{});
  testing::WorkingDirectory cwd(vault_folder);
  Wallet wallet;
  EXPECT_TRUE(wallet.unlock(password));
}

}  // namespace
}  // namespace amberlocker
