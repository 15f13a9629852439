#pragma once
// Draws the whole view again whenever the window may have lost what it showed: when it is mapped,
// when it comes out from under another window (a message dialog closing, say), when its state
// changes (shown again after being minimised) and when it takes the keyboard back.
//
// The web view draws itself from the picture of the page that it keeps; when it has none at that
// moment (it lets it go while the window is not on view) it asks the page for a new one and waits
// at most half a second. A page that cannot answer in time (busy answering an assistive technology
// over the accessibility bus, say) then leaves that part of the window blank, and the view itself
// draws again only the parts that the page changes later. So the whole view is drawn once at each
// of those moments, and once more with the page's next frame.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace amberlocker::gtk {

// `window` holds `view`; both must stay alive as long as the window.
void keep_whole_view_drawn(GtkWidget* window, WebKitWebView* view);

}  // namespace amberlocker::gtk
