// Loading the window plugin on Windows: LoadLibraryExW from the program's own folder (found with
// GetModuleFileNameW), the library's own folder searched for the libraries it needs.
#include <windows.h>

#include <string>
#include <system_error>

#include "app/plugin/loader.h"
#include "vault/path_text.h"

namespace amberlocker {

const char* const WINDOW_PLUGIN_FILE = "amberlocker-window.dll";

namespace {

std::string windows_error_text(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = length > 0 && text != nullptr ? std::wstring(text, length) : std::wstring();
  if (text != nullptr) ::LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L'.')) {
    message.pop_back();
  }
  if (message.empty()) return "Windows error " + std::to_string(error);
  return path_text(std::filesystem::path(message)) + " (error " + std::to_string(error) + ")";
}

}  // namespace

std::vector<std::filesystem::path> window_plugin_folders() {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) return {};
    if (length < name.size()) {
      name.resize(length);
      break;
    }
    name.resize(name.size() * 2);
  }
  return {std::filesystem::path(name).parent_path()};
}

std::string web_view_missing_line(const PluginLoad& load) {
  if (!load.probe_words.empty()) return "[ERROR] " + load.probe_words;
  if (!load.file_found) {
    return std::string("[ERROR] AmberLocker's window library ") + WINDOW_PLUGIN_FILE +
           " is missing: it belongs beside the program. Reinstall AmberLocker.";
  }
  return std::string("[ERROR] AmberLocker's window library ") + WINDOW_PLUGIN_FILE +
         " cannot be loaded: a library that it needs is missing (" + load.detail + "). Reinstall AmberLocker.";
}

LibraryOpen open_window_library(const std::filesystem::path& file) {
  const std::string name = path_text(file);
  // The libraries it needs are looked for in its own folder first (as $ORIGIN on POSIX systems).
  HMODULE library = ::LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (library == nullptr) {
    const DWORD error = ::GetLastError();
    std::string detail = name + ": " + windows_error_text(error);
    // The file was there a moment ago: what is not found is a library that it needs, whose name
    // Windows does not tell.
    if (error == ERROR_MOD_NOT_FOUND) return {PluginLoadStatus::missing, std::move(detail), {}, nullptr};
    return {PluginLoadStatus::failed, std::move(detail), {}, nullptr};
  }
  const FARPROC symbol = ::GetProcAddress(library, AMBER_WINDOW_ENTRY_SYMBOL);
  if (symbol == nullptr) {
    ::FreeLibrary(library);
    return {PluginLoadStatus::failed, name + ": no " + AMBER_WINDOW_ENTRY_SYMBOL + " in it", {}, nullptr};
  }
  // The library stays loaded on purpose: see WindowPlugin.
  return {PluginLoadStatus::loaded,
          {},
          {},
          reinterpret_cast<amber_window_entry_fn>(  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
              reinterpret_cast<void*>(symbol))};
}

}  // namespace amberlocker
