// The program's real page in the real window: what shows at load, and one call through the bridge.
#include <gtest/gtest.h>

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
    window_ = std::make_unique<testing::TestWindow>(testing::plugin_beside_test(), std::move(settings),
                                                    std::move(operations));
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

}  // namespace
}  // namespace amberlocker
