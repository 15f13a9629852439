#pragma once
// The web view as an assistive technology sees it: a container between the window and the page's
// document, whose controls report their own focus.
#include <webkit2/webkit2.h>

namespace amberlocker::gtk {

// The toolkit reports the focus of the view itself whenever the view takes the keyboard (when the
// window gets it back after a message, at each start); the view's own accessible object, a
// stand-in for the page that the page's process fills, has no name and no states, and a screen
// reader that hears of the focus on it says only "grayed.". The toolkit is told that the object
// to report for the view is a mere container, of which it reports no focus: what a screen reader
// hears of is the page's own focus, which the page reports again when the window gets the
// keyboard back. The view's object stays where it is in the tree, named and placed as before.
// Call once the view is in the window: its accessible object takes its parent from there when it
// is made.
void report_focus_from_the_page(WebKitWebView* view);

}  // namespace amberlocker::gtk
