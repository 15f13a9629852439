#include "app/window/web_process_guard.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#include "app/window/web_guard.h"

namespace amberlocker::gtk {
namespace {

// An object of this library, whose address names the library's file (dladdr).
const char own_file_anchor = 0;

// The guard's folder: web-extensions/ beside the file that this plugin was loaded from, never one
// that the working directory or the environment names. Empty when that file is not known by an
// absolute path.
std::filesystem::path guard_folder() {
  Dl_info info{};
  if (dladdr(&own_file_anchor, &info) == 0 || info.dli_fname == nullptr) return {};
  const std::filesystem::path plugin(info.dli_fname);
  if (!plugin.is_absolute()) return {};
  return plugin.parent_path() / WEB_EXTENSION_FOLDER;
}

}  // namespace

std::optional<std::string> guard_web_process(WebKitWebContext* context) {
  const std::filesystem::path folder = guard_folder();
  const std::filesystem::path file = folder / WEB_EXTENSION_FILE;
  if (folder.empty() || !g_file_test(file.c_str(), G_FILE_TEST_IS_REGULAR)) {
    return "the web process guard " + (folder.empty() ? std::string(WEB_EXTENSION_FILE) : file.string()) +
           " is missing; the page runs without it: other programs of this user can read the page's memory";
  }
  webkit_web_context_set_web_extensions_directory(context, folder.c_str());
  // The page's address, and this process's user namespace, which the page's process must share.
  std::error_code error;
  const std::string user_namespace = std::filesystem::read_symlink("/proc/self/ns/user", error).string();
  webkit_web_context_set_web_extensions_initialization_user_data(
      context, g_variant_new("(ss)", PAGE_URI, user_namespace.c_str()));
  return std::nullopt;
}

}  // namespace amberlocker::gtk
