// The program's page worked with the keyboard alone in the real window under a private Xvfb display
// (xdotool): Tab and Shift+Tab go round every screen and tab, in both directions and without end,
// and after each action the focus is on what the user needs next.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/shell/console.h"
#include "app/shell/operations.h"
#include "bridge/api.h"
#include "bridge/mining.h"
#include "tests/page/page_driver.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_window.h"
#include "tests/support/xvfb_display.h"
#include "vault/wallet.h"

namespace amberlocker {
namespace {

using json = nlohmann::ordered_json;
using testing::PageDriver;
using namespace std::chrono_literals;

const auto* const xvfb = ::testing::AddGlobalTestEnvironment(new testing::XvfbEnvironment);

constexpr const char* PASSWORD = "correct horse 42";

using Names = std::vector<std::string>;

class KeyboardTest : public ::testing::Test {
 protected:
  KeyboardTest() { reset_mining(); }
  ~KeyboardTest() override { reset_mining(); }

  void idle() { page.window().iterate(10ms); }

  // What has the page's focus, by the name a reader gives it ("" for none).
  std::string focused() {
    return page
        .eval(R"JS(
          const e = document.activeElement;
          if (!e || e === document.body || !document.hasFocus()) return "";
          return e.getAttribute("aria-label") || e.textContent.trim() || e.id;)JS")
        .get<std::string>();
  }

