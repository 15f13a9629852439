// The shipped plugin: no testing table, and none of the functions behind one.
#include "app/window/testing.h"

namespace amberlocker::gtk {

const amber_window_testing* testing_table() noexcept { return nullptr; }

}  // namespace amberlocker::gtk
