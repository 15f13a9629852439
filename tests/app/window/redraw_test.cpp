// The window draws all of itself again once a message of the page closes, with the accessibility
// bus running as on every GNOME desktop: in the real window under a private Xvfb display, the
// message closed with the real keyboard (xdotool). While the message shows, the window's drawing is
// painted over from outside, as a window whose drawing was lost shows it (tests/support/
// paint_window.c); once the message has closed, the window shows again exactly what it showed
// before the message, not only the part that the dialog had covered.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/accessibility_bus.h"
#include "tests/support/page_message.h"
#include "tests/support/test_window.h"
#include "tests/support/x_window.h"

namespace amberlocker {
namespace {

using namespace std::chrono_literals;

const auto* const desktop = ::testing::AddGlobalTestEnvironment(new testing::AccessibleDisplayEnvironment);

constexpr const char* TITLE = "AmberLocker v1.0.0";
const std::string PAINT_WINDOW = AMBER_PAINT_WINDOW;

// A page with something to see everywhere, and no field whose caret would blink.
constexpr const char* PAGE = R"HTML(<!DOCTYPE html>
<html><body style="margin: 0; height: 100vh; background: linear-gradient(135deg, #0f0c29, #302b63, #24243e);
  color: #fff; font: 24px sans-serif">
<h1 style="margin: 0; padding: 40px; text-align: center">AmberLocker</h1>
<div style="margin: 40px; height: 300px; border-radius: 20px; background: linear-gradient(90deg, #00f2fe, #4facfe)"></div>
<p style="text-align: center">Sent 1.5 BTC</p></body></html>)HTML";

constexpr unsigned LOST = 0xff00ff;  // what the window shows where its drawing was lost

std::size_t count_if(const testing::WindowPixels& shot, const std::function<bool(unsigned)>& wanted) {
  std::size_t n = 0;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) n += wanted(shot.at(x, y)) ? 1 : 0;
  }
  return n;
}

std::size_t count_of(const testing::WindowPixels& shot, unsigned rgb) {
  return count_if(shot, [rgb](unsigned pixel) { return pixel == rgb; });
}

// The accent gradient of the page's large block, some hundred thousand pixels of it.
bool accent(unsigned rgb) { return (rgb >> 16) < 0x60 && ((rgb >> 8) & 0xff) > 0xa0 && (rgb & 0xff) > 0xf0; }
constexpr std::size_t BLOCK_PIXELS = 100000;

class RedrawTest : public ::testing::Test {
 protected:
  RedrawTest() : plugin_(testing::load_test_plugin()) {
    window_ = std::make_unique<testing::TestWindow>(plugin_, testing::window_settings(TITLE, PAGE),
                                                    std::vector<Operation>{cue_.operation()});
    window_->wait_loaded();
  }

  void idle() { window_->iterate(10ms); }

  // Waits until the window shows the page, the same from one capture to the next: the page has
  // drawn all it has to draw.
  testing::WindowPixels settled() {
    testing::WindowPixels last = window_->capture();
    testing::WindowPixels now;
    EXPECT_TRUE(window_->wait_until([&] {
      now = window_->capture();
      const bool same = now.rgb == last.rgb;
      last = now;
      return same && count_if(now, accent) >= BLOCK_PIXELS;
    }));
    return now;
  }

  WindowPlugin plugin_;
  testing::MessageCue cue_;
  std::unique_ptr<testing::TestWindow> window_;
};

TEST_F(RedrawTest, TheWholeWindowIsDrawnAgainWhenAMessageClosesWithTheAccessibilityBusRunning) {
  const testing::WindowPixels before = settled();
  const std::optional<std::string> main = testing::find_window(TITLE, [this] { idle(); });
  ASSERT_TRUE(main);

  cue_.show(*window_, "Sent 1.5 BTC");
  ASSERT_TRUE(testing::find_window(testing::DIALOG_TITLE, [this] { idle(); }));
  // The window may still draw itself once for the message's opening (its state changes as the
  // message takes the keyboard): it is painted over again until the paint stays.
  bool painted = true;
  ASSERT_TRUE(window_->wait_until(
      [&] {
        painted = testing::run_command({PAINT_WINDOW, *main, "ff00ff"}, [this] { idle(); }).status == 0;
        return !painted ||
               count_of(window_->capture(), LOST) > static_cast<std::size_t>(before.width * before.height / 2);
      },
      20s))
      << "the window was not painted over";
  ASSERT_TRUE(painted) << "paint-window failed";

  // The message closed with Space, as a user closes it.
  ASSERT_TRUE(testing::dialog_with_the_keyboard(*window_)) << "the keyboard is not in the message";
  ASSERT_EQ(testing::run_command({"xdotool", "key", "--clearmodifiers", "space"}, [this] { idle(); }).status, 0);
  ASSERT_TRUE(window_->wait_until([&] { return !window_->dialog().facts.showing; })) << "the message stays";

  // The limit only keeps a window that is never drawn again from hanging the test.
  testing::WindowPixels after;
  EXPECT_TRUE(window_->wait_until([&] { return (after = window_->capture()).rgb == before.rgb; }, 30s))
      << count_of(after, LOST) << " pixels of the window are still not drawn again";
}

}  // namespace
}  // namespace amberlocker
