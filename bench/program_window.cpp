// Our side of the window benchmark: the program's own start-up path (the window host library
// found and loaded as the program does, the cryptography check, the wallet, the mining values,
// the page document, the bridge's operations), then the program's window, opened through the host
// library with the program's settings. It speaks the protocol of bench/window_protocol.h; the
// GUI loop is iterated through the library's testing interface instead of being entered.
#include <time.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "app/host/dispatcher.h"
#include "app/host/run_window.h"
#include "app/plugin/loader.h"
#include "app/plugin/text.h"
#include "app/shell/console.h"
#include "app/shell/crypto_facilities.h"
#include "app/shell/operations.h"
#include "app/shell/program.h"
#include "app/shell/version.h"
#include "bench/window_protocol.h"
#include "bridge/api.h"
#include "bridge/mining.h"
#include "page/html.h"
#include "vault/wallet.h"

namespace {

// When each call of the timed operation reached it; room for the whole series is made beforehand.
std::vector<long long> arrivals;

// The operation `name` of `operations`, noting the time of each call before it runs.
void note_arrivals(std::vector<amberlocker::Operation>& operations, const std::string& name) {
  for (auto& operation : operations) {
    if (operation.name != name) continue;
    operation.run = [run = std::move(operation.run)](const amberlocker::Operation::Arguments& args,
                                                     amberlocker::PendingReply reply) {
      if (arrivals.size() < arrivals.capacity()) arrivals.push_back(window_protocol_clock_ns());
      run(args, std::move(reply));
    };
  }
}

int run() {
  using namespace amberlocker;
  // The test plugin: the window code of the shipped one, with the testing table that drives it here.
  const std::filesystem::path folders[] = {AMBER_TEST_PLUGIN_FOLDER};
  const PluginLoad web_view = load_window_plugin_from(folders);
  if (web_view.status != PluginLoadStatus::loaded || !web_view.plugin) {
    (void)std::fprintf(stderr, "program_window: %s\n", web_view.detail.c_str());
    return 1;
  }
  const amber_window_plugin& plugin = *web_view.plugin->api;
  if (plugin.testing == nullptr) {
    (void)std::fprintf(stderr, "program_window: the window host library offers no testing interface\n");
    return 1;
  }
  if (const auto missing = load_crypto_facilities()) {
    (void)std::fprintf(stderr, "program_window: %s\n", missing->c_str());
    return 1;
  }
  Wallet wallet;
  reset_mining();
  const std::string HTML = make_html(VERSION);
  Api api(wallet, print_line);

  const WindowSettings settings = program_window_settings(HTML);
  std::vector<Operation> operations = api_operations(api);
  arrivals.reserve(TIMED_CALL_COUNT + 1);
  note_arrivals(operations, "get_mining_stats");
  const Dispatcher dispatch(plugin, settings, operations);
  TextSink failure;
  amber_window* window = plugin.open(&dispatch.config(), failure.sink());
  if (window == nullptr) {
    (void)std::fprintf(stderr, "program_window: %s\n", failure.text.c_str());
    return 2;
  }

  amber_window_facts facts{};
  for (unsigned waited = 0;; waited += WINDOW_POLL_MS) {
    plugin.testing->iterate(window, WINDOW_POLL_MS);
    plugin.testing->describe(window, {nullptr, nullptr}, &facts);
    if (facts.page_loads > 0) break;
    if (waited >= WINDOW_LOAD_LIMIT_MS) {
      (void)std::fprintf(stderr, "program_window: the page did not load\n");
      return 3;
    }
  }
  (void)std::printf("loaded %lld %d\n", window_protocol_clock_ns(), facts.sandboxed);
  (void)std::fflush(stdout);

  while (!window_protocol_input_waiting()) plugin.testing->iterate(window, WINDOW_POLL_MS);
  std::string go;
  std::getline(std::cin, go);
  TextSink result, script_failure;
  const char* script = TIMED_CALLS_SCRIPT("amberlocker.get_mining_stats()");
  if (plugin.testing->evaluate(window, {script, std::char_traits<char>::length(script)}, result.sink(),
                               script_failure.sink()) != 0) {
    (void)std::fprintf(stderr, "program_window: the timed calls failed: %s\n", script_failure.text.c_str());
    return 4;
  }
  (void)std::printf("bridge %s %zu", result.text.c_str(), arrivals.size() - 1);
  for (std::size_t i = 1; i < arrivals.size(); ++i) std::printf(" %lld", arrivals[i] - arrivals[i - 1]);
  (void)std::printf("\n");
  (void)std::fflush(stdout);
  plugin.close(window);
  return 0;
}

}  // namespace

int main() {
  try {
    return run();
  } catch (const std::exception& e) {
    (void)std::fprintf(stderr, "program_window: %s\n", e.what());
    return 1;
  }
}
