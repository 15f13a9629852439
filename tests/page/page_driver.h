#pragma once
// Drives the program's own page in a real window for the tests of its behaviour: fill fields,
// click buttons through their own click(), read what shows, and record the messages that the page
// shows. A message holds the page until its dialog is closed, so the driver puts a recorder in
// place of window.alert once the page has loaded; each record keeps what the page showed at the
// moment of the message. Tests of the dialog itself keep the page's own alert().
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/host/run_window.h"
#include "tests/support/test_window.h"

namespace amberlocker::testing {

inline constexpr const char* PAGE_WINDOW_TITLE = "AmberLocker v1.0.0";

// One call from the page as the host received it.
struct PageCall {
  std::string name;
  std::vector<std::string> args;
  bool operator==(const PageCall&) const = default;
};

// How many of `calls` (anything with a `name`: PageCall, a held call) are calls of `name`.
template <class Calls>
std::size_t count_named(const Calls& calls, std::string_view name) {
  std::size_t n = 0;
  for (const auto& call : calls) n += call.name == name ? 1 : 0;
  return n;
}

// The same operations, each logging its call to `log` before it runs. `log` must outlive them.
std::vector<Operation> logged(std::vector<Operation> operations, std::vector<PageCall>& log);

// What screens() answers when one screen alone shows, and tabs() on a dashboard just shown.
inline const nlohmann::ordered_json LOCK_ONLY = {{"lock", true}, {"create", false}, {"dashboard", false}};
inline const nlohmann::ordered_json CREATE_ONLY = {{"lock", false}, {"create", true}, {"dashboard", false}};
inline const nlohmann::ordered_json DASHBOARD_ONLY = {{"lock", false}, {"create", false}, {"dashboard", true}};
inline const nlohmann::ordered_json WALLET_TAB = {{"visible", {"tab-wallet"}}, {"marked", {"Wallet"}}};

// What becomes of the page's messages.
enum class Messages {
  recorded,  // kept in a list (alerts(), alert_log()); no dialog opens
  shown,     // shown in the window's dialog, as in the program
};

class PageDriver {
 public:
  // Opens a window with the page document (version "1.0.0") and `operations`, waits until it has
  // loaded and, unless the messages are to be shown, puts the message recorder in place.
  explicit PageDriver(std::vector<Operation> operations, Messages messages = Messages::recorded);

  nlohmann::ordered_json eval(std::string_view script);

  // Sets the value of the field or selector with this id, as typing or choosing it would.
  void fill(std::string_view id, std::string_view text);
  // Clicks the one button on screen whose caption is `caption` (navigation buttons not included),
  // through the button's own click(). Throws when no such button shows, or more than one does.
  void click(std::string_view caption);
  // Clicks the navigation button with this caption.
  void click_nav(std::string_view caption);

  std::string text(std::string_view id);   // textContent of the element
  std::string value(std::string_view id);  // value of the field
  // Which of the three screens are on screen: {"lock": bool, "create": bool, "dashboard": bool}.
  nlohmann::ordered_json screens();
  // {"visible": [ids of the tabs on screen], "marked": [captions of the buttons carrying active]}.
  nlohmann::ordered_json tabs();
  // {"state": text of miningState, "start": shown, "stop": shown, "pulsing": bool,
  //  "hashes": text of hashCount, "rate": text of hashrate}.
  nlohmann::ordered_json mining();

  // The texts of the messages shown so far, in order.
  std::vector<std::string> alerts();
  // Each message with what showed when it appeared: {"text", "screens", "address"}.
  nlohmann::ordered_json alert_log();

  // Iterates the GUI loop until `condition` holds; false when `limit` passed first. The limit only
  // keeps a broken page from hanging the test.
  bool wait_until(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(60));
  void iterate_for(std::chrono::milliseconds time);

  TestWindow& window() { return *window_; }

 private:
  std::unique_ptr<TestWindow> window_;
};

// A JavaScript string literal holding `text`.
std::string js_string(std::string_view text);

// Names each case of a table after its `name` (PrintTo does the same for messages).
template <class Case>
std::string case_name(const ::testing::TestParamInfo<Case>& c) {
  return c.param.name;
}

}  // namespace amberlocker::testing
