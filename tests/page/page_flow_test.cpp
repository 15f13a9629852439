// The page with the program's real operations (wallet, vault file, simulated mining and sending) in
// the real window, in a folder of its own: creating, unlocking, the password rules, the tabs,
// mining, sending and copying the address, as the page's own buttons do them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/shell/console.h"
#include "app/shell/operations.h"
#include "bridge/api.h"
#include "bridge/mining.h"
#include "tests/page/page_driver.h"
#include "tests/page/poll_timers.h"
#include "tests/support/address_swap.h"
#include "tests/support/captured_stdout.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_window.h"
#include "tests/support/xvfb_display.h"
#include "vault/wallet.h"

namespace amberlocker {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using testing::PageCall;
using testing::PageDriver;
using namespace std::chrono_literals;

const auto* const xvfb = ::testing::AddGlobalTestEnvironment(new testing::XvfbEnvironment);

constexpr const char* PASSWORD = "correct horse 42";

using testing::CREATE_ONLY;
using testing::DASHBOARD_ONLY;
using testing::LOCK_ONLY;
using testing::WALLET_TAB;

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// One page over the real operations, with its own wallet, in its own working directory.
class PageFlowTest : public ::testing::Test {
 protected:
  PageFlowTest() { reset_mining(); }
  ~PageFlowTest() override { reset_mining(); }

  // Leaves a vault file sealed under `password` in the folder, made by another wallet.
  void store_vault(const std::string& password) {
    Wallet other;
    other.create(password);
  }

  // Opens the create screen, fills both fields and submits them.
  void submit_create(const std::string& password, const std::string& confirmation) {
    page.click("Create New Wallet");
    page.fill("createPass", password);
    page.fill("createPass2", confirmation);
    page.click("Create Wallet");
  }

  // Creates the wallet through the page and waits for the dashboard and the seed message.
  void create_through_page(const std::string& password = PASSWORD) {
    submit_create(password, password);
    ASSERT_TRUE(page.wait_until([&] { return !page.alerts().empty(); }));
    ASSERT_EQ(page.screens(), DASHBOARD_ONLY);
  }

  std::size_t count(const std::string& name) const { return testing::count_named(calls, name); }

  std::string address() const { return wallet.data.at("keys").at("address").get<std::string>(); }

