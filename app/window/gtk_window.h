#pragma once
// The window of the WebKitGTK host: a GtkWindow holding one WebKitWebView that shows the page and
// carries the bridge. The functions here implement the interface of app/plugin/abi.h.
#include "app/plugin/abi.h"

namespace amberlocker::gtk {

amber_window* open_window(const amber_window_config* config, amber_sink failure);
int run_window(amber_window* window, amber_sink failure);
void close_window(amber_window* window);

int evaluate_in_page(amber_window* window, amber_text script, amber_sink result, amber_sink failure);
void iterate_loop(amber_window* window, unsigned milliseconds);
void describe_window(amber_window* window, amber_sink title, amber_window_facts* facts);
void write_bridge_token(amber_window* window, amber_sink token);
int sample_pixel(amber_window* window, int x, int y, unsigned* rgb);
void request_close(amber_window* window);
int capture_window(amber_window* window, amber_sink pixels, int* width, int* height);
void describe_dialog(amber_window* window, amber_sink title, amber_sink text, amber_dialog_facts* facts);
int await_dialog(amber_window* window, unsigned milliseconds);

}  // namespace amberlocker::gtk
