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

// The host library's file name on this system: "libamberlocker-window.so" (POSIX systems),
// "amberlocker-window.dll" (Windows).
extern const char* const WINDOW_PLUGIN_FILE;

// A loaded host library. The library stays loaded until the process ends (a GUI toolkit cannot be
// unloaded safely), so copies of this value stay valid.
struct WindowPlugin {
  const amber_window_plugin* api = nullptr;
};

enum class PluginLoadStatus {
  loaded,
  // the library is in none of the places looked at, a library it needs is not found, or its probe
  // found its web view component missing
  missing,
  failed,  // it is there but cannot be used: not a library, no entry symbol, other ABI version...
};

struct PluginLoad {
  PluginLoadStatus status = PluginLoadStatus::missing;
  std::string detail;  // the reason, for missing and failed (the loader's own text)
  // For missing: the name of the library that the plugin needs and the system does not have
  // (e.g. "libwebkit2gtk-4.1.so.0"); empty when the plugin file itself is not there.
  std::string missing_library;
  // For missing: what the plugin's probe wrote (the line's words after "[ERROR] "); empty when the
  // library could not be loaded at all.
  std::string probe_words;
  // Whether the plugin's file was found in one of the folders (for missing: then something that it
  // needs is not there).
  bool file_found = false;
  std::optional<WindowPlugin> plugin;  // set when loaded
};

// The folders searched by load_window_plugin(), in order: the running executable's own folder,
// then (POSIX systems) <that folder>/../lib/amberlocker.
std::vector<std::filesystem::path> window_plugin_folders();

// Loads WINDOW_PLUGIN_FILE from the first of `folders` that has it.
PluginLoad load_window_plugin_from(std::span<const std::filesystem::path> folders);

// load_window_plugin_from(window_plugin_folders()).
PluginLoad load_window_plugin();

// The one line, "[ERROR] " and its words, that a missing web view prints: the probe's words, or
// what is missing (the plugin itself, or a library it needs) and how to install it on this system.
std::string web_view_missing_line(const PluginLoad& load);

// The loading of one library file, the system's own part of the loader (platform/<system>/):
// the entry function when it loaded; else missing (the file, or a library that it needs, is not
// there; `missing_library` names that library where the system tells) or failed, with the reason.
struct LibraryOpen {
  PluginLoadStatus status = PluginLoadStatus::failed;
  std::string detail;
  std::string missing_library;
  amber_window_entry_fn entry = nullptr;
};
// Loads `file` for good (it is never unloaded, see WindowPlugin) and looks up the entry symbol;
// a library without it is unloaded again.
LibraryOpen open_window_library(const std::filesystem::path& file);

}  // namespace amberlocker
