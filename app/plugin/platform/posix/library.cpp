// Loading the window plugin on POSIX systems: dlopen, and the program's own folder from
// /proc/self/exe.
#include "app/plugin/loader.h"

#include <dlfcn.h>

#include <string_view>
#include <system_error>

namespace amberlocker {

const char* const WINDOW_PLUGIN_FILE = "libamberlocker-window.so";

namespace {

std::string last_dl_error() {
  const char* text = dlerror();
  return text != nullptr ? text : "unknown loader failure";
}

// dlopen reports a file that is not there (the library itself, or one it needs) in these words,
// after the file's name and ": ".
constexpr std::string_view NOT_FOUND = ": cannot open shared object file: No such file or directory";

}  // namespace

std::vector<std::filesystem::path> window_plugin_folders() {
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  const std::filesystem::path folder = exe.parent_path();
  return {folder, (folder / ".." / "lib" / "amberlocker").lexically_normal()};
}

std::string web_view_missing_line(const PluginLoad& load) {
  if (!load.probe_words.empty()) return "[ERROR] " + load.probe_words;
  if (load.missing_library.empty()) {
    return std::string("[ERROR] AmberLocker's window library ") + WINDOW_PLUGIN_FILE +
           " is missing: it belongs beside the program or in ../lib/amberlocker. Reinstall AmberLocker.";
  }
  return "[ERROR] AmberLocker needs the WebKitGTK 4.1 web view, which was not found (" + load.missing_library +
         " is missing). Install it with \"sudo apt install libwebkit2gtk-4.1-0\" (Debian/Ubuntu), "
         "\"sudo dnf install webkit2gtk4.1\" (Fedora) or \"sudo pacman -S webkit2gtk-4.1\" (Arch).";
}

LibraryOpen open_window_library(const std::filesystem::path& file) {
  // RTLD_NOW: a symbol that the library needs and no library offers is found here, not later.
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::string text = last_dl_error();
    const std::size_t at = text.find(NOT_FOUND);
    if (at == std::string::npos) return {PluginLoadStatus::failed, std::move(text), {}, nullptr};
    std::string name = text.substr(0, at);
    if (name == file.string()) name.clear();  // the plugin itself went away since it was found
    return {PluginLoadStatus::missing, std::move(text), std::move(name), nullptr};
  }
  dlerror();
  void* symbol = dlsym(handle, AMBER_WINDOW_ENTRY_SYMBOL);
  if (symbol == nullptr) {
    std::string text = last_dl_error();
    dlclose(handle);
    return {PluginLoadStatus::failed, std::move(text), {}, nullptr};
  }
  // POSIX guarantees that a function's address from dlsym converts back to a function pointer.
  // The handle is kept open on purpose: see WindowPlugin.
  return {PluginLoadStatus::loaded, {}, {}, reinterpret_cast<amber_window_entry_fn>(symbol)};
}

}  // namespace amberlocker
