// The long word of a message (the seed, an address) in the window's own dialog: set in a monospace
// font, copied alone with the dialog's Copy button, and what the dialog copies marked as a secret
// for clipboard managers and emptied from the clipboard and the primary selection after its
// lifetime and when the window closes; what is merely selected in it is on the primary selection on
// the same terms, and leaves it when the dialog closes. The dialog says that it copied. In the
// real window under a private Xvfb display, worked with the real keyboard (xdotool) and read back
// as another program reads it (xclip).
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/page_message.h"
#include "tests/support/test_window.h"
#include "tests/support/x_window.h"
#include "tests/support/xvfb_display.h"

namespace amberlocker {
namespace {

using namespace std::chrono_literals;

const auto* const xvfb = ::testing::AddGlobalTestEnvironment(new testing::XvfbEnvironment);

// A seed as the program writes them (Base64 of 64 bytes), full of the characters that look alike
// in a proportional font: l, I, 1, O and 0.
const std::string SEED =
    "lI1O0lI1O0q0Zr8Kx1V+3mTn5bYw9PcLd2Ue7RaHs4Jf6Gk0Bi8Nv1Oz3Qp5Mx7Wt9Ey2Cu4Dl6Fj8Hg0Ia1Kb3Lc5Q==";
const std::string SEED_MESSAGE = "Wallet created! Save your seed: " + SEED;
const std::string ADDRESS = "0x52908400098527886e0f7030069857d2e4169ee7";

// The lifetime of a copy while a test looks at it: longer than any test takes.
constexpr auto LONG_LIFETIME = 10min;

class SeedCopyTest : public ::testing::Test {
 protected:
  SeedCopyTest() : plugin_(testing::load_test_plugin()) {
    window_ = std::make_unique<testing::TestWindow>(
        plugin_, testing::window_settings("AmberLocker v1.0.0", testing::MESSAGE_PAGE),
        std::vector<Operation>{cue_.operation()});
    window_->wait_loaded();
    window_->set_copy_lifetime(LONG_LIFETIME);
  }

  void idle() {
    if (window_) window_->iterate(10ms);
  }

  void show(const std::string& text) { cue_.show(*window_, text); }

  void focus_dialog() {
    ASSERT_TRUE(testing::dialog_with_the_keyboard(*window_, 30s)) << "the keyboard is not in the dialog";
  }

  void key(const std::string& keys) {
    ASSERT_EQ(testing::run_command({"xdotool", "key", "--clearmodifiers", keys}, [this] { idle(); }).status, 0);
  }

  // What another program reads from a selection ("clipboard" or "primary") as `target`. An owner
  // that does not answer (a process whose GUI loop no longer runs) counts as a failure to read
  // after 10 s.
  testing::CommandResult read(const std::string& selection, const std::string& target = "UTF8_STRING") {
    return testing::run_command({"timeout", "10", "xclip", "-o", "-selection", selection, "-t", target},
                                [this] { idle(); });
  }
  bool holds(const std::string& selection, const std::string& text) {
    const testing::CommandResult got = read(selection);
    return got.status == 0 && got.out == text;
  }
  // Nothing is there: xclip says that the selection offers no text (status 1).
  bool empty(const std::string& selection) {
    const testing::CommandResult got = read(selection);
    return got.status == 1 && got.out.empty();
  }

  // The selection offers the text and the password managers' hint that it is a secret.
  void expect_marked_secret(const std::string& selection) {
    const std::string targets = read(selection, "TARGETS").out;
    EXPECT_NE(targets.find("UTF8_STRING\n"), std::string::npos) << targets;
    EXPECT_NE(targets.find("x-kde-passwordManagerHint\n"), std::string::npos) << targets;
    EXPECT_EQ(read(selection, "x-kde-passwordManagerHint").out, "secret");
  }

