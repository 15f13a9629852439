/*
 * Runs the program once start-up has its parts: it prints the banner, opens the window with the
 * page and the bridge's operations, and returns an exit status. A failure text from the window run
 * is handed to the fallback, whose answer becomes that status.
 */
#include "app/program.h"

#include <string_view>

#include "app/api_operations.h"
#include "app/banner.h"
#include "app/console.h"
#include "app/fallback.h"
#include "app/signals.h"
#include "app/version.h"
#include "app/window_host.h"

namespace amberlocker {

WindowSettings program_window_settings(const std::string& html) {
  WindowSettings settings;
  settings.title = std::string("AmberLocker v") + VERSION;
  settings.html = html;
  settings.width = 700;
  settings.height = 800;
  settings.resizable = true;
  settings.background = "#0f0c29";
  return settings;
}

int main(int argc, const char* const* argv, const WindowPlugin& web_view, const std::string& html, Api& api) {
  // Answered before the signal handlers, banner and window, so this call needs no display.
  if (argc >= 2 && std::string_view(argv[1]) == "--build") {
    print_line("[BUILD] AmberLocker built!");
    return 0;
  }
  install_signal_handlers();
  for (const std::string& line : banner_lines(VERSION)) print_line(line);
  print_line("[*] Starting AmberLocker GUI...");
  print_line(std::string("[*] Open ") + LOCAL_ADDRESS + " in browser");

  WindowSettings settings = program_window_settings(html);
  // Set here because program_window_settings fills in only the window's title, page and look.
  settings.on_notice = [](std::string_view notice) { print_line("[ERROR] " + std::string(notice)); };
  const std::vector<Operation> operations = api_operations(api);
  const std::optional<std::string> failure = run_window(web_view, settings, operations);
  if (!failure) return 0;
  return fall_back(*failure);
}

}  // namespace amberlocker
