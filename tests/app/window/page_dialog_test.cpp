// The page's messages (alert()) in the window's own dialog, in the real window under a private
// Xvfb display, worked with the real keyboard (xdotool) and read back from the clipboard (xclip):
// all of a long text shows, wrapped, at the window's sizes; the keys close or copy it as in any
// dialog; the page's alert() returns at once, and its messages show one after the other; a
// message that reports a failure shows as an error.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/page_message.h"
#include "tests/support/test_window.h"
#include "tests/support/x_window.h"
#include "tests/support/xvfb_display.h"

namespace amberlocker {
namespace {

using namespace std::chrono_literals;

const auto* const xvfb = ::testing::AddGlobalTestEnvironment(new testing::XvfbEnvironment);

// Seeds as the program writes them (Base64 of 64 bytes): one whose 86 characters hold no "/", the
// only place where the web view's own dialog broke a line, and one with many.
const std::string SEED_WITHOUT_SLASH =
    "q0Zr8Kx1V+3mTn5bYw9PcLd2Ue7RaHs4Jf6Gk0Bi8Nv1Oz3Qp5Mx7Wt9Ey2Cu4Dl6Fj8Hg0Ia1Kb3Lc5Md7Ne9Of2Pg4Q==";
const std::string SEED_WITH_SLASHES =
    "a/b+c/d0/e1/f2/g3/h4+i5/j6/k7/l8/m9/n0/o1/p2/q3/r4/s5/t6/u7/v8/w9/x0/y1/z2/A3/B4/C5/D6/E7/F==";

struct MessageCase {
  const char* name;
  std::string text;
  int window_width;  // the window's width while the message shows
};
void PrintTo(const MessageCase& c, std::ostream* out) { *out << c.name; }

class PageDialogTest : public ::testing::Test {
 protected:
  PageDialogTest() : plugin_(testing::load_test_plugin()) {
    std::vector<Operation> operations = {
        cue_.operation(), answered_at_once("after_alert", 1, [this](const std::vector<std::string>& args) {
          after_alert_.push_back(args[0]);
          return std::string("{}");
        })};
    WindowSettings settings = testing::window_settings("AmberLocker v1.0.0", testing::MESSAGE_PAGE);
    window_ = std::make_unique<testing::TestWindow>(plugin_, std::move(settings), std::move(operations));
    window_->wait_loaded();
  }

  void idle() { window_->iterate(10ms); }

  // The page shows `text` in a message and, once alert() has returned, tells the host so.
  void show(const std::string& text) { cue_.show(*window_, text, "amberlocker.after_alert('returned');"); }

  // The page sends `texts` as messages one after the other, at once.
  void send(const std::vector<std::string>& texts) {
    std::string script;
    for (const std::string& text : texts) script += "alert(" + nlohmann::json(text).dump() + ");\n";
    window_->evaluate(script);
  }

  // The keyboard is in the dialog: the dialog takes it when it shows, here without a window
  // manager that would hand it over.
  void focused_dialog() {
    EXPECT_TRUE(testing::dialog_with_the_keyboard(*window_, 30s)) << "the keyboard is not in the dialog";
  }

  int xdotool(const std::vector<std::string>& args) {
    return testing::xdotool(args, [this] { idle(); });
  }

  std::string clipboard() {
    return testing::run_command({"xclip", "-o", "-selection", "clipboard"}, [this] { idle(); }).out;
  }

  void expect_closed() {
    EXPECT_TRUE(window_->wait_until([&] { return !window_->dialog().facts.showing; }, 30s)) << "the dialog stays";
  }

  // The page went on past its alert() while the message showed.
  void expect_page_on() {
    EXPECT_TRUE(window_->wait_until([&] { return !after_alert_.empty(); }, 30s)) << "alert() does not return";
    EXPECT_EQ(after_alert_, std::vector<std::string>{"returned"});
  }

  WindowPlugin plugin_;
  testing::MessageCue cue_;
  std::vector<std::string> after_alert_;
  std::unique_ptr<testing::TestWindow> window_;
};

class MessageTextTest : public PageDialogTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(MessageTextTest, ShowsAllOfItsTextWrappedInAModalDialogOfTheProgram) {
  const MessageCase& c = GetParam();
  if (c.window_width != 700) {
    const std::optional<std::string> main = testing::find_window("AmberLocker v1.0.0", [this] { idle(); });
    ASSERT_TRUE(main);
    ASSERT_EQ(xdotool({"windowsize", "--sync", *main, std::to_string(c.window_width), "800"}), 0);
    ASSERT_TRUE(window_->wait_until([&] { return window_->facts().width == c.window_width; }, 30s));
  }
  show(c.text);
  const testing::PageDialogView dialog = window_->dialog();
  EXPECT_EQ(dialog.title, "AmberLocker");
  EXPECT_EQ(dialog.text, c.text);
  EXPECT_TRUE(dialog.facts.showing);
  EXPECT_TRUE(dialog.facts.modal);
  EXPECT_TRUE(dialog.facts.selectable);
  EXPECT_TRUE(dialog.facts.wraps_anywhere);
  // Every character of the text is in one of the lines, none is replaced by an ellipsis, no
  // hyphen is added where a line breaks, and the lines lie within the label, the label within the
  // dialog and the dialog within the screen.
  EXPECT_EQ(dialog.facts.text_bytes, c.text.size());
  EXPECT_EQ(dialog.facts.laid_out_bytes, c.text.size());
  EXPECT_FALSE(dialog.facts.ellipsized);
  EXPECT_FALSE(dialog.facts.hyphenates) << "a break within the seed shows a hyphen that is not in it";
  EXPECT_TRUE(dialog.facts.text_inside);
  EXPECT_TRUE(dialog.facts.on_screen) << dialog.facts.x << "," << dialog.facts.y << " " << dialog.facts.width << "x"
                                      << dialog.facts.height;
  if (c.text.size() > 80) {
    EXPECT_GE(dialog.facts.lines, 2) << "a long text is wrapped";
  }
  EXPECT_FALSE(dialog.facts.error);

