#include "tests/support/accessibility_bus.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "tests/support/x_window.h"

namespace amberlocker::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* LAUNCHER = "/usr/libexec/at-spi-bus-launcher";

bool bus_has_owner(const std::string& name) {
  const CommandResult answer =
      run_command({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                   "org.freedesktop.DBus.NameHasOwner", "string:" + name});
  return answer.status == 0 && answer.out.find("boolean true") != std::string::npos;
}

}  // namespace

AccessibilityBus::AccessibilityBus() {
  ChildOptions session;
  session.argv = {"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"};
  session_ = std::make_unique<ChildProcess>(session);
  if (!session_->wait_for_output("\n", 30s)) {
    throw std::runtime_error("the session bus did not start: " + session_->err());
  }
  const std::string address = session_->out().substr(0, session_->out().find('\n'));
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

  ChildOptions launcher;
  launcher.argv = {LAUNCHER, "--launch-immediately"};
  launcher_ = std::make_unique<ChildProcess>(launcher);
  // The launcher takes its name on the session bus once the accessibility bus runs. The limit only
  // keeps a broken machine from hanging the test.
  const auto end = std::chrono::steady_clock::now() + 30s;
  while (!bus_has_owner("org.a11y.Bus")) {
    if (!launcher_->running() || std::chrono::steady_clock::now() > end) {
      throw std::runtime_error(std::string("the accessibility bus did not start: ") + launcher_->err());
    }
    std::this_thread::sleep_for(50ms);
  }
  // The toolkit's bridge to the bus, as a desktop session switches it on.
  unsetenv("NO_AT_BRIDGE");
  setenv("GTK_MODULES", "gail:atk-bridge", 1);
}

AccessibilityBus::~AccessibilityBus() {
  launcher_.reset();
  session_.reset();
}

// Kept until the process ends, like the display (see XvfbEnvironment).
static XvfbDisplay* kept_display = nullptr;
static AccessibilityBus* kept_bus = nullptr;

void AccessibleDisplayEnvironment::SetUp() {
  try {
    kept_display = new XvfbDisplay;
    kept_bus = new AccessibilityBus;
  } catch (const std::exception& error) {
    FAIL() << error.what();
  }
}

std::string accessible_tree(const std::string& title, const std::function<void()>& idle) {
  const CommandResult result =
      run_command({"/usr/bin/python3", AMBER_ACCESSIBLE_TREE_SCRIPT, std::to_string(getpid()), title}, idle);
  if (result.status != 0) throw std::runtime_error("accessible_tree.py failed: " + result.err);
  return result.out;
}

}  // namespace amberlocker::testing
