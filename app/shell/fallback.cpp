/*
 * Reports why there is no window, then binds the file server and serves the working directory.
 * Listening and serving are separate steps, so a port that cannot be bound gets its own exit
 * status.
 */
#include "app/shell/fallback.h"

#include <filesystem>
#include <string>

#include "app/server/file_server.h"
#include "app/shell/console.h"
#include "app/shell/signals.h"

namespace amberlocker {

std::string local_address() { return std::string("http://") + FALLBACK_HOST + ":" + std::to_string(FALLBACK_PORT); }

int fall_back(std::string_view failure) {
  print_error(failure);
  print_line("[*] Falling back to browser mode...");
  FileServer server(std::filesystem::current_path(), FALLBACK_HOST, FALLBACK_PORT);
  try {
    server.listen();
  } catch (const std::exception& e) {
    report_error(std::string("the fallback file server cannot listen on ") + FALLBACK_HOST + ":" +
                 std::to_string(FALLBACK_PORT) + ": " + e.what());
    return EXIT_CANNOT_LISTEN;
  }
  // The registered pointer refers to a local object, hence the reset to null once serve returns.
  // The address is printed only after listen succeeded, when a browser can already connect.
  set_serving(&server);
  print_line("[*] Open: " + local_address());
  server.serve();
  set_serving(nullptr);
  return 0;
}

}  // namespace amberlocker
