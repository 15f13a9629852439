// The fallback file server as the program runs it (app/fallback.cpp), for the server benchmarks:
// serves a folder on the loopback interface, one request at a time, with the program's signal
// handling. Takes a free port and writes "port <n>" on standard output once it listens; the
// request log goes to standard error, as in the program. Ends on SIGTERM or SIGINT.
//
// Usage: serve_folder <folder>
#include <cstdio>
#include <exception>

#include "app/server/file_server.h"
#include "app/shell/signals.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    (void)std::fprintf(stderr, "usage: serve_folder <folder>\n");
    return 2;
  }
  try {
    amberlocker::install_signal_handlers();
    amberlocker::FileServer server(argv[1], "127.0.0.1", 0);
    server.listen();
    amberlocker::set_serving(&server);
    (void)std::printf("port %d\n", server.port());
    (void)std::fflush(stdout);
    server.serve();
    amberlocker::set_serving(nullptr);
    return 0;
  } catch (const std::exception& e) {
    (void)std::fprintf(stderr, "serve_folder: %s\n", e.what());
    return 1;
  }
}
