// The program's page worked with the keyboard alone in the real window under a private Xvfb display
// (xdotool): Tab and Shift+Tab go round the controls of every screen and tab, in both directions,
// without end and without a stop outside them, and after each action the focus is on what the user
// needs next.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/page/keyboard_page.h"
#include "tests/page/page_driver.h"
#include "tests/support/test_window.h"
#include "tests/support/x_window.h"
#include "tests/support/xvfb_display.h"

namespace amberlocker {
namespace {

using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

const auto* const xvfb = ::testing::AddGlobalTestEnvironment(new testing::XvfbEnvironment);

constexpr const char* PASSWORD = "correct horse 42";

using Names = std::vector<std::string>;

class KeyboardTest : public testing::KeyboardPageTest {
 protected:
  // What has the page's focus, by the name a reader gives it and " tab" after a tab's ("" for
  // none).
  std::string focused() {
    return page
        .eval(R"JS(
          const e = document.activeElement;
          if (!e || e === document.body || !document.hasFocus()) return "";
          const name = e.getAttribute("aria-label") || e.textContent.trim() || e.id;
          return e.getAttribute("role") === "tab" ? name + " tab" : name;)JS")
        .get<std::string>();
  }

  ::testing::AssertionResult focus_reaches(const std::string& name) {
    std::string last;
    if (page.wait_until([&] { return (last = focused()) == name; }, 60s)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the focus is on '" << last << "', not on '" << name << "'";
  }

  void key(const std::string& name) {
    ASSERT_EQ(testing::run_command({"xdotool", "key", "--clearmodifiers", name}, [this] { idle(); }).status, 0);
  }

  // Where the focus goes with each press of `with`, `presses` times. Each press moves the focus to
  // a control; a press that moves nothing is waited for until the limit, which only keeps a broken
  // page from hanging the test.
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

  // Tab from `from` goes through the rest of `cycle` (the screen's controls in their order), from
  // the last straight on to the first, and round to `from` again; Shift+Tab goes the same way back.
  void expect_cycle(const Names& cycle, const std::string& from) {
    ASSERT_TRUE(focus_reaches(from));
    const auto at = static_cast<std::size_t>(std::find(cycle.begin(), cycle.end(), from) - cycle.begin());
    ASSERT_LT(at, cycle.size());
    Names forward, backward;
    for (std::size_t i = 1; i <= cycle.size(); ++i) {
      forward.push_back(cycle[(at + i) % cycle.size()]);
      backward.push_back(cycle[(at + cycle.size() - i) % cycle.size()]);
    }
    EXPECT_EQ(walk("Tab", forward.size()), forward) << "Tab from " << from;
    EXPECT_EQ(walk("shift+Tab", backward.size()), backward) << "Shift+Tab from " << from;
  }
};

const Names LOCK = {"Password", "Unlock", "Create New Wallet"};
const Names CREATE = {"Set Password (min 8 chars)", "Confirm Password", "Create Wallet"};
const Names WALLET = {"Wallet tab", "Send tab", "Mining tab", "Copy Address"};
const Names SEND = {"Wallet tab", "Send tab", "Mining tab", "Coin", "To Address", "Amount", "Send"};
const Names MINING_IDLE = {"Wallet tab", "Send tab", "Mining tab", "Start Mining"};
const Names MINING_RUNNING = {"Wallet tab", "Send tab", "Mining tab", "Stop Mining"};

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
  ASSERT_TRUE(focus_reaches("Wallet tab"));
  EXPECT_EQ(page.tabs(), testing::WALLET_TAB);
  expect_cycle(WALLET, "Wallet tab");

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
  ASSERT_TRUE(focus_reaches("Mining tab"));
  key("space");
  ASSERT_TRUE(page.wait_until([&] { return page.tabs()["visible"] == json{"tab-mining"}; }));
  expect_cycle(MINING_IDLE, "Mining tab");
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

// The focus ring: white, around the control that has the keyboard's focus, and at least 3 : 1
// against the page around it. Buttons draw it as an outline 2 px away (3 px wide), fields and the
// selector as a 3 px ring right outside their border.
class FocusRingTest : public KeyboardTest {
 protected:
  struct Ring {
    bool around = false;  // white on all four sides of the control
    double contrast = 0;  // of that white against the page just outside the ring, the lowest side
    std::string where;
  };

