#pragma once
// The program's version, shown in the banner, the window title and the page's subtitle.

namespace amberlocker {

inline constexpr const char* VERSION = "1.0.0";

// The address at which a browser on this machine reaches the fallback file server.
inline constexpr const char* LOCAL_ADDRESS = "http://127.0.0.1:7755";
inline constexpr int FALLBACK_PORT = 7755;

}  // namespace amberlocker
