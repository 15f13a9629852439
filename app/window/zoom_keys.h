#pragma once
// Zooming the page from the keyboard and the wheel, as in a browser: Ctrl and plus (also Ctrl and
// equal, and the keypad's plus) zooms in a step, Ctrl and minus (also the keypad's minus) zooms out
// a step, Ctrl and 0 goes back to 100 %, and Ctrl with the wheel zooms a step for each notch. The
// page's layout is its own at every level: it scrolls where it no longer fits the window.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace amberlocker::gtk {

// The zoom levels, from the smallest to the largest.
inline constexpr double ZOOM_LEVELS[] = {0.5, 0.67, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};

// The level one step in (`steps` > 0) or out (`steps` < 0) from `level`; the ends stay where they are.
double zoom_step(double level, int steps);

// Zooms `view` with the keys pressed in `window` and with Ctrl and the wheel over `view`; both must
// stay alive as long as the window.
void enable_zoom(GtkWidget* window, WebKitWebView* view);

}  // namespace amberlocker::gtk
