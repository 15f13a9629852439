#pragma once
// The safety settings of the window's web view. The page holds a bridge to the wallet's secrets,
// so the view shows our own document and nothing else:
//  - the document is loaded as text under a base address of our own scheme (PAGE_URI), which is
//    registered as secure (a secure context, so the page has navigator.clipboard) and whose
//    handler answers no request;
//  - that one load is allowed; every other navigation, every new window, downloads and files
//    dropped onto the view are refused;
//  - no context menu, no permission granted, no file chooser, no printing, no notifications;
//  - developer tools only in a debug build;
//  - nothing kept on disk (an ephemeral context);
//  - the page's network sent to a closed port (closed_proxy.h): nothing the page does connects or
//    looks a name up.
#include <webkit2/webkit2.h>

#include <cstring>

namespace amberlocker::gtk {

inline constexpr const char* PAGE_SCHEME = "amberlocker";
inline constexpr const char* PAGE_URI = "amberlocker://app/";

// Whether `uri` (which may be NULL) is the address of the window's own document.
inline bool is_page_uri(const char* uri) { return uri != nullptr && std::strcmp(uri, PAGE_URI) == 0; }

// The state that the navigation policy of one view works with.
struct NavigationGuard {
  bool expecting_load = false;  // set just before the window loads its own document
  unsigned refused = 0;         // navigations and new windows refused so far
};

// A web context for one window: ephemeral, our scheme registered, downloads refused, its network
// sent to a closed port. The web view component's own process sandbox stays off: it would put the
// page's process in a user namespace of its own, which the user's other processes can read (the
// web process guard confines the process instead). Throws std::runtime_error when the closed port
// cannot be held.
WebKitWebContext* make_guarded_context();

// Settings for the view: developer tools only in a debug build, no window opening by script, no
// storage, no hyperlink pings.
WebKitSettings* make_guarded_settings();

// Connects the view's policy handlers; `guard` must outlive the view's signal handlers.
void guard_view(WebKitWebView* view, NavigationGuard* guard);

}  // namespace amberlocker::gtk
