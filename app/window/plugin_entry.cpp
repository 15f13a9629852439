// The entry point of the WebKitGTK window host library.
#include <webkit2/webkit2.h>

#include <string>

#include "app/plugin/abi.h"
#include "app/window/gtk_window.h"
#include "app/window/script_reply.h"

namespace {

const amber_window_testing TESTING = {
    amberlocker::gtk::evaluate_in_page,   amberlocker::gtk::iterate_loop,    amberlocker::gtk::describe_window,
    amberlocker::gtk::write_bridge_token, amberlocker::gtk::sample_pixel,    amberlocker::gtk::request_close,
    amberlocker::gtk::capture_window,     amberlocker::gtk::describe_dialog, amberlocker::gtk::await_dialog,
};

const std::string DESCRIPTION = "WebKitGTK " + std::to_string(webkit_get_major_version()) + "." +
                                std::to_string(webkit_get_minor_version()) + "." +
                                std::to_string(webkit_get_micro_version());

const amber_window_plugin PLUGIN = {
    AMBER_WINDOW_ABI_VERSION,       DESCRIPTION.c_str(),
    amberlocker::gtk::open_window,  amberlocker::gtk::run_window,
    amberlocker::gtk::close_window, amberlocker::gtk::resolve_reply,
    amberlocker::gtk::reject_reply, &TESTING,
};

}  // namespace

extern "C" AMBER_WINDOW_EXPORT const amber_window_plugin* amber_window_plugin_entry(void) { return &PLUGIN; }
