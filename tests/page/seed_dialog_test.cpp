// The seed message of the real page in the window's own dialog: a create answered at once by a
// scripted operation, the page's own alert() and the real dialog. The dialog holds the whole seed,
// and it opens over the dashboard, with the dashboard already on the screen, also while every core
// of the machine is busy.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/page/page_driver.h"
#include "tests/support/child_process.h"
#include "tests/support/x_window.h"
#include "tests/support/xvfb_display.h"

namespace amberlocker {
namespace {

using json = nlohmann::ordered_json;
using testing::PageDriver;
using namespace std::chrono_literals;

const auto* const xvfb = ::testing::AddGlobalTestEnvironment(new testing::XvfbEnvironment);

constexpr const char* ADDRESS = "0x52908400098527886e0f7030069857d2e4169ee7";
// A seed as the program writes them (Base64 of 64 bytes), with no "/" in its 86 characters.
constexpr const char* SEED =
    "q0Zr8Kx1V+3mTn5bYw9PcLd2Ue7RaHs4Jf6Gk0Bi8Nv1Oz3Qp5Mx7Wt9Ey2Cu4Dl6Fj8Hg0Ia1Kb3Lc5Md7Ne9Of2Pg4Q==";

// The accent gradient (#00f2fe to #4facfe) of the dashboard's large balance: the create screen
// has none of it below the heading.
bool accent(unsigned rgb) {
  const unsigned r = (rgb >> 16) & 0xffu, g = (rgb >> 8) & 0xffu, b = rgb & 0xffu;
  return r < 100 && g > 150 && b > 200;
}

// A box as left, top, right, bottom in the window's pixels.
using Box = std::vector<int>;

std::size_t accent_pixels(const testing::WindowPixels& pixels, const Box& box) {
  std::size_t n = 0;
  for (int y = box.at(1); y < box.at(3); ++y) {
    for (int x = box.at(0); x < box.at(2); ++x) n += accent(pixels.at(x, y)) ? 1 : 0;
  }
  return n;
}

// The page's operations: create answers at once with a wallet of fixed address and seed.
std::vector<Operation> answering_create() {
  const auto ok = [](const std::vector<std::string>&) { return std::string(R"({"ok":true})"); };
  return {answered_at_once("unlock", 1, ok),
          answered_at_once("create", 1,
                           [](const std::vector<std::string>&) {
                             return json({{"ok", true}, {"address", ADDRESS}, {"seed", SEED}}).dump();
                           }),
          answered_at_once("start_mining", 1, ok),
          answered_at_once("stop_mining", 0, ok),
          answered_at_once("get_mining_stats", 0, ok),
          answered_at_once("send", 3, ok)};
}

// Busy loops on every core while the object lives.
class BusyMachine {
 public:
  BusyMachine() {
    const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < cores; ++i) {
      testing::ChildOptions options;
      options.argv = {"/bin/sh", "-c", "while :; do :; done"};
      loops_.push_back(std::make_unique<testing::ChildProcess>(options));
    }
  }

 private:
  std::vector<std::unique_ptr<testing::ChildProcess>> loops_;
};

// Creates a wallet through the page and answers what the window showed as the seed's dialog
// opened; closes the dialog with Return and checks that the page goes on to the dashboard.
struct SeedShown {
  testing::WindowPixels create_screen;  // the window just before "Create Wallet" was clicked
  testing::WindowPixels at_opening;     // the window as the dialog opened
  testing::PageDialogView dialog;
  Box balance;  // the large balance's box on the dashboard
};

SeedShown create_and_look(PageDriver& page) {
  SeedShown seen;
  page.click("Create New Wallet");
  page.fill("createPass", "correct horse 42");
  page.fill("createPass2", "correct horse 42");
  // Without the focus, whose field's accent border lies where the dashboard's balance will be.
  page.eval("document.activeElement.blur();");
  page.eval("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));");
  page.iterate_for(300ms);
  seen.create_screen = page.window().capture();
  page.click("Create Wallet");
  EXPECT_TRUE(page.window().await_dialog()) << "the seed does not show";
  seen.at_opening = page.window().capture();  // before anything else has run
  seen.dialog = page.window().dialog();

  const auto idle = [&] { page.window().iterate(10ms); };
  const std::optional<std::string> dialog = testing::find_window("AmberLocker", idle);
  EXPECT_TRUE(dialog);
  if (dialog) {
    EXPECT_EQ(testing::run_command({"xdotool", "windowfocus", "--sync", *dialog}, idle).status, 0);
    EXPECT_EQ(testing::run_command({"xdotool", "key", "--clearmodifiers", "Return"}, idle).status, 0);
  }
  EXPECT_TRUE(page.wait_until([&] { return !page.window().dialog().facts.showing; })) << "the dialog stays";
  EXPECT_EQ(page.screens(), testing::DASHBOARD_ONLY);
  seen.balance = page.eval(R"JS(
    const r = document.getElementById("ethBalance").getBoundingClientRect();
    return [Math.floor(r.left * devicePixelRatio), Math.floor(r.top * devicePixelRatio),
            Math.ceil(r.right * devicePixelRatio), Math.ceil(r.bottom * devicePixelRatio)];)JS")
                     .get<Box>();
  return seen;
}

TEST(SeedDialogTest, HoldsTheWholeSeedOverTheDashboard) {
  PageDriver page(answering_create(), testing::Messages::shown);
  const SeedShown seen = create_and_look(page);
  EXPECT_EQ(seen.dialog.title, "AmberLocker");
  EXPECT_EQ(seen.dialog.text, std::string("Wallet created! Save your seed: ") + SEED);
  EXPECT_EQ(seen.dialog.facts.laid_out_bytes, seen.dialog.text.size());
  EXPECT_FALSE(seen.dialog.facts.ellipsized);
  EXPECT_TRUE(seen.dialog.facts.text_inside);
  EXPECT_GT(accent_pixels(seen.at_opening, seen.balance), 500u) << "the dashboard is not on the screen";
  EXPECT_EQ(page.text("address"), ADDRESS);
}

// Each round is a fresh window: the create screen, then the seed's dialog. On a busy machine the
// dashboard's frame is longer on its way to the screen; the dialog still waits for it.
TEST(SeedDialogTest, OpensOnlyOnceTheDashboardIsOnTheScreenAlsoOnABusyMachine) {
  const BusyMachine busy;
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    PageDriver page(answering_create(), testing::Messages::shown);
    const SeedShown seen = create_and_look(page);
    if (HasFailure()) return;
    ASSERT_LT(accent_pixels(seen.create_screen, seen.balance), 50u) << "the create screen shows the accent there";
    EXPECT_GT(accent_pixels(seen.at_opening, seen.balance), 500u)
        << "the dialog opened over what the window showed before the dashboard";
  }
}

}  // namespace
}  // namespace amberlocker
