// Zooming the program's page in the real window under a private Xvfb display, with the real keys
// and the wheel (xdotool): Ctrl and plus, equal or the keypad's plus zoom in, Ctrl and minus or the
// keypad's minus zoom out, Ctrl and 0 goes back, Ctrl and the wheel zoom, from 50 % to 300 %; at
// 200 % the page still fits the window's width and scrolls to every control.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "page/html.h"
#include "tests/support/test_window.h"
#include "tests/support/x_window.h"
#include "tests/support/xvfb_display.h"

namespace amberlocker {
namespace {

using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

const auto* const xvfb = ::testing::AddGlobalTestEnvironment(new testing::XvfbEnvironment);

constexpr const char* TITLE = "AmberLocker v1.0.0";

class ZoomTest : public ::testing::Test {
 protected:
  ZoomTest() : plugin_(testing::load_test_plugin()) {
    window_ = std::make_unique<testing::TestWindow>(plugin_, testing::window_settings(TITLE, make_html("1.0.0")),
                                                    std::vector<Operation>{});
    window_->wait_loaded();
    id_ = testing::find_window(TITLE, [this] { idle(); }).value_or("");
    EXPECT_FALSE(id_.empty());
    EXPECT_EQ(xdotool({"windowfocus", "--sync", id_}), 0);
  }

  void idle() { window_->iterate(10ms); }

  int xdotool(const std::vector<std::string>& args) {
    return testing::xdotool(args, [this] { idle(); });
  }

  // The width of the page's viewport in CSS pixels: the window's 700 pixels over the zoom level.
  int css_width() { return json::parse(window_->evaluate("return window.innerWidth;")).get<int>(); }

  // The zoom level that the page's viewport shows.
  double level() { return std::round(700.0 / css_width() * 100.0) / 100.0; }

  double after_key(const std::string& key) { return after_keys({key}); }

  // Presses `keys` in turn and answers the level once the page shows it changed. The limit only
  // keeps a broken window from hanging the test.
  double after_keys(const std::vector<std::string>& keys) {
    const int before = css_width();
    std::vector<std::string> args{"key", "--clearmodifiers"};
    args.insert(args.end(), keys.begin(), keys.end());
    EXPECT_EQ(xdotool(args), 0);
    EXPECT_TRUE(window_->wait_until([&] { return css_width() != before; }, 10s)) << "the zoom stays";
    return level();
  }

  double after_wheel(int button) {
    const int before = css_width();
    // The pointer over the page (no --sync: after the first time it is already there, and a move
    // to where it is never ends), then a notch of the wheel with Ctrl held.
    EXPECT_EQ(xdotool({"mousemove", "--window", id_, "350", "400", "keydown", "ctrl", "click", std::to_string(button),
                       "keyup", "ctrl"}),
              0);
    EXPECT_TRUE(window_->wait_until([&] { return css_width() != before; }, 10s)) << "the zoom stays";
    return level();
  }

  WindowPlugin plugin_;
  std::unique_ptr<testing::TestWindow> window_;
  std::string id_;
};

TEST_F(ZoomTest, EachKeyZoomsAStepAndCtrlZeroGoesBack) {
  ASSERT_EQ(level(), 1.0);
  for (const char* in : {"ctrl+plus", "ctrl+equal", "ctrl+KP_Add"}) {
    SCOPED_TRACE(in);
    EXPECT_GT(after_key(in), 1.0);
    EXPECT_EQ(after_key("ctrl+0"), 1.0);
  }
  for (const char* out : {"ctrl+minus", "ctrl+KP_Subtract"}) {
    SCOPED_TRACE(out);
    EXPECT_LT(after_key(out), 1.0);
    EXPECT_EQ(after_key("ctrl+0"), 1.0);
  }
  // Ctrl with the wheel: a notch up zooms in, a notch down zooms out.
  EXPECT_GT(after_wheel(4), 1.0);
  EXPECT_EQ(after_wheel(5), 1.0);
  EXPECT_LT(after_wheel(5), 1.0);
  EXPECT_EQ(after_key("ctrl+0"), 1.0);
}

TEST_F(ZoomTest, StepsGoFromHalfToThreeTimesAndStopThere) {
  std::vector<double> in;
  in.reserve(7);
  for (int i = 0; i < 7; ++i) in.push_back(after_key("ctrl+plus"));
  EXPECT_EQ(in, (std::vector<double>{1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0}));
  // Past the end nothing changes: two more steps in, then one out, lands one step below the end.
  EXPECT_EQ(after_keys({"ctrl+plus", "ctrl+plus", "ctrl+minus"}), 2.5);
  EXPECT_EQ(after_key("ctrl+0"), 1.0);
  std::vector<double> out;
  out.reserve(4);
  for (int i = 0; i < 4; ++i) out.push_back(after_key("ctrl+minus"));
  EXPECT_EQ(out, (std::vector<double>{0.9, 0.8, 0.67, 0.5}));
  EXPECT_EQ(after_keys({"ctrl+minus", "ctrl+minus", "ctrl+plus"}), 0.67);
}

TEST_F(ZoomTest, AtTwoHundredPercentThePageFitsTheWidthAndScrollsToEveryControl) {
  while (level() < 2.0) after_key("ctrl+plus");
  ASSERT_EQ(level(), 2.0);
  // The buttons' sizes change with the zoom in a transition of their own (their style's
  // "transition: all"); the page is read, and the keyboard used, once they have their last sizes.
  EXPECT_TRUE(window_->wait_until([&] {
    return json::parse(window_->evaluate(
               "return document.getAnimations().filter((a) => a instanceof CSSTransition).length;")) == 0;
  })) << "the page's transitions do not end";
  // Nothing sticks out sideways; the lock screen is taller than the window and scrolls.
  const json layout = json::parse(window_->evaluate(R"JS(
    const root = document.documentElement;
    const controls = [...document.querySelectorAll("input, button")].filter((e) => e.getClientRects().length);
    return { wide: root.scrollWidth, view: innerWidth, tall: root.scrollHeight, high: innerHeight,
             outside: controls.filter((e) => e.getBoundingClientRect().right > innerWidth).length };)JS"));
  EXPECT_LE(layout["wide"], layout["view"]) << layout.dump();
  EXPECT_EQ(layout["outside"], 0) << layout.dump();
  EXPECT_GT(layout["tall"], layout["high"]) << layout.dump();
  // The keyboard reaches the last button, and the page scrolls it into view (in a frame of its own,
  // which may come after the focus has moved).
  ASSERT_EQ(xdotool({"key", "--clearmodifiers", "Tab", "Tab"}), 0);
  const auto seen = [&] {
    return json::parse(window_->evaluate(R"JS(
      const box = document.activeElement.getBoundingClientRect();
      return { focused: document.activeElement.textContent, top: box.top, bottom: box.bottom,
               high: innerHeight, scrolled: scrollY };)JS"));
  };
  json last;
  window_->wait_until([&] {
    last = seen();
    return last["focused"] == "Create New Wallet" && last["scrolled"].get<double>() > 0.0 &&
           last["top"].get<double>() >= 0.0 && last["bottom"].get<double>() <= last["high"].get<double>();
  });
  EXPECT_EQ(last["focused"], "Create New Wallet") << last.dump();
  EXPECT_GE(last["top"].get<double>(), 0.0) << last.dump();
  EXPECT_LE(last["bottom"].get<double>(), last["high"].get<double>()) << last.dump();
  EXPECT_GT(last["scrolled"].get<double>(), 0.0) << last.dump();
}

}  // namespace
}  // namespace amberlocker
