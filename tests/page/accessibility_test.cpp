// The program's page as a screen reader finds it: the real window under a private Xvfb display
// with the accessibility bus running, as on every GNOME desktop, worked from the keyboard alone
// (xdotool) and read over the bus (tests/support/accessible_tree.py): each field is named by its
// label, the focus is where the user is, and the tabs say which one is selected.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/page/keyboard_page.h"
#include "tests/page/page_driver.h"
#include "tests/support/accessibility_bus.h"
#include "tests/support/x_window.h"

namespace amberlocker {
namespace {

using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

const auto* const desktop = ::testing::AddGlobalTestEnvironment(new testing::AccessibleDisplayEnvironment);

constexpr const char* PASSWORD = "correct horse 42";

// A control as the reader names it: role, name and whether it is selected.
json control(const char* role, const char* name, bool selected = false) {
  return json{{"role", role}, {"name", name}, {"selected", selected}};
}

class AccessibilityTest : public testing::KeyboardPageTest {
 protected:
  json tree() {
    return json::parse(testing::accessible_tree(testing::PAGE_WINDOW_TITLE, [this] { idle(); }));
  }

  // The controls of the page that the reader finds, without their focus.
  json controls() {
    json out = json::array();
    const json seen = tree();
    for (const json& c : seen["controls"]) {
      out.push_back(control(c["role"].get<std::string>().c_str(), c["name"].get<std::string>().c_str(),
                            c["selected"].get<bool>()));
    }
    return out;
  }

  // The names of the controls that have the focus (one at most), as the reader hears them.
  std::vector<std::string> focused() {
    std::vector<std::string> names;
    const json seen = tree();
    for (const json& c : seen["controls"]) {
      if (c["focused"].get<bool>()) names.push_back(c["name"]);
    }
    return names;
  }

  // Waits until the reader finds the focus on `name`; the limit only keeps a broken page from
  // hanging the test.
  ::testing::AssertionResult focus_reaches(const std::string& name) {
    std::vector<std::string> last;
    if (page.wait_until([&] { return (last = focused()) == std::vector<std::string>{name}; }, 60s)) {
      return ::testing::AssertionSuccess();
    }
    std::string seen;
    for (const std::string& n : last) seen += "'" + n + "' ";

    return ::testing::AssertionFailure() << "the focus is on " << (seen.empty() ? "nothing" : seen) << "not on '"
                                         << name << "'";
  }

  void keys(const std::vector<std::string>& names) {
    std::vector<std::string> argv{"xdotool", "key", "--clearmodifiers", "--delay", "50"};
    argv.insert(argv.end(), names.begin(), names.end());
    ASSERT_EQ(testing::run_command(argv, [this] { idle(); }).status, 0);
  }
};

TEST_F(AccessibilityTest, EachFieldIsNamedByItsLabelTheFocusFollowsTheUserAndTheSelectedTabSaysSo) {
  // At open (the window takes the keyboard, as a desktop hands it to a window that opens): the
  // unlock field has the focus, named by its label rather than its placeholder.
  keyboard_in_window();
  ASSERT_TRUE(focus_reaches("Password"));
  EXPECT_EQ(controls(), json::array({control("password text", "Password"), control("push button", "Unlock"),
                                     control("push button", "Create New Wallet")}));

  // The create screen, from the keyboard: its first field has the focus.
  keys({"Tab", "Tab"});
  ASSERT_TRUE(focus_reaches("Create New Wallet"));
  keys({"space"});
  ASSERT_TRUE(focus_reaches("Set Password (min 8 chars)"));
  EXPECT_EQ(controls(),
            json::array({control("password text", "Set Password (min 8 chars)"),
                         control("password text", "Confirm Password"), control("push button", "Create Wallet")}));

  // Created; the seed's message closed with Return: the focus is on the dashboard's selected tab.
  type(PASSWORD);
  keys({"Tab"});
  type(PASSWORD);
  keys({"Tab", "space"});
  ASSERT_NO_FATAL_FAILURE(message_has_the_keyboard()) << "the seed's message";
  keys({"Return"});
  ASSERT_TRUE(focus_reaches("Wallet"));
  EXPECT_EQ(controls(),
            json::array({control("page tab list", ""), control("page tab", "Wallet", true), control("page tab", "Send"),
                         control("page tab", "Mining"), control("push button", "Copy Address")}));

  // The send tab: selected, and its form named field by field; the tab and the form's button are
  // both "Send", the one a tab, the other a button.
  keyboard_in_window();
  keys({"Tab"});
  ASSERT_TRUE(focus_reaches("Send"));
  keys({"space"});
  ASSERT_TRUE(page.wait_until([&] { return page.tabs()["visible"] == json{"tab-send"}; }));
  EXPECT_EQ(focused(), std::vector<std::string>{"Send"});
  EXPECT_EQ(controls(),
            json::array({control("page tab list", ""), control("page tab", "Wallet"), control("page tab", "Send", true),
                         control("page tab", "Mining"), control("combo box", "Coin"), control("entry", "To Address"),
                         control("entry", "Amount"), control("push button", "Send")}));

  // The mining tab: its state is a polite live region; Start gives the focus to Stop, which
  // appears in its place.
  keys({"Tab", "space"});
  ASSERT_TRUE(page.wait_until([&] { return page.tabs()["visible"] == json{"tab-mining"}; }));
  const json idle_tree = tree();
  ASSERT_FALSE(idle_tree["live"].empty());
  EXPECT_EQ(idle_tree["live"][0]["live"], "polite");
  keys({"Tab"});
  ASSERT_TRUE(focus_reaches("Start Mining"));
  keys({"space"});
  ASSERT_TRUE(focus_reaches("Stop Mining"));
  const json running = tree();
  ASSERT_FALSE(running["live"].empty());
  EXPECT_NE(running["live"][0]["text"].get<std::string>().find("Mining Active"), std::string::npos)
      << running["live"].dump();
  EXPECT_EQ(controls(),
            json::array({control("page tab list", ""), control("page tab", "Wallet"), control("page tab", "Send"),
                         control("page tab", "Mining", true), control("push button", "Stop Mining")}));
  keys({"space"});
  ASSERT_TRUE(focus_reaches("Start Mining"));
}

}  // namespace
}  // namespace amberlocker
