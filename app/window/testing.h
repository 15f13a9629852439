#pragma once
// The plugin's testing table: the test plugin's (testing_table.cpp), or none in the shipped plugin
// (no_testing.cpp). The plugin's entry hands it out as amber_window_plugin.testing.
#include "app/plugin/abi.h"

namespace amberlocker::gtk {

const amber_window_testing* testing_table() noexcept;

}  // namespace amberlocker::gtk
