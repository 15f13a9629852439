#pragma once
// What a test reads of the page's message dialog (amber_window_testing.describe_dialog): only the
// testing table uses it.
#include "app/plugin/abi.h"
#include "app/window/page_dialog.h"

namespace amberlocker::gtk {

void describe_page_dialog(const PageDialog& page_dialog, amber_sink title, amber_sink text, amber_dialog_facts* facts);

}  // namespace amberlocker::gtk
