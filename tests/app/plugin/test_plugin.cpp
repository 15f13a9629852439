// Tiny stand-ins for the window host library, to test how the program loads it. Built in variants:
//   TEST_PLUGIN_ABI_VERSION  the interface version it claims (default: the current one)
//   TEST_PLUGIN_NEEDS_DEPENDENCY  it calls into a library of its own, found beside it
//   TEST_PLUGIN_NO_ENTRY  it lacks the entry symbol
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
      TEST_PLUGIN_ABI_VERSION, description(), open, run, close, resolve, reject, nullptr};
  return &plugin;
}
