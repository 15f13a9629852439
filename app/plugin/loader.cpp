// The loader's part that is the same on every system: finding the library, checking its table and
// asking its probe; the system's loading of a library is in platform/<system>/library.cpp.
#include "app/plugin/loader.h"

#include <string_view>
#include <system_error>

namespace amberlocker {
namespace {

PluginLoad failed(std::string detail) {
  return {PluginLoadStatus::failed, std::move(detail), {}, {}, true, std::nullopt};
}

void append_words(void* context, amber_text text) { static_cast<std::string*>(context)->append(text.data, text.size); }

PluginLoad open_plugin(const std::filesystem::path& file) {
  LibraryOpen library = open_window_library(file);
  if (library.status != PluginLoadStatus::loaded) {
    return {library.status, std::move(library.detail), std::move(library.missing_library), {}, true, std::nullopt};
  }
  const amber_window_plugin* api = library.entry();
  const std::string name = file.string();
  if (api == nullptr) return failed(name + ": the window host library offers no interface");
  if (api->abi_version != AMBER_WINDOW_ABI_VERSION) {
    return failed(name + ": window host interface version " + std::to_string(api->abi_version) +
                  ", this program needs version " + std::to_string(AMBER_WINDOW_ABI_VERSION));
  }
  if (api->open == nullptr || api->run == nullptr || api->close == nullptr || api->resolve == nullptr ||
      api->reject == nullptr) {
    return failed(name + ": the window host library's interface is incomplete");
  }
  // Before anything is printed: a component that the host finds only when asked.
  if (api->probe != nullptr) {
    std::string words;
    if (api->probe(amber_sink{append_words, &words}) == 0) {
      const std::string detail = name + ": " + (words.empty() ? "its web view component is missing" : words);
      return {PluginLoadStatus::missing, detail, {}, std::move(words), true, std::nullopt};
    }
  }
  return {PluginLoadStatus::loaded, {}, {}, {}, true, WindowPlugin{api}};
}

}  // namespace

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
          {},
          false,
          std::nullopt};
}

PluginLoad load_window_plugin() {
  const auto folders = window_plugin_folders();
  return load_window_plugin_from(folders);
}

}  // namespace amberlocker
