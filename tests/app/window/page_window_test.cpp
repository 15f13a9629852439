// The program's real page in the real window: what shows at load, and one call through the bridge.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include <nlohmann/json.hpp>

#include "page/html.h"
#include "tests/support/test_window.h"
#include "tests/support/xvfb_display.h"

namespace amberlocker {
namespace {

using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

const auto* const xvfb = ::testing::AddGlobalTestEnvironment(new testing::XvfbEnvironment);

class PageWindowTest : public ::testing::Test {
 protected:
  PageWindowTest() {
    std::vector<Operation> operations;
    const std::pair<const char*, std::size_t> signatures[] = {
        {"unlock", 1}, {"create", 1}, {"start_mining", 1}, {"stop_mining", 0}, {"get_mining_stats", 0}, {"send", 3}};
    for (const auto& [name, arity] : signatures) {
      operations.push_back(
          answered_at_once(name, arity, [this, op = std::string(name)](const std::vector<std::string>& args) {
            calls_.push_back({op, args});
            return std::string(R"({"ok":true,"address":"0xfeed"})");
          }));
    }
    WindowSettings settings = testing::window_settings("AmberLocker v1.0.0", make_html("1.0.0"));
    window_ =
        std::make_unique<testing::TestWindow>(testing::load_test_plugin(), std::move(settings), std::move(operations));
    window_->wait_loaded();
  }

  json eval(const std::string& script) { return json::parse(window_->evaluate(script)); }

  // Which of the three screens show.
  json screens() {
    return eval(R"JS(
      const shown = (id) => {
        const element = document.getElementById(id);
        return getComputedStyle(element).display !== "none" && element.getClientRects().length > 0;
      };
      return { lock: shown("lockScreen"), create: shown("createScreen"), dashboard: shown("dashboard") };)JS");
  }

  std::vector<std::pair<std::string, std::vector<std::string>>> calls_;
  std::unique_ptr<testing::TestWindow> window_;
};

TEST_F(PageWindowTest, OpensOnTheLockScreenAloneWithTheVersionInItsSubtitle) {
  EXPECT_EQ(screens(), json::parse(R"({"lock": true, "create": false, "dashboard": false})"));
  EXPECT_EQ(eval("return document.querySelector('.subtitle').textContent;"), "Multi-Coin Hardware Wallet v1.0.0");
  EXPECT_EQ(window_->title(), "AmberLocker v1.0.0");  // not the document's own title
  EXPECT_TRUE(calls_.empty()) << "the page calls nothing at load";
}

TEST_F(PageWindowTest, UnlockButtonReachesTheOperationThroughTheBridge) {
  eval(R"JS(
    document.getElementById("unlockPass").value = "pass word";
    document.querySelector("#lockScreen .btn-primary").click();)JS");
  ASSERT_TRUE(window_->wait_until([&] { return !calls_.empty(); }));
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].first, "unlock");
  EXPECT_EQ(calls_[0].second, std::vector<std::string>{"pass word"});
  // The page takes the answer and shows the dashboard with the address.
  ASSERT_TRUE(window_->wait_until([&] { return screens()["dashboard"].get<bool>(); }));
  EXPECT_EQ(screens(), json::parse(R"({"lock": false, "create": false, "dashboard": true})"));
  EXPECT_EQ(eval("return document.getElementById('address').textContent;"), "0xfeed");
}

// The web view's own controls on the send tab, the coin selector and the amount's spin buttons,
// are drawn in their dark variant: the page's white text on them can be read.
TEST_F(PageWindowTest, TheSendFormsControlsAreDrawnDarkUnderTheirWhiteText) {
  const json controls = eval(R"JS(
    document.getElementById("lockScreen").classList.add("hidden");
    document.getElementById("dashboard").classList.remove("hidden");
    showTab("send");
    const box = (id) => {
      const r = document.getElementById(id).getBoundingClientRect();
      return [Math.round(r.left), Math.round(r.top), Math.round(r.right), Math.round(r.bottom)];
    };
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    return {
      schemes: ["sendCoin", "sendAmount"].map((id) => getComputedStyle(document.getElementById(id)).colorScheme),
      text: getComputedStyle(document.getElementById("sendCoin")).color,
      coin: box("sendCoin"),
      amount: box("sendAmount"),
    };)JS");
  EXPECT_EQ(controls["schemes"], json::parse(R"(["dark", "dark"])"));
  EXPECT_EQ(controls["text"], "rgb(255, 255, 255)");

  const auto lightness = [](unsigned rgb) { return std::max({(rgb >> 16) & 0xffu, (rgb >> 8) & 0xffu, rgb & 0xffu}); };
  // The selector's face, between its text and its arrow; the spin buttons, at the field's right
  // end inside its padding.
  const int coin_y = (controls["coin"][1].get<int>() + controls["coin"][3].get<int>()) / 2;
  const int coin_x =
      controls["coin"][0].get<int>() + (controls["coin"][2].get<int>() - controls["coin"][0].get<int>()) * 3 / 5;
  const int spin_x = controls["amount"][2].get<int>() - 24;
  const int spin_y = (controls["amount"][1].get<int>() + controls["amount"][3].get<int>()) / 2;
  std::optional<unsigned> face, spin;
  ASSERT_TRUE(window_->wait_until(
      [&] {
        face = window_->pixel(coin_x, coin_y);
        spin = window_->pixel(spin_x, spin_y);
        return face && spin && lightness(*face) < 0x80 && lightness(*spin) < 0x80;
      },
      std::chrono::seconds(20)))
      << std::hex << "the selector's face " << face.value_or(0) << ", the spin buttons " << spin.value_or(0);
}

}  // namespace
}  // namespace amberlocker
