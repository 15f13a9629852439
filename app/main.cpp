// Start-up. The process is hardened first; then, in this order: the web view component, the
// cryptography facilities, the constants, the wallet, the mining values, the page document, the
// bridge's operations; then the program.
#include <exception>
#include <string>

#include "app/plugin/loader.h"
#include "app/shell/console.h"
#include "app/shell/crypto_facilities.h"
#include "app/shell/exit_status.h"
#include "app/shell/program.h"
#include "app/shell/version.h"
#include "bridge/api.h"
#include "bridge/mining.h"
#include "page/html.h"
#include "vault/process_hardening.h"
#include "vault/wallet.h"

int main(int argc, char** argv) {
  using namespace amberlocker;
  harden_process();
  try {
    const PluginLoad web_view = load_window_plugin();
    if (web_view.status == PluginLoadStatus::missing) {
      print_line(web_view_missing_line(web_view));
      return EXIT_WEB_VIEW_MISSING;
    }
    if (web_view.status != PluginLoadStatus::loaded || !web_view.plugin) {
      report_error("the window plugin cannot be loaded: " + web_view.detail);
      return EXIT_WEB_VIEW_BROKEN;
    }
    if (const auto missing = load_crypto_facilities()) {
      report_error("the cryptography facilities are unavailable: " + *missing);
      return EXIT_NO_CRYPTO;
    }
    // VERSION and CONFIG_FILE are constants of the program (app/shell/version.h, vault/config_file.h).
    Wallet wallet;
    reset_mining();
    const std::string HTML = make_html(VERSION);
    Api api(wallet, print_line);
    return run_program(argc, argv, *web_view.plugin, HTML, api);
  } catch (const std::exception& e) {
    report_error(e.what());
    return EXIT_OTHER_FAILURE;
  }
}
