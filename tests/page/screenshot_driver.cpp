// Takes screenshots of the program's page in the real window, with the real operations in a
// folder of its own: the lock screen, the create screen, the seed in its dialog, the three tabs of
// the dashboard with the coin selector's list open, and the mining tab while mining runs. Run on an X display
// (scripts/screenshot starts its own Xvfb):
//   page-screenshots <output folder>
// Writes one PNG per screen and prints its path.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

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
    testing::PageDriver page(api_operations(api), testing::Messages::shown);
    page_ = &page;
    const std::optional<std::string> window = testing::find_window(testing::PAGE_WINDOW_TITLE, idle());
    require(window.has_value(), "the window does not show");
    window_ = *window;

    shoot("lock-screen");

    page.click("Create New Wallet");
    page.fill("createPass", "correct horse 42");
    page.fill("createPass2", "correct horse 42");
    shoot("create-screen");

    // The seed in its dialog over the dashboard, closed with Return.
    page.click("Create Wallet");
    require(page.window().await_dialog(), "the seed does not show");
    const std::optional<std::string> dialog = testing::find_window("AmberLocker", idle());
    require(dialog.has_value(), "the seed's dialog is not on the display");
    write("seed-dialog", {"import", "-window", "root", "-crop", "700x800+0+0", "+repage"});
    xdotool({"windowfocus", "--sync", *dialog});
    xdotool({"key", "--clearmodifiers", "Return"});
    require(page.wait_until([&] { return !page.window().dialog().facts.showing; }), "the seed's dialog stays");
    shoot("wallet-tab");

    page.click_nav("Send");
    page.fill("sendCoin", "ETH");
    page.fill("sendTo", "0x52908400098527886e0f7030069857d2e4169ee7");
    page.fill("sendAmount", "0.25");
    shoot("send-tab");

    // The coin selector's list, opened with a click as the user does.
    const nlohmann::ordered_json coin = page.eval(R"JS(
      const box = document.getElementById("sendCoin").getBoundingClientRect();
      return [Math.round((box.left + box.width / 2) * devicePixelRatio),
              Math.round((box.top + box.height / 2) * devicePixelRatio)];)JS");
    xdotool({"mousemove", "--window", window_, "--sync", std::to_string(coin[0].get<int>()),
             std::to_string(coin[1].get<int>()), "click", "1"});
    page.iterate_for(1000ms);
    write("send-coin-list", {"import", "-window", "root", "-crop", "700x800+0+0", "+repage"});
    xdotool({"key", "--clearmodifiers", "Escape"});
    page.iterate_for(500ms);

    page.click_nav("Mining");
    shoot("mining-tab");

    // Mining, halfway through the status box's pulse (at half opacity).
    page.click("▶ Start Mining");
    require(page.wait_until([&] { return page.mining()["rate"] == "1500000"; }), "mining does not run");
    page.eval(R"JS(
      const pulse = document.getElementById("minerStatus").getAnimations()[0];
      await new Promise((halfway) => {
        const look = () => (Math.abs(pulse.currentTime % 2000 - 1000) < 40 ? halfway() : requestAnimationFrame(look));
        look();
      });)JS");
    write("mining-running", {"import", "-window", window_});

    page.click("⬛ Stop Mining");
    require(page.wait_until([&] { return page.mining()["state"] == "Stopped"; }), "mining does not stop");
    page_ = nullptr;
    reset_mining();
    return 0;
  }

 private:
  std::function<void()> idle() {
    return [this] { page_->window().iterate(10ms); };
  }

  void xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    const testing::CommandResult done = testing::run_command(args, idle());
    require(done.status == 0, "xdotool " + args[1] + " failed: " + done.err);
  }

  // Waits until the page has drawn what it shows now, then writes the window's content.
  void shoot(const std::string& name) {
    page_->eval("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));");
    page_->iterate_for(500ms);
    write(name, {"import", "-window", window_});
  }

  // Writes what `import` (with these arguments before the file) captures as <name>.png.
  void write(const std::string& name, std::vector<std::string> import) {
    const fs::path file = out_ / (name + ".png");
    import.push_back(file.string());
    const testing::CommandResult shot = testing::run_command(import, idle());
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
