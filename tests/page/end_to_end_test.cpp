// The built program as a user runs it, on a private X display: started in an empty folder, worked
// from the keyboard to create a wallet, the seed copied with the message dialog's Copy button
// (Alt+C) and the message closed with Return, and the window closed.
// What the test knows of the window it reads from the screen, as the user does.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/shell/banner.h"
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
using testing::Capture;
using testing::ChildOptions;
using testing::ChildProcess;
using testing::eventually;
using testing::Rgb;
using testing::xdotool;
using namespace std::chrono_literals;

const std::string kProgram = AMBER_PROGRAM;
const std::string kCloseWindow = AMBER_CLOSE_WINDOW;
const std::string kTitle = "AmberLocker v1.0.0";
const std::string kDialogTitle = "AmberLocker";

// The accent gradient of the heading and the primary buttons starts at #00f2fe: the Unlock button
// alone paints many thousand such pixels. Below the heading, the create screen has no accent colour
// at all, while the dashboard has its large balance and the copy button in it. The message dialog
// is a window of its own, whose seed text paints several hundred white pixels.
bool accent(Rgb p) { return p.r < 80 && p.g > 200 && p.b > 200; }
bool light(Rgb p) { return p.r >= 235 && p.g >= 235 && p.b >= 235; }
constexpr std::size_t BUTTON_PIXELS = 8000;
constexpr std::size_t TEXT_PIXELS = 300;
constexpr int BELOW_HEADING = 120;

// The timers that the shipped window library arms, as the timer shim (tests/support/timer_shim.c)
// saw them: interval in ms for each callback offset.
std::vector<std::pair<unsigned, std::string>> armed_timers(const fs::path& trace) {
  std::vector<std::pair<unsigned, std::string>> timers;
  std::ifstream in(trace);
  unsigned interval = 0;
  std::string callback;
  while (in >> interval >> callback) timers.emplace_back(interval, callback);
  return timers;
}

// The offset of the function `name` in `library`, in hexadecimal as the timer shim writes it.
std::string offset_of(const fs::path& library, const std::string& name) {
  const testing::CommandResult symbols = testing::run_command({AMBER_NM, "--demangle", library.string()});
  std::istringstream lines(symbols.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(" " + name + "(") == std::string::npos) continue;
    const std::string value = line.substr(0, line.find(' '));
    return value.substr(std::min(value.find_first_not_of('0'), value.size() - 1));
  }
  return "";
}