  testing::TempDir dir;
  testing::WorkingDirectory cwd{dir.path()};
  Wallet wallet;
  Api api{wallet, print_line};
  std::vector<PageCall> calls;
  PageDriver page{testing::logged(api_operations(api), calls)};
};

TEST_F(PageFlowTest, CreateShowsTheSeedOverTheDashboardAndTheVaultOpensInASecondWindow) {
  EXPECT_EQ(page.screens(), LOCK_ONLY);
  page.click("Create New Wallet");
  EXPECT_EQ(page.screens(), CREATE_ONLY);
  page.fill("createPass", PASSWORD);
  page.fill("createPass2", PASSWORD);
  page.click("Create Wallet");
  ASSERT_TRUE(page.wait_until([&] { return !page.alerts().empty(); }));

  ASSERT_EQ(calls, (std::vector<PageCall>{{"create", {PASSWORD}}}));
  const std::string seed = wallet.data.at("keys").at("seed").get<std::string>();
  ASSERT_FALSE(seed.empty());
  // The message came once the dashboard had replaced the create screen and showed the address.
  EXPECT_EQ(page.alert_log(), json::array({{{"text", "Wallet created! Save your seed: " + seed},
                                            {"screens", DASHBOARD_ONLY},
                                            {"address", address()}}}));
  EXPECT_EQ(page.screens(), DASHBOARD_ONLY);
  EXPECT_EQ(page.tabs(), WALLET_TAB);
  EXPECT_EQ(page.text("address"), address());
  EXPECT_EQ(page.eval("return walletData;"), json({{"ok", true}, {"address", address()}, {"seed", seed}}));
  // Once answered, the password is no longer in the fields.
  EXPECT_EQ(page.value("createPass"), "");
  EXPECT_EQ(page.value("createPass2"), "");

  const fs::path vault = dir / "vault.dat";
  EXPECT_EQ(testing::read_file(vault).size(), 416u);
  EXPECT_EQ(mode_of(vault), 0600u);

  // A second window over a wallet of its own unlocks the file with the same password.
  Wallet second_wallet;
  Api second_api{second_wallet, print_line};
  std::vector<PageCall> second_calls;
  PageDriver second(testing::logged(api_operations(second_api), second_calls));
  second.fill("unlockPass", PASSWORD);
  second.click("Unlock");
  ASSERT_TRUE(second.wait_until([&] { return second.screens() == DASHBOARD_ONLY; }));
  EXPECT_EQ(second_calls, (std::vector<PageCall>{{"unlock", {PASSWORD}}}));
  EXPECT_EQ(second.text("address"), address());
  EXPECT_EQ(second.tabs(), WALLET_TAB);
  EXPECT_EQ(second.eval("return walletData;"), json({{"ok", true}, {"address", address()}}));
  EXPECT_EQ(second.value("unlockPass"), "");
  EXPECT_TRUE(second.alerts().empty());
}

enum class VaultFile { none, sealed, altered };  // altered: its address swapped without the password

struct UnlockCase {
  const char* name;
  VaultFile vault;    // sealed under PASSWORD, when there is one
  const char* typed;  // what the password field holds
  const char* shown;  // the one message
  bool reaches_host;
  const char* console;  // what the program prints on its console
};
void PrintTo(const UnlockCase& c, std::ostream* out) { *out << c.name; }

class UnlockRefusalTest : public PageFlowTest, public ::testing::WithParamInterface<UnlockCase> {};

TEST_P(UnlockRefusalTest, ShowsItsMessageAndStaysOnTheLockScreenWithTheFieldAsTyped) {
  const UnlockCase& c = GetParam();
  std::string sealed;
  if (c.vault != VaultFile::none) {
    store_vault(PASSWORD);
    sealed = testing::read_file(dir / "vault.dat");
  }
  if (c.vault == VaultFile::altered) {
    Wallet reader;
    ASSERT_TRUE(reader.unlock(PASSWORD));
    testing::write_file(dir / "vault.dat",
                        testing::swap_address(sealed, reader.get_address(), "0x" + std::string(40, 'e')));
  }
  {
    testing::CapturedStdout out;
    page.fill("unlockPass", c.typed);
    page.click("Unlock");
    ASSERT_TRUE(page.wait_until([&] { return !page.alerts().empty(); }));
    EXPECT_EQ(out.text(), c.console);
  }
  EXPECT_EQ(page.alerts(), std::vector<std::string>{c.shown});
  EXPECT_EQ(page.screens(), LOCK_ONLY);
  EXPECT_EQ(page.value("unlockPass"), c.typed);
  EXPECT_EQ(page.eval("return walletData;"), json(nullptr));
  EXPECT_EQ(calls, (c.reaches_host ? std::vector<PageCall>{{"unlock", {c.typed}}} : std::vector<PageCall>{}));

  if (c.vault != VaultFile::none) {  // the lock screen still works: the right password opens the wallet
    testing::write_file(dir / "vault.dat", sealed);
    page.fill("unlockPass", PASSWORD);
    page.click("Unlock");
    ASSERT_TRUE(page.wait_until([&] { return page.screens() == DASHBOARD_ONLY; }));
    EXPECT_EQ(page.tabs(), WALLET_TAB);
    EXPECT_EQ(page.text("address"), address());
    EXPECT_EQ(page.alerts().size(), 1u);
  }
}

constexpr const char* ALTERED_MESSAGE =
    "vault.dat was changed after it was sealed and was not opened. Restore it from a backup.";
constexpr const char* ALTERED_LINE = "[ERROR] vault.dat was changed after it was sealed, so it was not opened\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, UnlockRefusalTest,
    ::testing::Values(UnlockCase{"WrongPassword", VaultFile::sealed, "correct horse 43", "Invalid password", true, ""},
                      UnlockCase{"TrailingSpaceIsNotTrimmed", VaultFile::sealed, "correct horse 42 ",
                                 "Invalid password", true, ""},
                      UnlockCase{"SpacesOnlyGoToTheHost", VaultFile::sealed, "   ", "Invalid password", true, ""},
                      UnlockCase{"NoVaultFile", VaultFile::none, PASSWORD, "Invalid password", true, ""},
                      UnlockCase{"EmptyFieldCallsNothing", VaultFile::sealed, "", "Enter password", false, ""},
                      // The right password on an altered vault: its own message, not "Invalid password".
                      UnlockCase{"AlteredVault", VaultFile::altered, PASSWORD, ALTERED_MESSAGE, true, ALTERED_LINE},
                      // A wrong password on it fails before the integrity is looked at: only a wrong password.
                      UnlockCase{"WrongPasswordOnAnAlteredVault", VaultFile::altered, "correct horse 43",
                                 "Invalid password", true, ""}),
    testing::case_name<UnlockCase>);

