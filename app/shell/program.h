#pragma once
// The program once start-up has made everything it needs: the command line, the banner and status
// lines, the window, and the fallback when the window cannot be shown.
#include <string>

#include "app/host/window_settings.h"
#include "app/plugin/loader.h"
#include "bridge/api.h"

namespace amberlocker {

// The settings of the program's window, showing `html`.
WindowSettings program_window_settings(const std::string& html);

// The run once start-up has made everything: answers the exit status. Reads only the first
// argument: exactly "--build" prints the build line and ends the run.
int run_program(int argc, const char* const* argv, const WindowPlugin& web_view, const std::string& html, Api& api);

}  // namespace amberlocker
