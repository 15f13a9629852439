// The program with a display: the window opens after the status lines, nothing listens on the
// fallback port meanwhile, closing the window ends the run with 0, a termination request with 143.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/loopback.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_window.h"
#include "tests/support/xvfb_display.h"

namespace amberlocker {
namespace {

using testing::ChildOptions;
using testing::ChildProcess;
using testing::TempDir;

const std::string kProgram = AMBER_PROGRAM;
const std::string kCloseWindow = AMBER_CLOSE_WINDOW;
const std::string kTitle = "AmberLocker v1.0.0";

// Looks once, without waiting; wait_for_window() repeats the call.
bool window_is_shown() { return testing::find_window(kTitle).has_value(); }

// Waits until the program's window is on screen (or the program has ended).
bool wait_for_window(ChildProcess& program) {
  // 600 looks with 100 ms between them give the window about 60 seconds. The window is looked for
  // before the program is asked whether it still runs, so a program that has ended stops the wait
  // at once and does not use up the limit.
  for (int i = 0; i < 600; ++i) {
    if (window_is_shown()) return true;
    if (!program.running()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

class ProgramWindowTest : public ::testing::Test {
 protected:
  // Declared before the folder, so the display is up first and goes away last. The program is a
  // local of the test body and is gone before either of them.
  testing::XvfbDisplay display;
  TempDir dir;

  ChildOptions program_options() const {
    ChildOptions options;
    options.argv = {kProgram};
    options.cwd = dir.path();
    return options;
  }
};

TEST_F(ProgramWindowTest, ClosingTheWindowEndsTheRunWithZeroAndNothingMore) {
  ChildProcess program(program_options());
  ASSERT_TRUE(program.wait_for_output("[*] Open http://127.0.0.1:7755 in browser\n")) << program.err();
  ASSERT_TRUE(wait_for_window(program)) << program.out() << program.err();
  // Taken while the window is open. Comparing with it after the end shows that closing the window
  // printed nothing more.
  const std::string printed = program.out();
  EXPECT_FALSE(testing::listens_on_loopback(7755)) << "the window is open, so nothing serves";

  // This status is the helper's own. The program's end is waited for separately on the next line.
  EXPECT_EQ(testing::run_command({kCloseWindow, kTitle}).status, 0);
  EXPECT_EQ(program.wait(), 0) << program.err();
  EXPECT_EQ(program.out(), printed);
  EXPECT_FALSE(std::filesystem::exists(dir / "vault.dat"));
}

TEST_F(ProgramWindowTest, ATerminationRequestWhileTheWindowIsOpenEndsWith143AndNoFallback) {
  ChildProcess program(program_options());
  ASSERT_TRUE(wait_for_window(program)) << program.out() << program.err();
  EXPECT_FALSE(testing::listens_on_loopback(7755)) << "the window is open, so nothing serves";
  program.send_signal(SIGTERM);
  EXPECT_EQ(program.wait(), 128 + SIGTERM);
  EXPECT_EQ(program.out().find("Falling back"), std::string::npos) << program.out();
}

}  // namespace
}  // namespace amberlocker
