#pragma once
// What a user does and sees on the X display, for tests and tools that work a window from outside:
// find a window by its title, type and click with xdotool, and read the window's pixels with
// ImageMagick's import. The commands run as child processes; `idle` is called while one runs, so
// that a test whose own process owns the window can keep its GUI loop going meanwhile.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace amberlocker::testing {

struct CommandResult {
  int status = -1;  // exit status; -1 when it did not end within the limit
  std::string out;
  std::string err;
};

// Runs argv (argv[0] a path or a name found on PATH) to its end, calling idle() while it runs. For
// commands that print little: their output is read once they have ended.
CommandResult run_command(const std::vector<std::string>& argv, const std::function<void()>& idle = {});

// Runs xdotool with `args` (xdotool({"key", "--clearmodifiers", "Tab"})) as run_command does;
// answers its exit status.
int xdotool(const std::vector<std::string>& args, const std::function<void()>& idle = {});

// The id of the visible window whose title is exactly `title`; nullopt while there is none.
std::optional<std::string> find_window(const std::string& title, const std::function<void()>& idle = {});

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
};

// A window's content as it shows on the display.
struct Capture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // row by row, three bytes a pixel

  Rgb at(int x, int y) const;
  // How many pixels are `wanted`, in the rows from `top` down.
  std::size_t count(const std::function<bool(Rgb)>& wanted, int top = 0) const;
};

std::optional<Capture> capture_window(const std::string& window_id, const std::function<void()>& idle = {});

// One picture of a window's icon (_NET_WM_ICON), row by row from the top, 0xAARRGGBB a pixel.
struct WindowIcon {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> argb;

  std::uint32_t at(int x, int y) const;
};

// What a window tells the desktop about the program that shows it, read from the X server (Xlib),
// as a window manager or a task bar reads it.
struct WindowIdentity {
  std::string instance;  // WM_CLASS: the instance name, then the class
  std::string class_name;
  std::vector<WindowIcon> icons;  // _NET_WM_ICON: every size the window offers
};

// nullopt when the display or the window cannot be read.
std::optional<WindowIdentity> window_identity(const std::string& window_id);

}  // namespace amberlocker::testing