TEST(EndToEndTest, AUserCreatesAWalletFromTheKeyboardAndClosesTheWindow) {
  testing::XvfbDisplay display;
  testing::TempDir dir;
  testing::TempDir traces;
  ChildOptions options;
  options.argv = {kProgram};
  options.cwd = dir.path();
  // The timers that the shipped window library arms are seen from outside it.
  const fs::path timers = traces / "timers";
  options.env = {{"LD_PRELOAD", AMBER_TIMER_SHIM},
                 {"AMBER_TIMER_TRACE", timers.string()},
                 {"AMBER_TIMER_OBJECT", "libamberlocker-window.so"}};
  if (const char* asan = std::getenv("ASAN_OPTIONS")) {
    options.env.emplace_back("ASAN_OPTIONS", std::string(asan) + ":verify_asan_link_order=0");
  } else {
    options.env.emplace_back("ASAN_OPTIONS", "verify_asan_link_order=0");
  }
  ChildProcess program(options);

  std::optional<std::string> window;
  const bool shown_or_ended = eventually([&] { return (window = testing::find_window(kTitle)) || !program.running(); });
  if (!shown_or_ended) {
    // What the program said and which windows the display has, for the failure's message.
    const testing::CommandResult windows = testing::run_command({"xdotool", "search", "--name", "."});
    program.send_signal(SIGTERM);
    program.wait(std::chrono::seconds(10));
    FAIL() << "no window within the limit; the display's windows: '" << windows.out
           << "'; the program said: " << program.out() << program.err();
  }
  ASSERT_TRUE(window) << program.out() << program.err();
  const auto screen = [&](const std::function<bool(const Capture&)>& shows) {
    return eventually([&] {
      const std::optional<Capture> shot = testing::capture_window(*window);
      return shot && shows(*shot);
    });
  };
  ASSERT_TRUE(screen([](const Capture& c) { return c.count(accent) >= BUTTON_PIXELS; }))
      << "the lock screen does not show";

  const std::string password = "correct horse 42";
  ASSERT_NO_FATAL_FAILURE(testing::create_wallet_from_the_keyboard(*window, password));

  // The seed message opens in a dialog of the program once the wallet is stored, with the dashboard
  // behind it; the keyboard is in the dialog, where Return closes it.
  // The window is read once, as soon as the message shows: the page draws nothing while its
  // message is open, so what shows then is what it drew before the message. A dashboard that is
  // drawn only once the message has closed does not count.
  std::optional<std::string> dialog;
  ASSERT_TRUE(eventually([&] { return (dialog = testing::find_window(kDialogTitle)).has_value(); }, 60s, 0ms))
      << "no message shows; vault file " << (fs::exists(dir / "vault.dat") ? "written" : "missing");
  const std::optional<Capture> at_opening = testing::capture_window(*window);
  ASSERT_TRUE(at_opening);
  EXPECT_GE(at_opening->count(accent, BELOW_HEADING), BUTTON_PIXELS)
      << "the message shows over the create screen, not over the dashboard";
  EXPECT_TRUE(fs::exists(dir / "vault.dat"));
  const std::optional<Capture> message = testing::capture_window(*dialog);
  ASSERT_TRUE(message);
  EXPECT_GE(message->count(light), TEXT_PIXELS) << "the dialog shows no text";
  EXPECT_TRUE(eventually([&] {
    return testing::run_command({"xdotool", "getwindowfocus"}).out == *dialog + "\n";
  })) << "the keyboard is not in the dialog";
  // The seed goes on the clipboard for 30 s: the lifetime that the shipped library arms for it.
  const std::string expiry = offset_of(fs::path(kProgram).parent_path() / "libamberlocker-window.so",
                                       "amberlocker::gtk::SecretClipboard::on_expired");
  ASSERT_FALSE(expiry.empty()) << "the clipboard's expiry is not in the library's symbol table";
  ASSERT_EQ(xdotool({"key", "--clearmodifiers", "alt+c"}), 0);
  std::vector<unsigned> lifetimes;
  EXPECT_TRUE(eventually([&] {
    lifetimes.clear();
    for (const auto& [interval, callback] : armed_timers(timers)) {
      if (callback == expiry) lifetimes.push_back(interval);
    }
    return !lifetimes.empty();
  })) << "Copy armed no expiry";
  EXPECT_EQ(lifetimes, std::vector<unsigned>{30000});
  ASSERT_EQ(xdotool({"key", "--clearmodifiers", "Return"}), 0);
  EXPECT_TRUE(eventually([&] { return !testing::find_window(kDialogTitle); })) << "the message stays open";
  EXPECT_TRUE(screen([](const Capture& c) { return c.count(accent, BELOW_HEADING) >= BUTTON_PIXELS; }));

  EXPECT_EQ(testing::run_command({kCloseWindow, kTitle}).status, 0);
  EXPECT_EQ(program.wait(), 0) << program.err();

  // The console shows the banner and the two status lines, nothing else: no seed, no password.
  std::vector<std::string> expected;
  for (const std::string& line : banner_lines("1.0.0")) expected.push_back(line);
  expected.push_back("[*] Starting AmberLocker GUI...");
  expected.push_back("[*] Open http://127.0.0.1:7755 in browser");
  EXPECT_EQ(testing::lines_of(program.out()), expected);
  ASSERT_FALSE(program.out().empty());
  EXPECT_EQ(program.out().back(), '\n');

  const fs::path vault = dir / "vault.dat";
  EXPECT_EQ(testing::read_file(vault).size(), 416u);
  struct stat st {};
  ASSERT_EQ(::stat(vault.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  testing::WorkingDirectory cwd(dir.path());
  Wallet wallet;
  EXPECT_TRUE(wallet.unlock(password)) << "the vault opens with the password typed";
  EXPECT_EQ(wallet.get_address().rfind("0x", 0), 0u);
}

}  // namespace
}  // namespace amberlocker
