#include "app/window/request_filter.h"

#include <glib/gstdio.h>

#include <string>

#include "app/window/web_guard.h"

namespace amberlocker::gtk {
namespace {

constexpr const char* FILTER_ID = "outside-requests";

// The address as a pattern of the filter's regular expressions, matching it alone.
std::string exactly(const char* uri) {
  std::string pattern = "^";
  for (const char* c = uri; *c != '\0'; ++c) {
    if (std::string_view(".*+?()[]{}|^$\\").find(*c) != std::string_view::npos) pattern += "\\\\";
    pattern += *c;
  }
  return pattern + "$";
}

// In the web view's content rule format: block every load, then let the page's document through.
std::string filter_rules() {
  return R"([{"trigger": {"url-filter": ".*"}, "action": {"type": "block"}},)"
         R"( {"trigger": {"url-filter": ")" +
         exactly(PAGE_URI) + R"("}, "action": {"type": "ignore-previous-rules"}}])";
}

struct Compilation {
  bool done = false;
  WebKitUserContentFilter* filter = nullptr;
  std::string failure;
};

void on_saved(GObject* store, GAsyncResult* result, gpointer data) {
  auto* compilation = static_cast<Compilation*>(data);
  GError* error = nullptr;
  compilation->filter =
      webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
  if (compilation->filter == nullptr) {
    compilation->failure = error != nullptr ? error->message : "unknown failure";
    g_clear_error(&error);
  }
  compilation->done = true;
}

// Removes the store's folder with what the compilation left in it (only files). The filter keeps
// its compiled rules in memory.
void remove_folder(const std::string& folder) {
  if (GDir* dir = g_dir_open(folder.c_str(), 0, nullptr)) {
    while (const char* name = g_dir_read_name(dir)) {
      gchar* path = g_build_filename(folder.c_str(), name, nullptr);
      g_unlink(path);
      g_free(path);
    }
    g_dir_close(dir);
  }
  g_rmdir(folder.c_str());
}

}  // namespace

std::optional<std::string> filter_outside_requests(WebKitUserContentManager* content) {
  // The store compiles into a folder; a fresh one of the system's temporary folder, removed at once.
  GError* error = nullptr;
  gchar* folder = g_dir_make_tmp("amberlocker-filter-XXXXXX", &error);
  if (folder == nullptr) {
    std::string text = std::string("cannot make a folder for the page's request filter: ") + error->message;
    g_clear_error(&error);
    return text + "; the page runs without it";
  }
  WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(folder);
  const std::string rules = filter_rules();
  GBytes* source = g_bytes_new(rules.data(), rules.size());
  Compilation compilation;
  webkit_user_content_filter_store_save(store, FILTER_ID, source, nullptr, on_saved, &compilation);
  while (!compilation.done) g_main_context_iteration(nullptr, TRUE);
  g_bytes_unref(source);
  g_object_unref(store);
  remove_folder(folder);
  g_free(folder);
  if (compilation.filter == nullptr) {
    return "the page's request filter cannot be compiled (" + compilation.failure + "); the page runs without it";
  }
  webkit_user_content_manager_add_filter(content, compilation.filter);
  webkit_user_content_filter_unref(compilation.filter);
  return std::nullopt;
}

}  // namespace amberlocker::gtk
