// Interrupt and termination requests on POSIX systems: signal handlers that close the listening
// socket and end the process at once.
#include "app/shell/signals.h"

#include <unistd.h>

#include <csignal>

#include "app/server/file_server.h"

namespace amberlocker {
namespace {

std::atomic<FileServer*> serving{nullptr};

extern "C" void on_stop_request(int signal_number) {
  if (FileServer* server = serving.load()) server->stop();
  ::_exit(128 + signal_number);
}

}  // namespace

void install_signal_handlers() {
  struct sigaction action {};
  action.sa_handler = on_stop_request;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal_number, &action, nullptr);
  (void)std::signal(SIGPIPE, SIG_IGN);
}

void set_serving(FileServer* server) noexcept { serving.store(server); }

}  // namespace amberlocker
