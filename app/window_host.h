#pragma once
// The native window with the page and its script bridge, as the program uses it: the settings of
// the window, the table of operations that the page can call, and the GUI loop.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/bridge_reply.h"
#include "app/window_plugin.h"

namespace amberlocker {

// One function of the page's bridge object (window.amberlocker.<name>), taking `arity` text
// arguments. Set one of the two handlers:
//  - run answers at once with the JSON text of an object, or throws to fail the call (the page's
//    Promise rejects with an Error carrying what() as its message);
//  - run_deferred takes the reply and settles it now or later (see BridgeReply).
// Calls run on the GUI thread, one at a time. The argument texts are wiped once the handler
// returns; a handler that answers later keeps copies of what it needs.
struct Operation {
  std::string name;
  std::size_t arity = 0;
  std::function<std::string(const std::vector<std::string>& args)> run;
  std::function<void(const std::vector<std::string>& args, BridgeReply reply)> run_deferred;
};

struct WindowSettings {
  std::string title;
  std::string html;  // the page document, handed to the web view as text
  int width = 700;
  int height = 800;
  bool resizable = true;
  std::string background = "#0f0c29";
  // Notices from the window host for the console, e.g. that the page's process died.
  std::function<void(std::string_view)> on_notice;
};

// Opens the window and runs the GUI loop on the calling (main) thread until the user closes the
// window: then nullopt. Any failure to create the window or in the loop, a missing display
// included: the failure's text (possibly empty). Never ends the process.
std::optional<std::string> run_window(const WindowPlugin& plugin, const WindowSettings& settings,
                                      const std::vector<Operation>& operations);

}  // namespace amberlocker