  focused_dialog();
  ASSERT_EQ(xdotool({"key", "--clearmodifiers", "Return"}), 0);
  expect_closed();
}

INSTANTIATE_TEST_SUITE_P(
    Messages, MessageTextTest,
    ::testing::Values(MessageCase{"SeedWithoutSlash", "Wallet created! Save your seed: " + SEED_WITHOUT_SLASH, 700},
                      MessageCase{"SeedWithSlashes", "Wallet created! Save your seed: " + SEED_WITH_SLASHES, 700},
                      MessageCase{"SeedWithoutSlashInANarrowWindow",
                                  "Wallet created! Save your seed: " + SEED_WITHOUT_SLASH, 120},
                      MessageCase{"ShortMessage", "Address copied!", 700}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(PageDialogTest, CtrlACtrlCCopiesTheWholeTextAndEscapeCloses) {
  const std::string text = "Wallet created! Save your seed: " + SEED_WITHOUT_SLASH;
  show(text);
  ASSERT_NE(clipboard(), text);
  focused_dialog();
  ASSERT_EQ(xdotool({"key", "--clearmodifiers", "ctrl+a"}), 0);
  ASSERT_EQ(xdotool({"key", "--clearmodifiers", "ctrl+c"}), 0);
  std::string pasted;
  EXPECT_TRUE(window_->wait_until([&] { return (pasted = clipboard()) == text; }, 30s))
      << "the clipboard holds '" << pasted << "'";
  EXPECT_TRUE(window_->dialog().facts.showing) << "copying closed the dialog";
  ASSERT_EQ(xdotool({"key", "--clearmodifiers", "Escape"}), 0);
  expect_closed();
}

// The page's process never waits on a message (a screen reader asks it where the focus went while
// the message shows). Messages sent meanwhile wait for the one showing, and then show one after
// the other in their order, each in a dialog of its own.
TEST_F(PageDialogTest, ThePageGoesOnAtOnceAndItsMessagesShowOneAfterTheOther) {
  show("Address copied!");
  expect_page_on();
  EXPECT_TRUE(window_->dialog().facts.showing);
  EXPECT_EQ(window_->evaluate("return 'the page answers';"), R"("the page answers")");
  send({"Sent 1 ETH", "Invalid password"});
  EXPECT_EQ(window_->dialog().text, "Address copied!");
  for (const char* next : {"Sent 1 ETH", "Invalid password"}) {
    focused_dialog();
    ASSERT_EQ(xdotool({"key", "--clearmodifiers", "Return"}), 0);
    ASSERT_TRUE(window_->wait_until([&] { return window_->dialog().text == next; }, 30s)) << next << " does not show";
  }
  EXPECT_EQ(window_->dialog().facts.shown, 3u);
  focused_dialog();
  ASSERT_EQ(xdotool({"key", "--clearmodifiers", "Escape"}), 0);
  expect_closed();
  window_->iterate(300ms);
  EXPECT_FALSE(window_->dialog().facts.showing) << "a message showed twice";
}

// What the page says of a failure shows as an error (a screen reader says "Error" before it, not
// "Information"); every other message is information. The page sends them all at once.
TEST_F(PageDialogTest, AMessageThatReportsAFailureShowsAsAnError) {
  const std::vector<std::pair<std::string, bool>> messages = {
      {"Enter password", true},
      {"Invalid password", true},
      {"vault.dat was changed after it was sealed and was not opened. Restore it from a backup.", true},
      {"Password must be 8+ chars", true},
      {"Passwords do not match", true},
      {"A wallet already exists here. Unlock it instead.", true},
      {"Could not create the wallet: cannot write vault.dat", true},
      {"Fill all fields", true},
      {"Amount must be a number above 0", true},
      {"Failed: Insufficient funds", true},
      {"Address copied!", false},
      {"Wallet created! Save your seed: " + SEED_WITHOUT_SLASH, false},
      {"Sent 1.5 ETH", false},
      {"Sent 1 Failed: ETH", false},
  };
  std::vector<std::string> texts;
  texts.reserve(messages.size());
  for (const auto& message : messages) texts.push_back(message.first);
  send(texts);
  for (const auto& message : messages) {
    const std::string& text = message.first;
    ASSERT_TRUE(window_->wait_until([&] { return window_->dialog().text == text; }, 30s)) << text << " does not show";
    EXPECT_EQ(window_->dialog().facts.error, message.second ? 1 : 0) << text;
    focused_dialog();
    ASSERT_EQ(xdotool({"key", "--clearmodifiers", "Return"}), 0);
  }
  expect_closed();
}

TEST_F(PageDialogTest, ClosingTheWindowWithAMessageOpenClosesTheDialogToo) {
  show("Address copied!");
  ASSERT_TRUE(testing::find_window("AmberLocker", [this] { idle(); }));
  window_.reset();
  EXPECT_EQ(testing::find_window("AmberLocker"), std::nullopt) << "the dialog outlived its window";
}

}  // namespace
}  // namespace amberlocker
