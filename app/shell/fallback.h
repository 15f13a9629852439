#pragma once
// What the program does when the window cannot be shown: report the failure, then serve the
// working directory on the loopback interface until it is stopped.
#include <string>
#include <string_view>

#include "app/shell/exit_status.h"

namespace amberlocker {

// Where the fallback file server listens.
inline constexpr const char* FALLBACK_HOST = "127.0.0.1";
inline constexpr int FALLBACK_PORT = 7755;

// The address at which a browser on this machine reaches it, "http://127.0.0.1:7755", as the
// start-up line "[*] Open ... in browser" and the line "[*] Open: ..." name it.
std::string local_address();

// Prints the failure and the fallback lines and serves. Returns only when the server cannot
// listen (EXIT_CANNOT_LISTEN, reported on standard error); an interrupt ends the process.
int fall_back(std::string_view failure);

}  // namespace amberlocker