  static double luminance(unsigned rgb) {
    const auto channel = [](unsigned c) {
      const double v = c / 255.0;
      return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel((rgb >> 16) & 0xff) + 0.7152 * channel((rgb >> 8) & 0xff) + 0.0722 * channel(rgb & 0xff);
  }

  static bool white(unsigned rgb) {
    return ((rgb >> 16) & 0xff) > 240 && ((rgb >> 8) & 0xff) > 240 && (rgb & 0xff) > 240;
  }

  // Looks at the middle of each side of the focused control: `ring` pixels out from its box (where
  // the ring is), and `beyond` pixels out (the page around the ring).
  Ring ring_of_focus(int ring, int beyond) {
    page.eval("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));");
    const json box = page.eval(R"JS(
      const r = document.activeElement.getBoundingClientRect();
      return [Math.round(r.left), Math.round(r.top), Math.round(r.right) - 1, Math.round(r.bottom) - 1];)JS");
    const int left = box[0], top = box[1], right = box[2], bottom = box[3];
    const int mx = (left + right) / 2, my = (top + bottom) / 2;
    testing::WindowPixels shot;
    page.wait_until(
        [&] {
          shot = page.window().capture();
          return white(shot.at(left - ring, my));
        },
        10s);
    const std::pair<int, int> on_ring[] = {
        {left - ring, my}, {right + ring, my}, {mx, top - ring}, {mx, bottom + ring}};
    const std::pair<int, int> outside[] = {{left - beyond, my}, {right + beyond, my}};
    Ring seen;
    seen.around = true;
    for (const auto& [x, y] : on_ring) seen.around = seen.around && white(shot.at(x, y));
    seen.contrast = 100;
    for (const auto& [x, y] : outside) {
      seen.contrast = std::min(seen.contrast, (1.0 + 0.05) / (luminance(shot.at(x, y)) + 0.05));
    }
    seen.where = box.dump();
    return seen;
  }

  void expect_ring(const std::string& name, bool field) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(focus_reaches(name));
    const Ring seen = field ? ring_of_focus(2, 6) : ring_of_focus(4, 8);
    EXPECT_TRUE(seen.around) << "no white ring around " << seen.where;
    EXPECT_GE(seen.contrast, 3.0) << seen.where;
  }
};

TEST_F(FocusRingTest, EveryControlShowsAWhiteRingWithTheFocus) {
  keyboard_in_window();
  expect_ring("Password", true);
  key("Tab");
  expect_ring("Unlock", false);
  key("Tab");
  expect_ring("Create New Wallet", false);
  key("space");
  expect_ring("Set Password (min 8 chars)", true);
  key("Tab");
  expect_ring("Confirm Password", true);
  key("Tab");
  expect_ring("Create Wallet", false);

  // The dashboard's tabs and the send form, the selector among them.
  key("shift+Tab");
  key("shift+Tab");
  type(PASSWORD);
  key("Tab");
  type(PASSWORD);
  key("Tab");
  key("space");
  message_has_the_keyboard();
  key("Return");
  expect_ring("Wallet tab", false);
  key("Tab");
  expect_ring("Send tab", false);
  key("space");
  ASSERT_TRUE(page.wait_until([&] { return page.tabs()["visible"] == json{"tab-send"}; }));
  for (const char* control : {"Mining tab", "Coin", "To Address", "Amount", "Send"}) {
    key("Tab");
    expect_ring(control, std::string(control) != "Mining tab" && std::string(control) != "Send");
  }
  // From the last control straight on to the first, and back, the ring with them.
  key("Tab");
  expect_ring("Wallet tab", false);
  key("shift+Tab");
  expect_ring("Send", false);
}

}  // namespace
}  // namespace amberlocker
