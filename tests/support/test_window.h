#pragma once
// Drives a real window of the host library from a test, without entering its GUI loop: open it
// with a table of operations, run scripts in the page and read what the window shows.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/host/dispatcher.h"
#include "app/host/run_window.h"
#include "app/plugin/loader.h"
#include "app/plugin/text.h"

namespace amberlocker::testing {

// The window's content as it shows on the screen: rows from the top, three bytes a pixel.
struct WindowPixels {
  int width = 0;
  int height = 0;
  std::string rgb;
  // 0xRRGGBB of the pixel at (x, y).
  unsigned at(int x, int y) const;
};

// The dialog in which the window shows the page's messages.
struct PageDialogView {
  std::string title;
  std::string text;
  amber_dialog_facts facts{};
};

// The test plugin: the window plugin with its testing table (build/test-plugin); throws when it
// cannot be loaded.
WindowPlugin load_test_plugin();

// How many calls of the page have been settled (resolved or rejected) in this process through the
// windows of TestWindow, whatever settled them.
unsigned settled_replies();

// The program's window settings (size and background) with this title and document.
WindowSettings window_settings(std::string title, std::string html);

class TestWindow {
 public:
  // Opens the window; throws std::runtime_error with the host's text when that fails.
  TestWindow(const WindowPlugin& plugin, WindowSettings settings, std::vector<Operation> operations);
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;
  ~TestWindow();

  // Runs `script` as the body of an async function in the page and answers the JSON text of its
  // value; throws std::runtime_error with the failure's text when it rejects.
  std::string evaluate(std::string_view script);
  // Iterates the GUI loop until `condition` holds; false when `limit` passed first. The limit only
  // keeps a broken window from hanging the test.
  bool wait_until(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(60));
  // Iterates the GUI loop until the page has finished loading `loads` times in all (the first
  // load, then once more after each end of the page's process); throws when it does not.
  void wait_loaded(unsigned loads = 1);
  void iterate(std::chrono::milliseconds time);
  std::string title();
  amber_window_facts facts();
  std::string bridge_token();
  std::optional<unsigned> pixel(int x, int y);
  // Throws when the window's content cannot be read.
  WindowPixels capture();
  PageDialogView dialog();
  // Iterates the GUI loop until a message of the page shows in the dialog; false when `limit`
  // passed first. Returns from the iteration that opened it (see amber_window_testing).
  bool await_dialog(std::chrono::milliseconds limit = std::chrono::seconds(60));
  // How long what the message dialog copies stays on the clipboard: what is there now, counted
  // from now, and the copies from now on.
  void set_copy_lifetime(std::chrono::milliseconds lifetime);
  // Closes the window as the user does with its close button.
  void request_close();
  // The GUI loop as the program runs it: nullopt when closed, else the failure's text.
  std::optional<std::string> run();

  const std::vector<std::string>& notices() const { return notices_; }

 private:
  const amber_window_plugin& api_;  // the plugin's table, its settling counted (settled_replies)
  const amber_window_testing& testing_;
  WindowSettings settings_;
  std::vector<Operation> operations_;
  std::vector<std::string> notices_;
  Dispatcher dispatch_;
  amber_window* window_ = nullptr;
};

}  // namespace amberlocker::testing
