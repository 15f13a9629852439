// The program's window as the program opens it (the process hardened first, the program's own page
// and operations, the test plugin for the testing table), in which a wallet is created through the
// page; for secret_reads_test, which then tries to read the secrets out of every process of it.
//
// Usage: wallet-window <folder of the window plugin>
// Reads the password from standard input (one line; never on the command line, which every user
// can read), creates the wallet with it in the working folder, prints "seed <seed>" once the
// seed's message shows, and keeps the window open, with the message, until SIGTERM; then it closes
// the window and ends with status 0.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "app/plugin/loader.h"
#include "app/shell/console.h"
#include "app/shell/operations.h"
#include "app/shell/version.h"
#include "bridge/api.h"
#include "bridge/mining.h"
#include "page/html.h"
#include "tests/support/test_window.h"
#include "vault/process_hardening.h"
#include "vault/wallet.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* SEED_PREFIX = "Wallet created! Save your seed: ";

volatile sig_atomic_t asked_to_end = 0;

void on_term(int) { asked_to_end = 1; }

int run(const std::filesystem::path& plugin_folder) {
  using namespace amberlocker;
  std::string password;
  std::getline(std::cin, password);
  const std::filesystem::path folders[] = {plugin_folder};
  const PluginLoad load = load_window_plugin_from(folders);
  if (!load.plugin) {
    std::fprintf(stderr, "wallet-window: %s\n", load.detail.c_str());
    return 1;
  }
  Wallet wallet;
  reset_mining();
  Api api(wallet, print_line);
  testing::TestWindow window(*load.plugin,
                             testing::window_settings("AmberLocker v" + std::string(VERSION), make_html(VERSION)),
                             api_operations(api));
  window.wait_loaded();
  // The create screen, the password twice, and its button, as the user's clicks and keys do.
  const std::string typed = nlohmann::json(password).dump();
  window.evaluate(
      "showCreate();\n"
      "document.getElementById('createPass').value = " +
      typed +
      ";\n"
      "document.getElementById('createPass2').value = " +
      typed +
      ";\n"
      "document.querySelector('button[onclick=\"createWallet()\"]').click();\n"
      "return null;");
  if (!window.await_dialog(60s)) {
    std::fprintf(stderr, "wallet-window: no message after the create\n");
    return 1;
  }
  const std::string text = window.dialog().text;
  if (text.rfind(SEED_PREFIX, 0) != 0) {
    std::fprintf(stderr, "wallet-window: the message is not the seed's: %s\n", text.c_str());
    return 1;
  }
  std::printf("seed %s\n", text.substr(std::string(SEED_PREFIX).size()).c_str());
  std::fflush(stdout);
  while (asked_to_end == 0) window.iterate(50ms);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  amberlocker::harden_process();  // first, as the program's main does
  struct sigaction term {};
  term.sa_handler = on_term;
  ::sigaction(SIGTERM, &term, nullptr);
  if (argc != 2) {
    std::fprintf(stderr, "usage: wallet-window <folder of the window plugin>\n");
    return 2;
  }
  try {
    return run(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "wallet-window: %s\n", e.what());
    return 1;
  }
}
