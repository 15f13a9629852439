#pragma once
// Creating a wallet with the keyboard alone in the program's window, as a user does, for the tests
// that run the built program: xdotool on the window of another process.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/x_window.h"

namespace amberlocker::testing {

// In the window `window` (its id), which shows the lock screen as it opens, with the focus in the
// password field: "Unlock", then "Create New Wallet", which hands the focus to the create screen's
// first field; `password` there and in the confirmation, and "Create Wallet".
inline void create_wallet_from_the_keyboard(const std::string& window, const std::string& password) {
  ASSERT_EQ(xdotool({"windowfocus", "--sync", window}), 0);
  ASSERT_EQ(xdotool({"key", "--clearmodifiers", "Tab", "Tab", "Return"}), 0);
  ASSERT_EQ(xdotool({"type", "--clearmodifiers", password}), 0);
  ASSERT_EQ(xdotool({"key", "--clearmodifiers", "Tab"}), 0);
  ASSERT_EQ(xdotool({"type", "--clearmodifiers", password}), 0);
  ASSERT_EQ(xdotool({"key", "--clearmodifiers", "Tab", "Return"}), 0);
}

}  // namespace amberlocker::testing
