// The program's own web view settings for the bare window of the window benchmark
// (bench/bare_window.c, plain C), taken from the one place where the window makes them.
#include "app/window/view_settings.h"

extern "C" WebKitSettings* program_view_settings(void) { return amberlocker::gtk::make_view_settings(); }
