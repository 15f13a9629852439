#pragma once
// The page's process confined in the file system with the kernel's Landlock: what it can still open
// is what a web view needs to draw a page (the system's programs, libraries, configuration, fonts
// and themes; the kernel's /proc and /sys; a few devices), the font cache to write, and the
// accessibility bus to connect to. The user's own files (the vault among them) are out of its
// reach, and so are the other sockets of the session (its bus, the display's), where the kernel can
// confine connections to sockets (Landlock ABI 9) and to abstract ones (ABI 6).
//
// What it applies depends on the kernel's Landlock ABI; each newer right is used where the kernel
// has it. From ABI 8 the whole process is confined at once; before, only the calling thread and the
// threads it starts afterwards.
#include <string>
#include <vector>

namespace amberlocker::web_extension {

// What the confinement left open, one short text each ("abstract sockets (ABI 6)"), for one console
// line; empty when it applied in full. No Landlock at all is one such text.
std::vector<std::string> confine_files();

}  // namespace amberlocker::web_extension
