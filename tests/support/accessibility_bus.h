#pragma once
// The accessibility bus as a desktop runs it (GNOME runs it always), for one test process: a private
// Xvfb display, a session bus of its own and the accessibility bus launcher on it, with the toolkit's
// bridge to that bus switched on. Assistive technologies (here: tests/support/accessible_tree.py)
// then see the windows that the process opens, as a screen reader does.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/xvfb_display.h"

namespace amberlocker::testing {

class AccessibilityBus {
 public:
  AccessibilityBus();  // throws std::runtime_error when the buses cannot be started
  AccessibilityBus(const AccessibilityBus&) = delete;
  AccessibilityBus& operator=(const AccessibilityBus&) = delete;
  ~AccessibilityBus();

 private:
  std::unique_ptr<ChildProcess> session_;
  std::unique_ptr<ChildProcess> launcher_;
};

// An Xvfb display and the accessibility bus before the first test of the binary, until the process
// ends. Register it instead of XvfbEnvironment with
//   ::testing::AddGlobalTestEnvironment(new amberlocker::testing::AccessibleDisplayEnvironment);
class AccessibleDisplayEnvironment : public ::testing::Environment {
 public:
  void SetUp() override;
};

// Runs tests/support/accessible_tree.py against the window titled `title` of this process; answers
// what it printed (JSON), or throws with what it said on failure. `idle` runs while it runs, so
// that the process's GUI loop answers its questions.
std::string accessible_tree(const std::string& title, const std::function<void()>& idle);

}  // namespace amberlocker::testing
