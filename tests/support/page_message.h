#pragma once
// The page's messages (alert()) in the window's own dialog, for the tests that open a test window
// and work its dialog: the page shows a message on the host's cue, and the dialog is found on the
// display once the keyboard is in it.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/test_window.h"
#include "tests/support/x_window.h"

namespace amberlocker::testing {

// The title of the dialog's window.
inline constexpr const char* DIALOG_TITLE = "AmberLocker";

// A page of the program's colours with nothing on it but a line of text, for a window whose only
// business is its messages.
inline constexpr const char* MESSAGE_PAGE = R"HTML(<!DOCTYPE html>
<html><body style="background: #0f0c29; color: #fff"><p>a page that shows messages</p></body></html>)HTML";

// The page shows a message only once the host answers its cue, so that the evaluation that asks
// for it has ended before alert() holds the page. The cue must outlive the window whose
// operations include it.
class MessageCue {
 public:
  // The operation "cue" for the window: each call waits until show() answers it.
  Operation operation() {
    return {"cue", 0,
            [this](const Operation::Arguments&, PendingReply reply) { replies_.push_back(std::move(reply)); }};
  }

  // The page shows `text` in a message, and runs the script `after` once alert() has returned;
  // returns once the message shows.
  void show(TestWindow& window, const std::string& text, const std::string& after = "") {
    window.evaluate("amberlocker.cue().then(() => { alert(" + nlohmann::json(text).dump() + "); " + after + " });");
    ASSERT_TRUE(window.wait_until([&] { return !replies_.empty(); }));
    replies_.back().resolve("{}");
    replies_.clear();
    ASSERT_TRUE(window.await_dialog()) << "no message shows";
  }

 private:
  std::vector<PendingReply> replies_;
};

// The id of the dialog's window on the display, once the keyboard is in it (the dialog takes it as
// it shows, also where no window manager hands it over); nothing when that has not happened within
// `limit`, which only keeps a broken window from hanging the test.
inline std::optional<std::string> dialog_with_the_keyboard(TestWindow& window,
                                                           std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto idle = [&] { window.iterate(std::chrono::milliseconds(10)); };
  std::optional<std::string> id;
  const bool focused = window.wait_until(
      [&] {
        id = find_window(DIALOG_TITLE, idle);
        return id && run_command({"xdotool", "getwindowfocus"}, idle).out == *id + "\n";
      },
      limit);
  return focused ? id : std::nullopt;
}

}  // namespace amberlocker::testing
