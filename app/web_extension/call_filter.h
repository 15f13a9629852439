#pragma once
// The system calls that the page's process may no longer make (a seccomp filter through
// libseccomp, on every thread of the process): no socket but a local one (AF_UNIX: its channels to
// the window, the accessibility bus), so no connection and no name lookup of its own; no tracing of
// and no reading or writing in another process's memory; no way around those (io_uring, which makes
// sockets without the socket call); and what the web view component's own sandbox refuses its web
// process (new namespaces, mounts, the kernel's keyring, profiling, faking terminal input, ...). A
// refused call fails with an error; the process goes on.
#include <optional>
#include <string>

namespace amberlocker::web_extension {

// Installs the filter; answers why it could not, in words for a console line.
std::optional<std::string> filter_calls();

}  // namespace amberlocker::web_extension
