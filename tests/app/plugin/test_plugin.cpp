// Tiny stand-ins for the window host library, to test how the program loads it. Built in variants:
//   TEST_PLUGIN_ABI_VERSION  the interface version it claims (default: the current one)
//   TEST_PLUGIN_NEEDS_DEPENDENCY  it calls into a library of its own, found beside it
//   TEST_PLUGIN_NO_ENTRY  it lacks the entry symbol
//   TEST_PLUGIN_WEB_VIEW_MISSING  its probe reports its web view component missing, as a WebView2
//     host does when the runtime is not installed
#include "app/plugin/abi.h"

#ifndef TEST_PLUGIN_ABI_VERSION
#define TEST_PLUGIN_ABI_VERSION AMBER_WINDOW_ABI_VERSION
#endif

#ifdef TEST_PLUGIN_NEEDS_DEPENDENCY
extern "C" const char* amber_test_dependency_name(void);
#endif

namespace {

amber_window* open(const amber_window_config*, amber_sink failure) {
  static const char text[] = "test plugin has no window";
  if (failure.write != nullptr) failure.write(failure.context, {text, sizeof text - 1});
  return nullptr;
}
int run(amber_window*, amber_sink) { return 1; }
void close(amber_window*) {}
void resolve(amber_reply*, amber_text) {}
void reject(amber_reply*, amber_text) {}

#ifdef TEST_PLUGIN_WEB_VIEW_MISSING
int probe(amber_sink missing) {
  static const char text[] =
      "AmberLocker needs the test's web view, which was not found. Install it with \"test-install web-view\".";
  if (missing.write != nullptr) missing.write(missing.context, {text, sizeof text - 1});
  return 0;
}
constexpr int (*kProbe)(amber_sink) = probe;
#else
constexpr int (*kProbe)(amber_sink) = nullptr;
#endif

const char* description() {
#ifdef TEST_PLUGIN_NEEDS_DEPENDENCY
  return amber_test_dependency_name();
#else
  return "test plugin";
#endif
}

}  // namespace

#ifndef TEST_PLUGIN_NO_ENTRY
#define TEST_PLUGIN_ENTRY amber_window_plugin_entry
#else
#define TEST_PLUGIN_ENTRY amber_window_plugin_entry_under_another_name
#endif

extern "C" AMBER_WINDOW_EXPORT const amber_window_plugin* TEST_PLUGIN_ENTRY(void) {
  static const amber_window_plugin plugin = {
      TEST_PLUGIN_ABI_VERSION, description(), open, run, close, resolve, reject, nullptr, kProbe};
  return &plugin;
}
