/*
 * Runs the program from its arguments to its exit status. A build request ends early; otherwise
 * the banner is printed, the window runs with the operations of api, and a failure text from it
 * leads to the fallback server.
 */
#include "app/shell/program.h"

#include <string_view>

#include "app/host/run_window.h"
#include "app/shell/banner.h"
#include "app/shell/console.h"
#include "app/shell/fallback.h"
#include "app/shell/operations.h"
#include "app/shell/signals.h"
#include "app/shell/version.h"

namespace amberlocker {

WindowSettings program_window_settings(const std::string& html) {
  WindowSettings settings;  // size, resizability and background as WindowSettings has them
  settings.title = std::string("AmberLocker v") + VERSION;
  settings.html = html;
  return settings;
}

int run_program(int argc, const char* const* argv, const WindowPlugin& web_view, const std::string& html, Api& api) {
  // Handled first, so this run installs no signal handlers and opens no window.
  if (argc >= 2 && std::string_view(argv[1]) == "--build") {
    print_line("[BUILD] AmberLocker built!");
    return 0;
  }
  install_signal_handlers();
  for (const std::string& line : banner_lines(VERSION)) print_line(line);
  print_line("[*] Starting AmberLocker GUI...");
  print_line("[*] Open " + local_address() + " in browser");

  WindowSettings settings = program_window_settings(html);
  settings.on_notice = [](std::string_view notice) { print_error(notice); };
  // The operations hold a reference to api, which must therefore outlive run_window.
  const std::vector<Operation> operations = api_operations(api);
  const std::optional<std::string> failure = run_window(web_view, settings, operations);
  // No failure text means the window ran and was closed; otherwise the text becomes the fallback's
  // error line.
  if (!failure) return 0;
  return fall_back(*failure);
}

}  // namespace amberlocker