struct CreateCase {
  const char* name;
  const char* password;
  const char* confirmation;
  const char* refusal;  // the message, or nullptr when the password reaches the host
};
void PrintTo(const CreateCase& c, std::ostream* out) { *out << c.name; }

class CreateRuleTest : public PageFlowTest, public ::testing::WithParamInterface<CreateCase> {};

TEST_P(CreateRuleTest, AppliesTheLengthRuleBeforeTheMatchRuleAndPassesTheTextUnchanged) {
  const CreateCase& c = GetParam();
  submit_create(c.password, c.confirmation);
  ASSERT_TRUE(page.wait_until([&] { return !page.alerts().empty(); }));
  if (c.refusal != nullptr) {
    EXPECT_EQ(page.alerts(), std::vector<std::string>{c.refusal});
    EXPECT_EQ(page.screens(), CREATE_ONLY);
    EXPECT_EQ(page.value("createPass"), c.password);
    EXPECT_EQ(page.value("createPass2"), c.confirmation);
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(fs::exists(dir / "vault.dat"));
  } else {
    EXPECT_EQ(calls, (std::vector<PageCall>{{"create", {c.password}}}));
    EXPECT_EQ(page.screens(), DASHBOARD_ONLY);
    ASSERT_EQ(page.alerts().size(), 1u);
    EXPECT_EQ(page.alerts()[0].rfind("Wallet created! Save your seed: ", 0), 0u) << page.alerts()[0];
    Wallet reopened;  // sealed under exactly the text typed
    EXPECT_TRUE(reopened.unlock(c.password));
    EXPECT_EQ(reopened.get_address(), page.text("address"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CreateRuleTest,
    ::testing::Values(
        CreateCase{"SevenCharsAndAnotherConfirmationDrawTheLengthMessage", "abcdefg", "zyxwvut1",
                   "Password must be 8+ chars"},
        CreateCase{"SevenCodeUnitsWithAnAstralCharacter", "abcde🔐", "abcde🔐", "Password must be 8+ chars"},
        CreateCase{"EmptyPasswords", "", "", "Password must be 8+ chars"},
        CreateCase{"CaseCountsInTheMatch", "Correct horse", "correct horse", "Passwords do not match"},
        CreateCase{"ConfirmationIsNotTrimmed", "correct horse", "correct horse ", "Passwords do not match"},
        CreateCase{"EightCharsEqualReachTheHost", "abcdefgh", "abcdefgh", nullptr},
        CreateCase{"FourAstralCharactersAreEightCodeUnits", "🔐🔐🔐🔐", "🔐🔐🔐🔐", nullptr}),
    testing::case_name<CreateCase>);

TEST_F(PageFlowTest, CreateOverAnExistingVaultSaysSoOnceAndLeadsToTheLockScreenWhereItUnlocks) {
  store_vault("the first password");
  const std::string before = testing::read_file(dir / "vault.dat");
  submit_create(PASSWORD, PASSWORD);
  ASSERT_TRUE(page.wait_until([&] { return !page.alerts().empty(); }));
  testing::settle(page);  // a second message, which must not come, would have shown by now
  EXPECT_EQ(page.alerts(), std::vector<std::string>{"A wallet already exists here. Unlock it instead."});
  EXPECT_EQ(calls, (std::vector<PageCall>{{"create", {PASSWORD}}}));
  EXPECT_EQ(page.screens(), LOCK_ONLY);
  EXPECT_EQ(page.value("createPass"), PASSWORD) << "the create screen keeps what was typed";
  EXPECT_EQ(page.value("createPass2"), PASSWORD);
  EXPECT_EQ(page.eval("return walletData;"), json(nullptr));
  EXPECT_EQ(testing::read_file(dir / "vault.dat"), before);

  // "Unlock it instead": the wallet that is there opens with its own password.
  page.fill("unlockPass", "the first password");
  page.click("Unlock");
  ASSERT_TRUE(page.wait_until([&] { return page.screens() == DASHBOARD_ONLY; }));
  EXPECT_EQ(page.tabs(), WALLET_TAB);
  Wallet stored;
  ASSERT_TRUE(stored.unlock("the first password"));
  EXPECT_EQ(page.text("address"), stored.get_address());
  EXPECT_EQ(page.alerts().size(), 1u);
}

TEST_F(PageFlowTest, CreateInAFolderThatCannotTakeTheVaultSaysWhyAndStaysOnTheCreateScreen) {
  // The working directory is removed while the page shows: no file can be made in it any more.
  fs::remove_all(dir.path());
  submit_create(PASSWORD, PASSWORD);
  ASSERT_TRUE(page.wait_until([&] { return !page.alerts().empty(); }));
  testing::settle(page);  // a second message, which must not come, would have shown by now
  EXPECT_EQ(page.alerts(), std::vector<std::string>{
                               "Could not create the wallet: cannot create vault.dat: No such file or directory"});
  EXPECT_EQ(calls, (std::vector<PageCall>{{"create", {PASSWORD}}}));
  EXPECT_EQ(page.screens(), CREATE_ONLY);
  EXPECT_EQ(page.value("createPass"), PASSWORD);
  EXPECT_EQ(page.value("createPass2"), PASSWORD);
  EXPECT_EQ(page.eval("return walletData;"), json(nullptr));
}

TEST_F(PageFlowTest, EachTabSwitchShowsOneTabMarksOneButtonAndKeepsFormMiningAndStatistics) {
  create_through_page();
  page.click_nav("Send");
  page.fill("sendCoin", "SOL");
  page.fill("sendTo", "0xrecipient");
  page.fill("sendAmount", "2.5");
  page.click_nav("Mining");
  page.click("▶ Start Mining");
  ASSERT_TRUE(page.wait_until([&] { return page.mining()["rate"] == "1500000"; }));
  const json running = page.mining();
  ASSERT_EQ(running["state"], "Mining Active");

  // Every move between the three tabs, the same one included.
  const std::pair<const char*, const char*> steps[] = {
      {"Wallet", "tab-wallet"}, {"Send", "tab-send"},     {"Mining", "tab-mining"}, {"Wallet", "tab-wallet"},
      {"Mining", "tab-mining"}, {"Send", "tab-send"},     {"Send", "tab-send"},     {"Wallet", "tab-wallet"},
      {"Wallet", "tab-wallet"}, {"Mining", "tab-mining"}, {"Mining", "tab-mining"}};
  for (const auto& [caption, tab] : steps) {
    SCOPED_TRACE(caption);
    page.click_nav(caption);
    EXPECT_EQ(page.tabs(), json({{"visible", {tab}}, {"marked", {caption}}}));
    EXPECT_EQ(page.screens(), DASHBOARD_ONLY);
    EXPECT_EQ(page.value("sendCoin"), "SOL");
    EXPECT_EQ(page.value("sendTo"), "0xrecipient");
    EXPECT_EQ(page.value("sendAmount"), "2.5");
    EXPECT_EQ(page.mining(), running);
  }
  EXPECT_EQ(count("send"), 0u);
  EXPECT_EQ(page.alerts().size(), 1u);  // the seed message alone
}

TEST_F(PageFlowTest, MiningStartsPollsWhileAnotherTabShowsAndStops) {
  create_through_page();
  testing::watch_poll_timers(page);
  page.click_nav("Mining");
  EXPECT_EQ(
      page.mining(),
      json({{"state", "Idle"}, {"start", true}, {"stop", false}, {"pulsing", false}, {"hashes", "0"}, {"rate", "0"}}));
  // Marks that only the page's writes replace.
  page.eval(
      "document.getElementById('hashCount').textContent = '-';"
      "document.getElementById('hashrate').textContent = '-';");
  {
    testing::CapturedStdout out;
    page.click("▶ Start Mining");
    ASSERT_TRUE(page.wait_until([&] { return page.mining()["rate"] != "-"; }));
    EXPECT_EQ(out.text(), "[MINER] Starting mining to " + address() + "\n");
  }
  EXPECT_EQ(page.mining(), json({{"state", "Mining Active"},
                                 {"start", false},
                                 {"stop", true},
                                 {"pulsing", true},
                                 {"hashes", "0"},
                                 {"rate", "1500000"}}));
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[1], (PageCall{"start_mining", {address()}}));
  EXPECT_EQ(calls[2], (PageCall{"get_mining_stats", {}}));

  // Polling goes on while the wallet tab shows.
  page.click_nav("Wallet");
  const std::size_t polls = count("get_mining_stats");
  ASSERT_TRUE(page.wait_until([&] { return count("get_mining_stats") >= polls + 2; }));
  EXPECT_EQ(page.tabs(), WALLET_TAB);
  page.click_nav("Mining");
  EXPECT_EQ(page.mining()["rate"], "1500000");

  page.click("⬛ Stop Mining");
  ASSERT_TRUE(page.wait_until([&] { return page.mining()["state"] == "Stopped"; }));
  // A later poll comes only from a timer that a poll's answer sets; once every such timer has run
  // to its end, none can come any more.
  ASSERT_TRUE(page.wait_until([&] {
    const json timers = testing::poll_timers(page);
    return timers["waiting"] == 0 && timers["running"] == 0;
  }));
  const std::size_t after = count("get_mining_stats");
  // The host's own order of the calls: which polls it answered after the stop.
  const auto stop_call = std::find(calls.begin(), calls.end(), PageCall{"stop_mining", {}});
  ASSERT_NE(stop_call, calls.end());
  const auto polls_after_stop = std::count(stop_call, calls.end(), PageCall{"get_mining_stats", {}});
  EXPECT_LE(polls_after_stop, 1) << "at most the poll already set may still run";
  // A poll that reached the host after the stop writes what the host says then.
  EXPECT_EQ(page.mining(), json({{"state", "Stopped"},
                                 {"start", true},
                                 {"stop", false},
                                 {"pulsing", false},
                                 {"hashes", "0"},
                                 {"rate", polls_after_stop > 0 ? "0" : "1500000"}}));
  EXPECT_EQ(std::count(calls.begin(), calls.end(), PageCall{"stop_mining", {}}), 1);

  // From stopped, a start runs again.
  page.click("▶ Start Mining");
  ASSERT_TRUE(page.wait_until([&] { return page.mining()["rate"] == "1500000" && count("get_mining_stats") > after; }));
  EXPECT_EQ(page.mining()["state"], "Mining Active");
  page.click("⬛ Stop Mining");
  ASSERT_TRUE(page.wait_until([&] { return page.mining()["state"] == "Stopped"; }));
  EXPECT_EQ(page.alerts().size(), 1u);  // mining shows no message
}

struct SendCase {
  const char* coin;
  const char* to;
  const char* amount;  // what is put into the number field
  const char* shown;
  bool sent;
};

TEST_F(PageFlowTest, SendChecksItsFieldsAndRepeatsTheAmountTextInItsMessage) {
  create_through_page();
  page.click_nav("Send");
  EXPECT_EQ(page.value("sendCoin"), "ETH");
  const SendCase cases[] = {
      {"ETH", "", "1", "Fill all fields", false},
      {"ETH", "0xabc", "", "Fill all fields", false},
      {"ETH", "0xabc", "twelve", "Fill all fields", false},  // not a number: the field's value is empty
      // Not a number above 0: refused, nothing sent.
      {"BTC", "0xabc", "0", "Amount must be a number above 0", false},
      {"ARB", "0xabc", "-2.5", "Amount must be a number above 0", false},
      {"ETH", "0xabc", "-0", "Amount must be a number above 0", false},
      {"ETH", "0xabc", "0.000", "Amount must be a number above 0", false},
      {"ETH", "0xabc", "1e-400", "Amount must be a number above 0", false},  // 0 as a number
      {"ETH", "0xabc", "1e999", "Fill all fields", false},  // beyond any number: the field's value is empty
      {"SOL", " any text ", "0.50", "Sent 0.50 SOL", true},
      {"USDT", "0xabc", "1e3", "Sent 1e3 USDT", true},
      {"BTC", "0xabc", "1e-300", "Sent 1e-300 BTC", true},
      {"USDC", " ", "12345678.000001", "Sent 12345678.000001 USDC", true},
  };
  std::vector<PageCall> expected_sends;
  for (const SendCase& c : cases) {
    SCOPED_TRACE(std::string(c.coin) + " to '" + c.to + "' amount '" + c.amount + "'");
    page.fill("sendCoin", c.coin);
    page.fill("sendTo", c.to);
    page.fill("sendAmount", c.amount);
    const std::string amount_value = page.value("sendAmount");
    const std::size_t shown_before = page.alerts().size();
    page.click("Send");
    ASSERT_TRUE(page.wait_until([&] { return page.alerts().size() > shown_before; }));
    EXPECT_EQ(page.alerts().back(), c.shown);
    if (c.sent) expected_sends.push_back({"send", {c.coin, c.to, amount_value}});
    // The form keeps its contents.
    EXPECT_EQ(page.value("sendCoin"), c.coin);
    EXPECT_EQ(page.value("sendTo"), c.to);
    EXPECT_EQ(page.value("sendAmount"), amount_value);
  }
  std::vector<PageCall> sends;
  for (const auto& call : calls) {
    if (call.name == "send") sends.push_back(call);
  }
  EXPECT_EQ(sends, expected_sends);
  EXPECT_EQ(expected_sends[0].args[2], "0.50") << "the amount travels as the field's text";
}

TEST_F(PageFlowTest, CopyPutsTheAddressOnTheClipboardOnARealClick) {
  create_through_page();
  const auto idle = [this] { page.window().iterate(std::chrono::milliseconds(10)); };
  const auto clipboard = [&] { return testing::run_command({"xclip", "-o", "-selection", "clipboard"}, idle).out; };
  ASSERT_NE(clipboard(), address());  // a fresh display: nothing there yet

  const std::optional<std::string> window = testing::find_window(testing::PAGE_WINDOW_TITLE, idle);
  ASSERT_TRUE(window);
  const json centre = page.eval(R"JS(
    const button = [...document.querySelectorAll("#tab-wallet button")].find(
        (b) => b.textContent.includes("Copy Address"));
    button.scrollIntoView({ block: "center" });
    const box = button.getBoundingClientRect();
    return [Math.round((box.left + box.width / 2) * devicePixelRatio),
            Math.round((box.top + box.height / 2) * devicePixelRatio)];)JS");
  page.iterate_for(200ms);  // a scroll, if there was one, reaches the screen
  const testing::CommandResult clicked =
      testing::run_command({"xdotool", "mousemove", "--window", *window, "--sync", std::to_string(centre[0].get<int>()),
                            std::to_string(centre[1].get<int>()), "click", "1"},
                           idle);
  ASSERT_EQ(clicked.status, 0) << clicked.err;
  ASSERT_TRUE(page.wait_until([&] { return page.alerts().size() == 2u; }));
  EXPECT_EQ(page.alerts().back(), "Address copied!");

  // The window owns the selection, so it answers while the loop runs; the write may end later.
  std::string pasted;
  EXPECT_TRUE(page.wait_until([&] { return (pasted = clipboard()) == address(); }, std::chrono::seconds(30)))
      << "the clipboard holds '" << pasted << "'";

  // A click from a script is no user gesture, so the clipboard may refuse it; the message shows
  // all the same.
  page.click("📋 Copy Address");
  const std::vector<std::string> alerts = page.alerts();
  ASSERT_EQ(alerts.size(), 3u);
  EXPECT_EQ(alerts[0].rfind("Wallet created! Save your seed: ", 0), 0u) << alerts[0];
  EXPECT_EQ(alerts[1], "Address copied!");
  EXPECT_EQ(alerts[2], "Address copied!");
}

}  // namespace
}  // namespace amberlocker
