/*
 * Runs one window from open to close and turns the outcome into nullopt or the failure text
 * gathered by a sink.
 */
#include "app/host/run_window.h"

#include "app/host/dispatcher.h"
#include "app/plugin/text.h"

namespace amberlocker {

std::optional<std::string> run_window(const WindowPlugin& plugin, const WindowSettings& settings,
                                      const std::vector<Operation>& operations) {
  if (plugin.api == nullptr) return std::string("the window host library is not loaded");
  const amber_window_plugin& api = *plugin.api;
  // Declared before the window opens, so it outlives close; the library holds pointers into it.
  const Dispatcher dispatch(api, settings, operations);

  TextSink failure;
  amber_window* window = api.open(&dispatch.config(), failure.sink());
  if (window == nullptr) return std::move(failure.text);
  const int status = api.run(window, failure.sink());
  // The window is closed whatever status the loop returned.
  api.close(window);
  if (status == 0) return std::nullopt;
  return std::move(failure.text);
}

}  // namespace amberlocker