  WindowPlugin plugin_;
  testing::MessageCue cue_;
  std::unique_ptr<testing::TestWindow> window_;
};

struct WordCase {
  const char* name;
  std::string message;
  std::string word;  // the long word, empty when the message has none
};
void PrintTo(const WordCase& c, std::ostream* out) { *out << c.name; }

class LongWordTest : public SeedCopyTest, public ::testing::WithParamInterface<WordCase> {};

TEST_P(LongWordTest, IsSetInMonospaceAndGivesTheDialogACopyButton) {
  const WordCase& c = GetParam();
  show(c.message);
  const testing::PageDialogView dialog = window_->dialog();
  ASSERT_EQ(dialog.text, c.message);
  if (c.word.empty()) {
    EXPECT_FALSE(dialog.facts.copy_button);
    EXPECT_EQ(dialog.facts.word_bytes, 0u);
    return;
  }
  EXPECT_TRUE(dialog.facts.copy_button);
  ASSERT_EQ(dialog.facts.word_bytes, c.word.size());
  EXPECT_EQ(c.message.substr(dialog.facts.word_start, dialog.facts.word_bytes), c.word);
  // Drawn in the font that tells 0 from O and 1, l and I apart, which the sentence around the
  // word does not use.
  EXPECT_TRUE(dialog.facts.word_monospace);
  EXPECT_STREQ(dialog.facts.word_font, "DejaVu Sans Mono");
  EXPECT_FALSE(dialog.facts.word_shares_font) << "the words around the long one are in monospace too";
  // Still all of it shows, wrapped where it must.
  EXPECT_EQ(dialog.facts.laid_out_bytes, c.message.size());
  EXPECT_FALSE(dialog.facts.ellipsized);
  EXPECT_TRUE(dialog.facts.text_inside);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, LongWordTest,
    ::testing::Values(WordCase{"Seed", SEED_MESSAGE, SEED},
                      WordCase{"AddressBetweenWords", "Mining to " + ADDRESS + " started", ADDRESS},
                      WordCase{"ThirtyTwoCharacters", "id " + std::string(32, 'x') + " end", std::string(32, 'x')},
                      WordCase{"ThirtyOneCharactersIsNoLongWord", "id " + std::string(31, 'x') + " end", ""},
                      WordCase{"ShortMessage", "Address copied!", ""}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(SeedCopyTest, AltCCopiesTheSeedAloneMarkedSecretAndItLeavesBothSelectionsWhenItsTimeIsUp) {
  show(SEED_MESSAGE);
  ASSERT_FALSE(holds("clipboard", SEED));
  focus_dialog();
  key("alt+c");
  EXPECT_TRUE(window_->wait_until([&] { return std::string(window_->dialog().facts.copy_caption) == "Copied"; }, 30s))
      << "the button says " << window_->dialog().facts.copy_caption;
  std::string pasted;
  EXPECT_TRUE(window_->wait_until([&] { return (pasted = read("clipboard").out) == SEED; }, 30s))
      << "the clipboard holds '" << pasted << "'";
  EXPECT_TRUE(holds("primary", SEED));
  expect_marked_secret("clipboard");
  expect_marked_secret("primary");
  EXPECT_TRUE(window_->dialog().facts.showing) << "copying closed the dialog";
  // The dialog says so: "Copied" on the button for a moment, and a note of the clipboard's time.
  EXPECT_STREQ(window_->dialog().facts.note, "Copied. The clipboard is cleared after 600 seconds.");
  EXPECT_TRUE(window_->wait_until([&] { return std::string(window_->dialog().facts.copy_caption) == "_Copy"; }, 30s))
      << "the button still says " << window_->dialog().facts.copy_caption;

  window_->set_copy_lifetime(200ms);
  EXPECT_TRUE(window_->wait_until([&] { return empty("clipboard") && empty("primary"); }, 30s))
      << "the seed stays on the clipboard";
  EXPECT_TRUE(window_->dialog().facts.showing);
  key("Return");
  EXPECT_TRUE(window_->wait_until([&] { return !window_->dialog().facts.showing; }, 30s)) << "Return does not close";
}

TEST_F(SeedCopyTest, CtrlACtrlCCopiesTheWholeTextMarkedSecretAndItLeavesWhenItsTimeIsUp) {
  show(SEED_MESSAGE);
  focus_dialog();
  key("ctrl+a");
  key("ctrl+c");
  EXPECT_TRUE(window_->wait_until([&] { return holds("clipboard", SEED_MESSAGE); }, 30s));
  expect_marked_secret("clipboard");
  window_->set_copy_lifetime(200ms);
  EXPECT_TRUE(window_->wait_until([&] { return empty("clipboard") && empty("primary"); }, 30s))
      << "the text stays on the clipboard";
}

// Once another program has put something of its own on the clipboard, the end of the copy's
// lifetime leaves it alone.
TEST_F(SeedCopyTest, WhatAnotherProgramCopiedSinceStays) {
  show(SEED_MESSAGE);
  focus_dialog();
  key("alt+c");
  ASSERT_TRUE(window_->wait_until([&] { return holds("clipboard", SEED); }, 30s));
  // xclip keeps serving its text from the background once this command has ended.
  ASSERT_EQ(
      testing::run_command({"sh", "-c", "printf 'something else' | xclip -i -selection clipboard >/dev/null 2>&1"},
                           [this] { idle(); })
          .status,
      0);
  ASSERT_TRUE(window_->wait_until([&] { return holds("clipboard", "something else"); }, 30s));
  window_->set_copy_lifetime(200ms);
  // The primary selection still held the seed: its emptying shows that the lifetime is up.
  EXPECT_TRUE(window_->wait_until([&] { return empty("primary"); }, 30s));
  EXPECT_TRUE(holds("clipboard", "something else"));
}

TEST_F(SeedCopyTest, ClosingTheWindowEmptiesBothSelections) {
  show(SEED_MESSAGE);
  focus_dialog();
  key("alt+c");
  ASSERT_TRUE(window_->wait_until([&] { return holds("clipboard", SEED) && holds("primary", SEED); }, 30s));
  window_.reset();
  // No GUI loop runs here any more: had the process kept the selections, xclip would wait for it.
  EXPECT_TRUE(empty("clipboard"));
  EXPECT_TRUE(empty("primary"));
}

// Selecting the text puts it in the primary selection, as selecting any text does, but marked
// secret as a copy is; it leaves that selection when its time is up, or when the dialog closes.
struct SelectionCase {
  const char* name;
  bool closes;  // the dialog closes, rather than the selection's time running out
};
void PrintTo(const SelectionCase& c, std::ostream* out) { *out << c.name; }

class SelectionTest : public SeedCopyTest, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(SelectionTest, IsMarkedSecretAndLeavesThePrimarySelection) {
  show(SEED_MESSAGE);
  focus_dialog();
  key("ctrl+a");
  ASSERT_TRUE(window_->wait_until([&] { return holds("primary", SEED_MESSAGE); }, 30s));
  expect_marked_secret("primary");
  // The selection's time counts from its last change: selecting part of the text, with the
  // keyboard, offers that part, still marked.
  key("shift+Left");
  const std::string part = SEED_MESSAGE.substr(0, SEED_MESSAGE.size() - 1);
  ASSERT_TRUE(window_->wait_until([&] { return holds("primary", part); }, 30s));
  expect_marked_secret("primary");
  EXPECT_FALSE(holds("clipboard", part) || holds("clipboard", SEED_MESSAGE)) << "selecting copied";
  if (GetParam().closes) {
    key("Escape");
    ASSERT_TRUE(window_->wait_until([&] { return !window_->dialog().facts.showing; }, 30s));
  } else {
    window_->set_copy_lifetime(200ms);
  }
  EXPECT_TRUE(window_->wait_until([&] { return empty("primary"); }, 30s)) << "the selection stays";
  if (!GetParam().closes) {
    EXPECT_TRUE(window_->dialog().facts.showing);
  }
}

INSTANTIATE_TEST_SUITE_P(Ends, SelectionTest,
                         ::testing::Values(SelectionCase{"WhenItsTimeIsUp", false},
                                           SelectionCase{"WhenTheDialogCloses", true}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace amberlocker
