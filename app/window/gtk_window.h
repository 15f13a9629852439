#pragma once
// The window of the WebKitGTK host: a GtkWindow holding one WebKitWebView that shows the page and
// carries the bridge. The functions here implement the interface of app/plugin/abi.h.
#include "app/plugin/abi.h"

namespace amberlocker::gtk {

amber_window* open_window(const amber_window_config* config, amber_sink failure);
int run_window(amber_window* window, amber_sink failure);
void close_window(amber_window* window);

}  // namespace amberlocker::gtk
