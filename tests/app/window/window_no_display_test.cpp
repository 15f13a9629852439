// Without a display the window cannot be created: the host says so, and the process goes on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/test_window.h"

namespace amberlocker {
namespace {

using ::testing::HasSubstr;

TEST(WindowWithoutDisplay, RunAnswersTheFailureInsteadOfEndingTheProcess) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  const WindowPlugin plugin = testing::load_test_plugin();
  const WindowSettings settings = testing::window_settings("AmberLocker v1.0.0", "<p>x</p>");
  const std::vector<Operation> operations = {
      answered_at_once("echo", 1, [](const auto&) { return std::string("{}"); })};
  const auto failure = run_window(plugin, settings, operations);
  ASSERT_TRUE(failure.has_value());
  EXPECT_THAT(*failure, HasSubstr("cannot open display"));
}

}  // namespace
}  // namespace amberlocker
