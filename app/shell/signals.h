#pragma once
// Interrupt and termination requests: the run ends with status 128 + the signal's number. While
// the fallback file server serves, its listening socket is closed first.
#include <atomic>

namespace amberlocker {

class FileServer;

// Installs the handlers for SIGINT, SIGTERM and SIGHUP. SIGPIPE is ignored, so that writing to a
// closed pipe is an error to report rather than the end of the process.
void install_signal_handlers();

// The server whose socket the handlers close; null when none serves.
void set_serving(FileServer* server) noexcept;

}  // namespace amberlocker
