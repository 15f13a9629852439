#pragma once
// The guard of the page's web process (the extension in app/web_extension/): WebKit loads it into
// every web process of a context that is pointed at its folder, web-extensions/ beside the plugin's
// own file. There it makes the process non-dumpable, ends it when it runs in a user namespace other
// than this process's (both handed over as its initialisation data, with the page's own address,
// PAGE_URI), confines it, and refuses every request that is not for the page's own document.
#include <webkit2/webkit2.h>

#include <optional>
#include <string>

namespace amberlocker::gtk {

inline constexpr const char* WEB_EXTENSION_FOLDER = "web-extensions";
inline constexpr const char* WEB_EXTENSION_FILE = "libamberlocker-web-extension.so";

// Points `context` at the guard. When its file is not where it belongs, leaves the context as it
// is and answers what the user should hear: the page then runs without the guard.
std::optional<std::string> guard_web_process(WebKitWebContext* context);

}  // namespace amberlocker::gtk
