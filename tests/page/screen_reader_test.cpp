// The program's page as a blind user hears it: the real window under a private Xvfb display with
// the accessibility bus and Orca, the desktop's screen reader, running on it (its speech in a log,
// tests/support/screen_reader.h), worked from the keyboard alone (xdotool). Orca hears of the new
// focus and of each message as they happen, names the control that has the focus once a message
// has closed, never the view around the page, and says the mining state with the mining buttons.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/page/keyboard_page.h"
#include "tests/page/page_driver.h"
#include "tests/support/screen_reader.h"
#include "tests/support/x_window.h"

namespace amberlocker {
namespace {

using namespace std::chrono_literals;

const auto* const desktop = ::testing::AddGlobalTestEnvironment(new testing::ScreenReaderEnvironment);

constexpr const char* PASSWORD = "correct horse 42";
// What Orca says of an object that has no states: the view around the page, had it the focus.
constexpr const char* GRAYED = "grayed";

class ScreenReaderTest : public testing::KeyboardPageTest {
 protected:
  testing::ScreenReader& reader = testing::screen_reader();

  void keys(const std::vector<std::string>& names) {
    reader.wait_until_quiet([this] { idle(); });
    std::vector<std::string> argv{"xdotool", "key", "--clearmodifiers", "--delay", "80"};
    argv.insert(argv.end(), names.begin(), names.end());
    ASSERT_EQ(testing::run_command(argv, [this] { idle(); }).status, 0);
  }

  // The index of the first utterance from `from` on that holds `text`; fails the test when Orca
  // does not say it.
  std::size_t hears(const std::string& text, std::size_t from) {
    const std::size_t at = reader.wait_for(text, from, [this] { idle(); });
    const std::vector<testing::Utterance> said = reader.said();
    EXPECT_LT(at, said.size()) << "Orca did not say '" << text << "'; it said:\n" << testing::transcript(said, from);
    return at;
  }

  // Presses `key`; answers from which utterance on Orca says what it brings.
  std::size_t press(const std::string& key) {
    const std::size_t from = reader.mark();
    pressed_at_ = testing::clock_seconds();
    keys({key});
    return from;
  }

  // When the last press() pressed its key, by Orca's clock.
  double pressed_at_ = 0;

