#pragma once
// A private X display for one test process: starts its own Xvfb on a display number of its own
// (spread by process id; the next one when it is taken), with the socket file that the web view's
// sandbox needs, so that tests can run side by side, and points DISPLAY at it.
#include <gtest/gtest.h>

#include <sys/types.h>
#include <string>

namespace amberlocker::testing {

class XvfbDisplay {
 public:
  XvfbDisplay();  // throws std::runtime_error when Xvfb cannot be started
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;
  ~XvfbDisplay();

  const std::string& name() const { return name_; }  // e.g. ":12"

 private:
  pid_t server_ = -1;
  std::string name_;
};

// Starts an XvfbDisplay before the first test of the binary; it stops when the process ends. Register
// it in a test file with
//   const auto* const xvfb = ::testing::AddGlobalTestEnvironment(new amberlocker::testing::XvfbEnvironment);
class XvfbEnvironment : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;

 private:
  XvfbDisplay* display_ = nullptr;
};

}  // namespace amberlocker::testing
