#pragma once
// Finding and loading the window plugin (see abi.h), and telling a missing web view component
// apart from a broken one.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/plugin/abi.h"

namespace amberlocker {

// The host library's file name on this platform.
inline constexpr const char* WINDOW_PLUGIN_FILE = "libamberlocker-window.so";

// A loaded host library. The library stays loaded until the process ends (a GUI toolkit cannot be
// unloaded safely), so copies of this value stay valid.
struct WindowPlugin {
  const amber_window_plugin* api = nullptr;
};

enum class PluginLoadStatus {
  loaded,
  missing,  // the library is in none of the places looked at, or a library it needs is not found
  failed,   // it is there but cannot be used: not a library, no entry symbol, other ABI version...
};

struct PluginLoad {
  PluginLoadStatus status = PluginLoadStatus::missing;
  std::string detail;  // the reason, for missing and failed (the loader's own text)
  // For missing: the name of the library that the plugin needs and the system does not have
  // (e.g. "libwebkit2gtk-4.1.so.0"); empty when the plugin file itself is not there.
  std::string missing_library;
  std::optional<WindowPlugin> plugin;  // set when loaded
};

// The folders searched by load_window_plugin(), in order: the running executable's own folder,
// then <that folder>/../lib/amberlocker.
std::vector<std::filesystem::path> window_plugin_folders();

// Loads WINDOW_PLUGIN_FILE from the first of `folders` that has it.
PluginLoad load_window_plugin_from(std::span<const std::filesystem::path> folders);

// load_window_plugin_from(window_plugin_folders()).
PluginLoad load_window_plugin();

}  // namespace amberlocker
