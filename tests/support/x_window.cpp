#include "tests/support/x_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace amberlocker::testing {
namespace {

// A name with a slash is taken as a path already. An empty PATH entry, as in "/usr/bin::/bin",
// leaves the bare name as the candidate, which is looked up in the current folder. When nothing
// matches, the name comes back unchanged.
std::string on_path(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::filesystem::path candidate = std::filesystem::path(dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return name;
}

// A window can go away while it is read; the X error that follows must not end the test process,
// as Xlib's default handler would.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

}  // namespace

// The commands used here print little: it fits the pipe, which is read once the command has ended.
CommandResult run_command(const std::vector<std::string>& argv, const std::function<void()>& idle) {
  ChildOptions options;
  options.argv = argv;
  options.argv[0] = on_path(argv[0]);
  ChildProcess child(options);
  CommandResult result;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (child.running() && std::chrono::steady_clock::now() < end) {
    // Its output is read meanwhile: more than a pipe holds (64 KiB) would otherwise stop it.
    if (idle) {
      idle();
      child.read_output(std::chrono::milliseconds(0));
    } else {
      child.read_output(std::chrono::milliseconds(5));
    }
  }
  const std::optional<int> status = child.wait(std::chrono::seconds(5));
  result.status = status.value_or(-1);
  result.out = child.out();
  result.err = child.err();
  return result;
}

int xdotool(const std::vector<std::string>& args, const std::function<void()>& idle) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_command(argv, idle).status;
}

std::optional<std::string> find_window(const std::string& title, const std::function<void()>& idle) {
  const CommandResult found = run_command({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}, idle);
  if (found.status != 0) return std::nullopt;
  // Several windows may match, one id a line; the first is taken. Without a line feed, find gives
  // npos and substr keeps the whole text.
  std::string id = found.out.substr(0, found.out.find('\n'));
  if (id.empty()) return std::nullopt;
  return id;
}

// The caller must keep x within 0..width-1 and y within 0..height-1, as nothing is checked here.
// With width 4, pixel (1, 2) starts at byte (2 * 4 + 1) * 3 = 27.
Rgb Capture::at(int x, int y) const {
  const std::size_t at =
      (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
  return {rgb[at], rgb[at + 1], rgb[at + 2]};
}

std::size_t Capture::count(const std::function<bool(Rgb)>& wanted, int top) const {
  std::size_t n = 0;
  // A negative top counts from the first row. A top at or below the last row's end puts start past
  // the data, so the loop does not run and the count is 0.
  const std::size_t start = static_cast<std::size_t>(std::max(top, 0)) * static_cast<std::size_t>(width) * 3;
  for (std::size_t at = start; at + 2 < rgb.size(); at += 3) {
    if (wanted({rgb[at], rgb[at + 1], rgb[at + 2]})) ++n;
  }
  return n;
}

std::optional<Capture> capture_window(const std::string& window_id, const std::function<void()>& idle) {
  // Binary PPM: "P6 <width> <height> 255" and one whitespace, then the pixels. Written to a file,
  // as it is too large for a pipe that is read only once the command has ended.
  const TempDir dir;
  const std::filesystem::path file = dir / "capture.ppm";
  if (run_command({"import", "-window", window_id, "-depth", "8", "ppm:" + file.string()}, idle).status != 0) {
    return std::nullopt;
  }
  const std::string bytes = read_file(file);
  std::istringstream in(bytes);
  std::string magic;
  int width = 0, height = 0, maximum = 0;
  in >> magic >> width >> height >> maximum;
  if (!in || magic != "P6" || maximum != 255 || width <= 0 || height <= 0) return std::nullopt;
  // Exactly one byte is dropped: skipping white space in general would also eat leading pixels
  // whose value happens to be that of a space or line feed.
  in.get();  // the one whitespace after the header
  Capture capture;
  capture.width = width;
  capture.height = height;
  const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
  const auto start = static_cast<std::size_t>(in.tellg());
  // A truncated image is refused before the copy, which would otherwise read past the end. For the
  // header "P6\n2 1\n255\n" start is 11 and size is 6, so at least 17 bytes are needed; further
  // bytes are ignored.
  if (bytes.size() < start + size) return std::nullopt;
  capture.rgb.assign(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                     bytes.begin() + static_cast<std::ptrdiff_t>(start + size));
  return capture;
}

std::uint32_t WindowIcon::at(int x, int y) const {
  return argb.at(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x));
}

std::optional<WindowIdentity> window_identity(const std::string& window_id) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return std::nullopt;
  const Window window = std::stoul(window_id, nullptr, 0);
  const XErrorHandler previous = XSetErrorHandler(ignore_x_error);
  std::optional<WindowIdentity> identity;
  XClassHint hint{};
  if (XGetClassHint(display, window, &hint) != 0) {
    identity.emplace();
    identity->instance = hint.res_name != nullptr ? hint.res_name : "";
    identity->class_name = hint.res_class != nullptr ? hint.res_class : "";
    if (hint.res_name != nullptr) XFree(hint.res_name);
    if (hint.res_class != nullptr) XFree(hint.res_class);

    // _NET_WM_ICON: width, height, then width x height pixels, for each size in turn. Xlib hands
    // 32-bit items over as longs.
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), 0, LONG_MAX / 4, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
      if (type == XA_CARDINAL && format == 32) {
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        std::size_t at = 0;
        while (at + 2 <= count) {
          WindowIcon icon;
          icon.width = static_cast<int>(items[at]);
          icon.height = static_cast<int>(items[at + 1]);
          const std::size_t pixels = static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height);
          at += 2;
          if (icon.width <= 0 || icon.height <= 0 || pixels > count - at) break;
          for (std::size_t i = 0; i < pixels; ++i) icon.argb.push_back(static_cast<std::uint32_t>(items[at + i]));
          at += pixels;
          identity->icons.push_back(std::move(icon));
        }
      }
      XFree(data);
    }
  }
  XSync(display, False);
  XSetErrorHandler(previous);
  XCloseDisplay(display);
  return identity;
}

}  // namespace amberlocker::testing
