#pragma once
// The script that the window injects at the start of its own document (top frame only): it defines
// the frozen bridge object window.amberlocker with one Promise-returning function per operation.
// Each call posts {t: token, n: name, a: JSON text of the arguments} to the message handler
// BRIDGE_HANDLER_NAME; the answer comes back as JSON text and is parsed (never evaluated) there.
#include <string>
#include <string_view>
#include <vector>

namespace amberlocker::gtk {

inline constexpr const char* BRIDGE_HANDLER_NAME = "amberlocker";

// A fresh random secret (hex) that only the injected script knows; calls without it are refused.
std::string make_bridge_token();

std::string make_bridge_script(std::string_view token, const std::vector<std::string>& names);

}  // namespace amberlocker::gtk
