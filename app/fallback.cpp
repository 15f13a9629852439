/*
 * Prints why the window failed, then serves the current directory from a local file server, which
 * is registered for signal handling only while it serves.
 */
#include "app/fallback.h"

#include <filesystem>
#include <string>

#include "app/console.h"
#include "app/file_server.h"
#include "app/signals.h"
#include "app/version.h"

namespace amberlocker {
namespace {

// One console line: line breaks in the failure's text become spaces.
std::string one_line(std::string_view text) {
  // Each break is replaced one for one, so "a\r\nb" becomes "a", two spaces and "b".
  std::string line(text);
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return line;
}

}  // namespace

int fall_back(std::string_view failure) {
  print_line("[ERROR] " + one_line(failure));
  print_line("[*] Falling back to browser mode...");
  FileServer server(std::filesystem::current_path(), "127.0.0.1", FALLBACK_PORT);
  try {
    server.listen();
  } catch (const std::exception& e) {
    report_error(std::string("the fallback file server cannot listen on 127.0.0.1:") + std::to_string(FALLBACK_PORT) +
                 ": " + e.what());
    return EXIT_CANNOT_LISTEN;
  }
  // Registered only once listening has succeeded.
  set_serving(&server);
  print_line(std::string("[*] Open: ") + LOCAL_ADDRESS);
  server.serve();
  // Cleared before the server is destroyed, so no pointer to a dead local remains.
  set_serving(nullptr);
  return 0;
}

}  // namespace amberlocker
