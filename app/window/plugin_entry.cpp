// The entry point of the WebKitGTK window host library.
#include <webkit2/webkit2.h>

#include <string>

#include "app/plugin/abi.h"
#include "app/window/gtk_window.h"
#include "app/window/script_reply.h"
#include "app/window/testing.h"

namespace {

// PLUGIN keeps a pointer into this string, so it must be defined first and stay unchanged: objects
// in one file are initialized from top to bottom.
const std::string DESCRIPTION = "WebKitGTK " + std::to_string(webkit_get_major_version()) + "." +
                                std::to_string(webkit_get_minor_version()) + "." +
                                std::to_string(webkit_get_micro_version());

const amber_window_plugin PLUGIN = {
    AMBER_WINDOW_ABI_VERSION,
    DESCRIPTION.c_str(),
    amberlocker::gtk::open_window,
    amberlocker::gtk::run_window,
    amberlocker::gtk::close_window,
    amberlocker::gtk::resolve_reply,
    amberlocker::gtk::reject_reply,
    amberlocker::gtk::testing_table(),
    nullptr,  // no probe: the library needs WebKitGTK to load at all
};

}  // namespace

extern "C" AMBER_WINDOW_EXPORT const amber_window_plugin* amber_window_plugin_entry(void) { return &PLUGIN; }
