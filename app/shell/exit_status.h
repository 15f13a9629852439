#pragma once
// How a run ends: the process's exit statuses.
//   0    "--build", or the window was closed
//   1    the WebKitGTK web view (the window plugin or a library it needs) is missing
//   2    the window plugin is there but cannot be loaded
//   3    the cryptography facilities are unavailable
//   4    the fallback file server cannot listen on 127.0.0.1:7755
//   5    any other failure (for instance standard output cannot be written)
//   128 + n  ended by signal n (SIGINT 130, SIGTERM 143, SIGHUP 129)

namespace amberlocker {

inline constexpr int EXIT_WEB_VIEW_MISSING = 1;
inline constexpr int EXIT_WEB_VIEW_BROKEN = 2;
inline constexpr int EXIT_NO_CRYPTO = 3;
inline constexpr int EXIT_CANNOT_LISTEN = 4;
inline constexpr int EXIT_OTHER_FAILURE = 5;

}  // namespace amberlocker
