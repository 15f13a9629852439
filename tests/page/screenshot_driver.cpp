// Takes screenshots of the program's page in the real window, with the real operations in a
// folder of its own: the lock screen, the create screen, the three tabs of the dashboard and the
// mining tab while mining runs. Run on an X display (scripts/screenshot starts its own Xvfb):
//   page-screenshots <output folder>
// Writes one PNG per screen and prints its path.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "app/shell/console.h"
#include "app/shell/operations.h"
#include "bridge/api.h"
#include "bridge/mining.h"
#include "tests/page/page_driver.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_window.h"
#include "vault/wallet.h"

namespace amberlocker {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void require(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

class Screenshots {
 public:
  explicit Screenshots(fs::path out) : out_(std::move(out)) {}

  int run() {
    reset_mining();
    testing::TempDir dir;
    testing::WorkingDirectory cwd(dir.path());
    Wallet wallet;
    Api api(wallet, print_line);
    testing::PageDriver page(api_operations(api));
    page_ = &page;
    const auto idle = [&] { page.window().iterate(10ms); };
    const std::optional<std::string> window = testing::find_window(testing::PAGE_WINDOW_TITLE, idle);
    require(window.has_value(), "the window does not show");
    window_ = *window;

    shoot("lock-screen");

    page.click("Create New Wallet");
    page.fill("createPass", "correct horse 42");
    page.fill("createPass2", "correct horse 42");
    shoot("create-screen");

    page.click("Create Wallet");
    require(page.wait_until([&] { return page.screens()["dashboard"] == true; }), "no dashboard");
    shoot("wallet-tab");

    page.click_nav("Send");
    page.fill("sendCoin", "ETH");
    page.fill("sendTo", "0x52908400098527886e0f7030069857d2e4169ee7");
    page.fill("sendAmount", "0.25");
    shoot("send-tab");

    page.click_nav("Mining");
    shoot("mining-tab");

    page.click("▶ Start Mining");
    require(page.wait_until([&] { return page.mining()["rate"] == "1500000"; }), "mining does not run");
    shoot("mining-running");

    page.click("⬛ Stop Mining");
    require(page.wait_until([&] { return page.mining()["state"] == "Stopped"; }), "mining does not stop");
    page_ = nullptr;
    reset_mining();
    return 0;
  }

 private:
  // Waits until the page has drawn what it shows now, then writes the window's content.
  void shoot(const std::string& name) {
    page_->eval("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));");
    page_->iterate_for(500ms);
    const fs::path file = out_ / (name + ".png");
    const auto idle = [this] { page_->window().iterate(10ms); };
    const testing::CommandResult shot = testing::run_command({"import", "-window", window_, file.string()}, idle);
    require(shot.status == 0, "import failed for " + name + ": " + shot.err);
    std::printf("%s\n", file.c_str());
    std::fflush(stdout);
  }

  fs::path out_;
  std::string window_;
  testing::PageDriver* page_ = nullptr;
};

}  // namespace
}  // namespace amberlocker

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: page-screenshots <output folder>\n");
    return 2;
  }
  try {
    const std::filesystem::path out = std::filesystem::absolute(argv[1]);
    std::filesystem::create_directories(out);
    return amberlocker::Screenshots(out).run();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "page-screenshots: %s\n", error.what());
    return 1;
  }
}
