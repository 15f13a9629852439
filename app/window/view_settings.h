#pragma once
// All the settings of the window's web view, made in this one place: the safety settings of
// web_guard.h, and drawing without the web view's accelerated compositing. The window benchmark's
// bare window (bench/bare_window.c) takes the same settings from here for its like-for-like row.
#include <webkit2/webkit2.h>

namespace amberlocker::gtk {

// New settings for the view (a reference the caller owns).
WebKitSettings* make_view_settings();

}  // namespace amberlocker::gtk
