/*
 * Opens a real plugin window for a test and turns the plugin's table of functions, with its status
 * codes and text sinks, into C++ values and exceptions. The constructor first passes the plugin
 * through a check that swaps in a process-wide table, whose resolve and reject count before
 * forwarding. The dispatcher is built on that table, and its configuration opens the window. After
 * that the other methods work on the one window handle, which the destructor closes.
 */
#include "tests/support/test_window.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace amberlocker::testing {
namespace {

// The plugin's table with resolve and reject counted. It lives as long as the process, as the
// plugin's own table does, since replies can be settled after their window has gone.
const amber_window_plugin* real_api = nullptr;
// Zeroed until checked_api copies the real table into it, which happens once in a process.
amber_window_plugin counting_api{};
unsigned settled = 0;

void count_resolve(amber_reply* reply, amber_text result) {
  ++settled;
  real_api->resolve(reply, result);
}

void count_reject(amber_reply* reply, amber_text message) {
  ++settled;
  real_api->reject(reply, message);
}

// Both counters forward through the single real_api, so a plugin with a different table is refused
// rather than mixed in. The same plugin may come back for each new window and gets the same table,
// with the count running on.
const amber_window_plugin& checked_api(const WindowPlugin& plugin) {
  if (plugin.api == nullptr || plugin.api->testing == nullptr) {
    throw std::runtime_error("the window host library offers no test functions");
  }
  if (real_api != nullptr && real_api != plugin.api) throw std::logic_error("a second window host library");
  if (real_api == nullptr) {
    real_api = plugin.api;
    // The whole table is copied first, so that entries other than the two replaced below still
    // lead straight to the plugin.
    counting_api = *plugin.api;
    counting_api.resolve = count_resolve;
    counting_api.reject = count_reject;
  }
  return counting_api;
}

}  // namespace

unsigned settled_replies() { return settled; }

WindowSettings window_settings(std::string title, std::string html) {
  WindowSettings settings;
  settings.title = std::move(title);
  settings.html = std::move(html);
  return settings;
}

WindowPlugin load_test_plugin() {
  const std::filesystem::path folders[] = {AMBER_TEST_PLUGIN_FOLDER};
  PluginLoad load = load_window_plugin_from(folders);
  if (load.status != PluginLoadStatus::loaded) {
    throw std::runtime_error("cannot load the window host library: " + load.detail);
  }
  return *load.plugin;
}

// Members are initialised in the order the class declares them: checked_api throws on a missing
// table before testing_ dereferences it, and dispatch_ comes after the settings and operations it
// is given.
TestWindow::TestWindow(const WindowPlugin& plugin, WindowSettings settings, std::vector<Operation> operations)
    : api_(checked_api(plugin)),
      testing_(*plugin.api->testing),
      settings_(std::move(settings)),
      operations_(std::move(operations)),
      dispatch_(api_, settings_, operations_) {
  // Notices are collected here; the settings' own handler, if any, is called too.
  auto forward = settings_.on_notice;
  // The lambda holds a copy of the former handler, as this assignment replaces it, and captures
  // this, which stays valid because the class cannot be copied.
  settings_.on_notice = [this, forward](std::string_view text) {
    notices_.emplace_back(text);
    if (forward) forward(text);
  };
  TextSink failure;
  window_ = api_.open(&dispatch_.config(), failure.sink());
  if (window_ == nullptr) throw std::runtime_error(failure.text);
}

// The window is closed in the body, while dispatch_, settings_ and notices_ still exist; members
// are destroyed only afterwards.
TestWindow::~TestWindow() {
  if (window_ != nullptr) api_.close(window_);
}

std::string TestWindow::evaluate(std::string_view script) {
  TextSink result, failure;
  if (testing_.evaluate(window_, {script.data(), script.size()}, result.sink(), failure.sink()) != 0) {
    throw std::runtime_error(failure.text);
  }
  return result.text;
}

bool TestWindow::wait_until(const std::function<bool()>& condition, std::chrono::seconds limit) {
  using namespace std::chrono_literals;
  const auto end = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the clock, so one that already holds succeeds without an
  // iteration, and one met during the last iteration still counts.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    iterate(10ms);
  }
  return true;
}

void TestWindow::wait_loaded(unsigned loads) {
  if (!wait_until([&] { return facts().page_loads >= loads; })) {
    throw std::runtime_error("the page did not finish loading " + std::to_string(loads) + " times");
  }
}

void TestWindow::iterate(std::chrono::milliseconds time) {
  testing_.iterate(window_, static_cast<unsigned>(time.count()));
}

std::string TestWindow::title() {
  TextSink title;
  testing_.describe(window_, title.sink(), nullptr);
  return title.text;
}

amber_window_facts TestWindow::facts() {
  amber_window_facts facts{};
  testing_.describe(window_, {nullptr, nullptr}, &facts);
  return facts;
}

std::string TestWindow::bridge_token() {
  TextSink token;
  testing_.bridge_token(window_, token.sink());
  return token.text;
}

std::optional<unsigned> TestWindow::pixel(int x, int y) {
  unsigned rgb = 0;
  if (testing_.sample_pixel(window_, x, y, &rgb) != 0) return std::nullopt;
  return rgb;
}

unsigned WindowPixels::at(int x, int y) const {
  // With a width of 10, pixel (3, 2) starts at byte (2 * 10 + 3) * 3 = 69. Nothing checks the
  // range here, so x and y must lie inside the window.
  const std::size_t at =
      (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
  // Plain char may be signed: without the step through unsigned char, a byte of 0xFF would widen
  // to 0xFFFFFFFF and spoil the other channels.
  return (static_cast<unsigned>(static_cast<unsigned char>(rgb[at])) << 16) |
         (static_cast<unsigned>(static_cast<unsigned char>(rgb[at + 1])) << 8) |
         static_cast<unsigned>(static_cast<unsigned char>(rgb[at + 2]));
}

WindowPixels TestWindow::capture() {
  TextSink pixels;
  WindowPixels content;
  if (testing_.capture(window_, pixels.sink(), &content.width, &content.height) != 0) {
    throw std::runtime_error("the window's content cannot be read");
  }
  content.rgb = std::move(pixels.text);
  // WindowPixels::at relies on this size: a 4 by 2 window must give 24 bytes.
  if (content.rgb.size() != static_cast<std::size_t>(content.width) * static_cast<std::size_t>(content.height) * 3) {
    throw std::runtime_error("the window's content has the wrong size");
  }
  return content;
}

PageDialogView TestWindow::dialog() {
  TextSink title, text;
  PageDialogView view;
  testing_.describe_dialog(window_, title.sink(), text.sink(), &view.facts);
  view.title = std::move(title.text);
  view.text = std::move(text.text);
  return view;
}

bool TestWindow::await_dialog(std::chrono::milliseconds limit) {
  // Nonzero means success here, unlike evaluate and capture, where zero does.
  return testing_.await_dialog(window_, static_cast<unsigned>(limit.count())) != 0;
}

void TestWindow::set_copy_lifetime(std::chrono::milliseconds lifetime) {
  testing_.set_copy_lifetime(window_, static_cast<unsigned>(lifetime.count()));
}

void TestWindow::request_close() { testing_.request_close(window_); }

std::optional<std::string> TestWindow::run() {
  TextSink failure;
  if (api_.run(window_, failure.sink()) == 0) return std::nullopt;
  return failure.text;
}

}  // namespace amberlocker::testing
