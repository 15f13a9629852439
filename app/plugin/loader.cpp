#include "app/plugin/loader.h"

#include <dlfcn.h>

#include <string_view>
#include <system_error>

namespace amberlocker {
namespace {

std::string last_dl_error() {
  const char* text = dlerror();
  return text != nullptr ? text : "unknown loader failure";
}

// dlopen reports a file that is not there (the library itself, or one it needs) in these words,
// after the file's name and ": ".
constexpr std::string_view NOT_FOUND = ": cannot open shared object file: No such file or directory";

PluginLoad failed(std::string detail) { return {PluginLoadStatus::failed, std::move(detail), {}, std::nullopt}; }

PluginLoad open_plugin(const std::filesystem::path& file) {
  // RTLD_NOW: a symbol that the library needs and no library offers is found here, not later.
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::string text = last_dl_error();
    const std::size_t at = text.find(NOT_FOUND);
    if (at == std::string::npos) return failed(std::move(text));
    std::string name = text.substr(0, at);
    if (name == file.string()) name.clear();  // the plugin itself went away since it was found
    return {PluginLoadStatus::missing, std::move(text), std::move(name), std::nullopt};
  }
  dlerror();
  void* symbol = dlsym(handle, AMBER_WINDOW_ENTRY_SYMBOL);
  if (symbol == nullptr) {
    std::string text = last_dl_error();
    dlclose(handle);
    return failed(std::move(text));
  }
  // POSIX guarantees that a function's address from dlsym converts back to a function pointer.
  const auto entry = reinterpret_cast<amber_window_entry_fn>(symbol);
  const amber_window_plugin* api = entry();
  if (api == nullptr) {
    dlclose(handle);
    return failed(file.string() + ": the window host library offers no interface");
  }
  if (api->abi_version != AMBER_WINDOW_ABI_VERSION) {
    const unsigned found = api->abi_version;
    dlclose(handle);
    return failed(file.string() + ": window host interface version " + std::to_string(found) +
                  ", this program needs version " + std::to_string(AMBER_WINDOW_ABI_VERSION));
  }
  if (api->open == nullptr || api->run == nullptr || api->close == nullptr || api->resolve == nullptr ||
      api->reject == nullptr) {
    dlclose(handle);
    return failed(file.string() + ": the window host library's interface is incomplete");
  }
  // The handle is kept open on purpose: see WindowPlugin.
  return {PluginLoadStatus::loaded, {}, {}, WindowPlugin{api}};
}

}  // namespace

std::vector<std::filesystem::path> window_plugin_folders() {
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  const std::filesystem::path folder = exe.parent_path();
  return {folder, (folder / ".." / "lib" / "amberlocker").lexically_normal()};
}

PluginLoad load_window_plugin_from(std::span<const std::filesystem::path> folders) {
  std::string looked_in;
  for (const auto& folder : folders) {
    const std::filesystem::path file = folder / WINDOW_PLUGIN_FILE;
    std::error_code error;
    if (std::filesystem::exists(file, error)) return open_plugin(file);
    looked_in += (looked_in.empty() ? "" : ", ") + folder.string();
  }
  return {PluginLoadStatus::missing,
          std::string(WINDOW_PLUGIN_FILE) + " not found" + (looked_in.empty() ? std::string() : " in " + looked_in),
          {},
          std::nullopt};
}

PluginLoad load_window_plugin() {
  const auto folders = window_plugin_folders();
  return load_window_plugin_from(folders);
}

}  // namespace amberlocker
