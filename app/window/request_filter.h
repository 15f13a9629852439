#pragma once
// A content filter of the web view that blocks every load but that of the page's own document
// (PAGE_URI): the second barrier beside the web process guard, whose request signal does not see
// the handshakes of WebSockets.
#include <webkit2/webkit2.h>

#include <optional>
#include <string>

namespace amberlocker::gtk {

// Compiles the filter and adds it to `content`, iterating the GUI loop until it is in place (before
// the page loads, so that no script of the page runs without it). On failure answers what the user
// should hear: the page then runs without the filter.
std::optional<std::string> filter_outside_requests(WebKitUserContentManager* content);

}  // namespace amberlocker::gtk