  ::testing::AssertionResult focus_reaches(const std::string& name) {
    std::string last;
    if (page.wait_until([&] { return (last = focused()) == name; }, 60s)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the focus is on '" << last << "', not on '" << name << "'";
  }

  void keyboard_in_window() {
    const std::optional<std::string> id = testing::find_window(testing::PAGE_WINDOW_TITLE, [this] { idle(); });
    ASSERT_TRUE(id);
    ASSERT_EQ(testing::run_command({"xdotool", "windowfocus", "--sync", *id}, [this] { idle(); }).status, 0);
  }

  void key(const std::string& name) {
    ASSERT_EQ(testing::run_command({"xdotool", "key", "--clearmodifiers", name}, [this] { idle(); }).status, 0);
  }

  void type(const std::string& text) {
    ASSERT_EQ(testing::run_command({"xdotool", "type", "--clearmodifiers", "--delay", "20", text}, [this] { idle(); })
                  .status,
              0);
  }

  // Where the focus goes with each press of `with`, `presses` times. Each press moves the focus (to
  // a control, or between the last control and the first to the page itself); a press that moves
  // nothing is waited for until the limit, which only keeps a broken page from hanging the test.
  Names walk(const std::string& with, std::size_t presses) {
    Names seen;
    for (std::size_t i = 0; i < presses; ++i) {
      const std::string before = focused();
      key(with);
      std::string now;
      page.wait_until([&] { return (now = focused()) != before; }, 10s);
      seen.push_back(now);
    }
    return seen;
  }

  // Tab from `from` goes through the rest of `cycle` (the screen's controls in their order), to the
  // page between the last and the first, and round to `from` again; Shift+Tab goes the same way
  // back.
  void expect_cycle(const Names& cycle, const std::string& from) {
    ASSERT_TRUE(focus_reaches(from));
    const auto at = static_cast<std::size_t>(std::find(cycle.begin(), cycle.end(), from) - cycle.begin());
    ASSERT_LT(at, cycle.size());
    Names forward, backward;
    for (std::size_t i = 1; i <= cycle.size(); ++i) {
      const std::size_t next = (at + i) % cycle.size();
      if (next == 0) forward.push_back("");  // the page itself, between the last control and the first
      forward.push_back(cycle[next]);
      const std::size_t back = (at + cycle.size() - i) % cycle.size();
      if (back == cycle.size() - 1) backward.push_back("");
      backward.push_back(cycle[back]);
    }
    EXPECT_EQ(walk("Tab", forward.size()), forward) << "Tab from " << from;
    EXPECT_EQ(walk("shift+Tab", backward.size()), backward) << "Shift+Tab from " << from;
  }

  // The page's message shows in the window's dialog, which has the keyboard.
  void message_has_the_keyboard() {
    ASSERT_TRUE(page.window().await_dialog()) << "no message shows";
    ASSERT_TRUE(page.window().wait_until([&] {
      const auto id = testing::find_window("AmberLocker", [this] { idle(); });
      return id && testing::run_command({"xdotool", "getwindowfocus"}, [this] { idle(); }).out == *id + "\n";
    })) << "the keyboard is not in the message";
  }

  testing::TempDir dir;
  testing::WorkingDirectory cwd{dir.path()};
  Wallet wallet;
  Api api{wallet, print_line};
  PageDriver page{api_operations(api), testing::Messages::shown};
};

const Names LOCK = {"Password", "Unlock", "Create New Wallet"};
const Names CREATE = {"Set Password (min 8 chars)", "Confirm Password", "Create Wallet"};
const Names WALLET = {"Wallet", "Send tab", "Mining", "Copy Address"};
const Names SEND = {"Wallet", "Send tab", "Mining", "Coin", "To Address", "Amount", "Send"};
const Names MINING_IDLE = {"Wallet", "Send tab", "Mining", "Start Mining"};
const Names MINING_RUNNING = {"Wallet", "Send tab", "Mining", "Stop Mining"};

TEST_F(KeyboardTest, AUserCreatesSavesTheSeedSwitchesTabsSendsAndMinesWithTheKeyboardAloneAndTabGoesRoundEachScreen) {
  // The window opens with the focus in the unlock field.
  keyboard_in_window();
  expect_cycle(LOCK, "Password");

  // "Create New Wallet": the create screen's first field.
  walk("Tab", 2);
  ASSERT_TRUE(focus_reaches("Create New Wallet"));
  key("space");
  expect_cycle(CREATE, "Set Password (min 8 chars)");

  // "Create Wallet"; the seed's message closed with Return: the dashboard's selected tab.
  type(PASSWORD);
  key("Tab");
  type(PASSWORD);
  key("Tab");
  ASSERT_TRUE(focus_reaches("Create Wallet"));
  key("space");
  message_has_the_keyboard();
  key("Return");
  ASSERT_TRUE(focus_reaches("Wallet"));
  EXPECT_EQ(page.tabs(), testing::WALLET_TAB);
  expect_cycle(WALLET, "Wallet");

  // The send tab; the form filled and sent; the message closed with Space: back on "Send".
  key("Tab");
  ASSERT_TRUE(focus_reaches("Send tab"));
  key("space");
  ASSERT_TRUE(page.wait_until([&] { return page.tabs()["visible"] == json{"tab-send"}; }));
  expect_cycle(SEND, "Send tab");
  walk("Tab", 2);
  ASSERT_TRUE(focus_reaches("Coin"));
  key("Down");  // the next coin
  ASSERT_TRUE(page.wait_until([&] { return page.value("sendCoin") == "BTC"; }));
  key("Tab");
  type("0xabc");
  key("Tab");
  type("1.5");
  key("Tab");
  ASSERT_TRUE(focus_reaches("Send"));
  key("space");
  message_has_the_keyboard();
  EXPECT_EQ(page.window().dialog().text, "Sent 1.5 BTC");
  key("space");
  ASSERT_TRUE(focus_reaches("Send")) << "the focus is not where it was before the message";

  // The mining tab: Start, then Stop, each hands the focus to the button that takes its place, and
  // Tab goes round in every state.
  walk("shift+Tab", 4);
  ASSERT_TRUE(focus_reaches("Mining"));
  key("space");
  ASSERT_TRUE(page.wait_until([&] { return page.tabs()["visible"] == json{"tab-mining"}; }));
  expect_cycle(MINING_IDLE, "Mining");
  key("Tab");
  ASSERT_TRUE(focus_reaches("Start Mining"));
  key("space");
  ASSERT_TRUE(focus_reaches("Stop Mining"));
  EXPECT_EQ(page.mining()["state"], "Mining Active");
  expect_cycle(MINING_RUNNING, "Stop Mining");
  key("space");
  ASSERT_TRUE(focus_reaches("Start Mining"));
  EXPECT_EQ(page.mining()["state"], "Stopped");
  expect_cycle(MINING_IDLE, "Start Mining");
}

}  // namespace
}  // namespace amberlocker