  // Nothing that Orca said from `from` on, once it has dealt with all that happened, is the empty
  // view's "grayed.".
  void expect_never_grayed(std::size_t from) {
    reader.wait_until_quiet([this] { idle(); });
    const std::vector<testing::Utterance> said = reader.said();
    for (std::size_t i = from; i < said.size(); ++i) {
      EXPECT_TRUE(said[i].text.find(GRAYED) == std::string::npos) << "Orca said:\n" << testing::transcript(said, from);
    }
  }
};

// Create Wallet: the dashboard takes the focus, Orca says where it went, and then it reads the seed's
// message; the message's Copy says that it copied; closing the message names the control that
// has the focus again. The delays from the key to what Orca says, by its own clock, are printed.
TEST_F(ScreenReaderTest, TheSeedIsReadRightAfterTheNewFocusAndClosingItNamesTheFocus) {
  keyboard_in_window();
  std::size_t at = reader.mark();
  keys({"Tab", "Tab"});
  hears("Create New Wallet push button.", at);
  // (Orca does not always name a text field that takes the focus from a script: it can take the
  // caret's arrival in the field for the focus and ignore the focus itself. The page is asked.)
  press("space");
  ASSERT_TRUE(page.wait_until([&] {
    return page.screens() == testing::CREATE_ONLY && page.eval("return document.activeElement.id;") == "createPass";
  }));
  type(PASSWORD);
  keys({"Tab"});
  type(PASSWORD);
  at = reader.mark();
  keys({"Tab"});
  hears("Create Wallet push button.", at);

  const std::size_t pressed = press("space");
  const std::size_t seed = hears("Wallet created! Save your seed: ", pressed);
  const std::size_t focus = hears("Wallet page tab.", pressed);
  const std::vector<testing::Utterance> said = reader.said();
  ASSERT_LT(seed, said.size());
  ASSERT_LT(focus, said.size());
  EXPECT_LT(focus, seed) << "the new focus is not said before the message:\n" << testing::transcript(said, pressed);
  EXPECT_NE(said.at(seed - 1).text.find("alert Information."), std::string::npos) << testing::transcript(said, pressed);
  std::printf("[ measured ] Create Wallet to 'Wallet page tab.': %.2f s; to the seed's message: %.2f s\n",
              said[focus].at - pressed_at_, said[seed].at - pressed_at_);
  RecordProperty("seconds_to_focus", std::to_string(said[focus].at - pressed_at_));
  RecordProperty("seconds_to_seed", std::to_string(said[seed].at - pressed_at_));

  // Alt+C copies the seed; the focus stays on OK, and Orca reads the dialog's note.
  hears("OK push button.", seed);
  at = reader.mark();
  keys({"alt+c"});
  hears("Copied. The clipboard is cleared after 30 seconds.", at);

  // Return closes the message: the window is named, then the control that has the focus.
  at = press("Return");
  hears("Wallet page tab.", at);
  expect_never_grayed(at);
}

// A message from the lock screen, and Tab round the dashboard's controls: Orca names the control
// that has the focus once a message has closed, and Tab past the last control reaches the first,
// never the view around the page ("grayed."). The lock screen's message reports a failure, and is
// announced as an error. (The dashboard is reached without its fields, which Orca does not always
// name; see above.)
TEST_F(ScreenReaderTest, AfterAMessageAndRoundTheControlsOrcaNamesEachControlAndNeverTheView) {
  keyboard_in_window();
  std::size_t at = reader.mark();
  keys({"Tab"});
  hears("Unlock push button.", at);
  at = press("space");
  const std::size_t message = hears("Enter password.", at);
  ASSERT_LT(message, reader.said().size());
  EXPECT_EQ(reader.said().at(message - 1).text, "alert Error.") << testing::transcript(reader.said(), at);
  hears("OK push button.", message);
  const std::size_t closed = press("Return");
  hears("Unlock push button.", closed);

  page.click("Create New Wallet");
  page.fill("createPass", PASSWORD);
  page.fill("createPass2", PASSWORD);
  page.click("Create Wallet");
  ASSERT_NO_FATAL_FAILURE(message_has_the_keyboard());
  at = press("Return");
  hears("Wallet page tab.", at);
  for (const char* next : {"Send page tab.", "Mining page tab.", "Copy Address push button.", "Wallet page tab."}) {
    at = press("Tab");
    hears(next, at);
  }
  at = press("shift+Tab");
  hears("Copy Address push button.", at);
  expect_never_grayed(closed);
}

// Start and Stop: each mining button, which takes the focus as the state changes, is said with the
// state; the statistics are read with the stop button, and Where Am I (KP_Enter) reads them as they
// are now.
TEST_F(ScreenReaderTest, EachMiningStateIsSaidWithTheFocusedButtonAndTheStatisticsOnRequest) {
  page.click("Create New Wallet");
  page.fill("createPass", PASSWORD);
  page.fill("createPass2", PASSWORD);
  page.click("Create Wallet");
  ASSERT_NO_FATAL_FAILURE(message_has_the_keyboard());
  std::size_t at = reader.mark();
  keys({"Return"});
  hears("Wallet page tab.", at);
  keyboard_in_window();
  at = reader.mark();
  keys({"Tab", "Tab"});
  hears("Mining page tab.", at);
  keys({"space"});
  ASSERT_TRUE(page.wait_until([&] { return page.tabs()["visible"] == nlohmann::ordered_json{"tab-mining"}; }));

  at = press("Tab");
  const std::size_t start = hears("Start Mining push button.", at);
  hears("Idle.", start);

  at = press("space");
  const std::size_t stop = hears("Stop Mining push button.", at);
  hears("Mining Active", stop);
  // The first poll's statistics are on the page; Where Am I reads them.
  ASSERT_TRUE(page.wait_until([&] { return page.mining()["rate"] == "1500000"; }));
  at = reader.mark();
  keys({"KP_Enter"});
  const std::size_t where = reader.wait_for("Stop Mining push button", at, [this] { idle(); });
  ASSERT_LT(where, reader.said().size()) << testing::transcript(reader.said(), at);
  EXPECT_NE(reader.said()[where].text.find("Hashrate: 1500000 H/s"), std::string::npos)
      << testing::transcript(reader.said(), at);

  at = press("space");
  const std::size_t started = hears("Start Mining push button.", at);
  hears("Stopped.", started);
}

}  // namespace
}  // namespace amberlocker
