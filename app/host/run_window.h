#pragma once
// The native window with the page and its script bridge, as the program uses it: open the window
// with its settings and table of operations, and run the GUI loop.
#include <optional>
#include <string>
#include <vector>

#include "app/host/operation.h"
#include "app/host/window_settings.h"
#include "app/plugin/loader.h"

namespace amberlocker {

// Opens the window and runs the GUI loop on the calling (main) thread until the user closes the
// window: then nullopt. Any failure to create the window or in the loop, a missing display
// included: the failure's text (possibly empty). Never ends the process.
std::optional<std::string> run_window(const WindowPlugin& plugin, const WindowSettings& settings,
                                      const std::vector<Operation>& operations);

}  // namespace amberlocker
