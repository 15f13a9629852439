#pragma once
// Interrupt and termination requests: the run ends with status 128 + the signal's number (on
// Windows: Ctrl+C and Ctrl+Break as SIGINT, closing the console as SIGHUP, logging off and shutting
// down as SIGTERM). While the fallback file server serves, its listening socket is closed first.
// The system's own code is in platform/<system>/signals.cpp.
#include <atomic>

namespace amberlocker {

class FileServer;

// Installs the handlers: for SIGINT, SIGTERM and SIGHUP, with SIGPIPE ignored, so that writing to a
// closed pipe is an error to report rather than the end of the process (POSIX systems); the
// console's control handler (Windows).
void install_signal_handlers();

// The server whose socket the handlers close; null when none serves.
void set_serving(FileServer* server) noexcept;

}  // namespace amberlocker
