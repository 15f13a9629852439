#pragma once
// The program's page over its real operations, with its own wallet in its own folder and its
// messages in the window's own dialog, worked from the keyboard alone (xdotool) as a user works it:
// the fixture of the keyboard and accessibility tests.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "app/shell/console.h"
#include "app/shell/operations.h"
#include "bridge/api.h"
#include "bridge/mining.h"
#include "tests/page/page_driver.h"
#include "tests/support/page_message.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_window.h"
#include "vault/wallet.h"

namespace amberlocker::testing {

class KeyboardPageTest : public ::testing::Test {
 protected:
  KeyboardPageTest() { reset_mining(); }
  ~KeyboardPageTest() override { reset_mining(); }

  void idle() { page.window().iterate(std::chrono::milliseconds(10)); }

  // The window takes the keyboard, as a desktop hands it to a window that opens.
  void keyboard_in_window() {
    const std::optional<std::string> id = find_window(PAGE_WINDOW_TITLE, [this] { idle(); });
    ASSERT_TRUE(id);
    ASSERT_EQ(xdotool({"windowfocus", "--sync", *id}, [this] { idle(); }), 0);
  }

  void type(const std::string& text) {
    ASSERT_EQ(xdotool({"type", "--clearmodifiers", "--delay", "20", text}, [this] { idle(); }), 0);
  }

  // The page's message shows in the window's dialog, which has the keyboard.
  void message_has_the_keyboard() {
    ASSERT_TRUE(page.window().await_dialog()) << "no message shows";
    ASSERT_TRUE(dialog_with_the_keyboard(page.window())) << "the keyboard is not in the message";
  }

  TempDir dir;
  WorkingDirectory cwd{dir.path()};
  Wallet wallet;
  Api api{wallet, print_line};
  PageDriver page{api_operations(api), Messages::shown};
};

}  // namespace amberlocker::testing
