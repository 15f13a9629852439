#pragma once
// What the program does when the window cannot be shown: report the failure, then serve the
// working directory on the loopback interface until it is stopped.
#include <string_view>

#include "app/exit_status.h"

namespace amberlocker {

// Prints the failure and the fallback lines and serves. Returns only when the server cannot
// listen (EXIT_CANNOT_LISTEN, reported on standard error); an interrupt ends the process.
int fall_back(std::string_view failure);

}  // namespace amberlocker
