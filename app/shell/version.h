#pragma once
// The program's version, shown in the banner, the window title and the page's subtitle.

namespace amberlocker {

inline constexpr const char* VERSION = "1.0.0";

}  // namespace amberlocker
