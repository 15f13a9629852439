#pragma once
// Whether the web view component's process sandbox can work on this system. WebKitGTK builds the
// sandbox of its web processes with bubblewrap and ends the whole program when bubblewrap cannot
// start one, so the sandbox is only turned on after a trial run of bubblewrap with the same kinds
// of namespaces has succeeded.
namespace amberlocker::gtk {

// Tried once per process; later calls answer the first result.
bool web_sandbox_usable();

}  // namespace amberlocker::gtk
