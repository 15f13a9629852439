/*
 * Drives the wallet's operations directly, without a window, and checks the JSON they answer, the
 * vault file they leave and the wallet held in memory. The fixture gives each test a temporary
 * working folder, where vault.dat is created, and an operations object whose console lines are
 * collected in a string. Creating and unlocking are checked by decrypting the file separately or
 * by opening it with a second, empty wallet. Mining state is global to the process, so it is reset
 * before each test.
 */
#include "bridge/api.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <set>

#include "bridge/mining.h"
#include "tests/support/bytes.h"
#include "tests/support/temp_dir.h"
#include "vault/sealing.h"
#include "vault/vault_error.h"

namespace amberlocker {
namespace {

using nlohmann::ordered_json;
using testing::read_file;
using testing::TempDir;
using testing::WorkingDirectory;
using testing::write_file;

// The member names of a result object, in order, each with its JSON type.
std::string shape(const ordered_json& result) {
  // {"ok": true, "address": "x"} gives "ok:boolean address:string ". Each member adds a trailing
  // space, so expected texts end with one.
  std::string out;
  for (const auto& [name, value] : result.items()) out += name + ":" + value.type_name() + " ";
  return out;
}

class ApiTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_mining(); }
  // The order of declaration matters: the folder must exist before cwd is built from its path, and
  // it is destroyed after cwd. Likewise wallet and printed come before the api that uses them.
  TempDir dir;
  WorkingDirectory cwd{dir.path()};
  Wallet wallet;
  std::string printed;  // the console lines that the operations wrote, each with its line feed
  Api api{wallet, [this](std::string_view line) { printed.append(line).push_back('\n'); }};
};

// An operation's console that cannot be written to.
void console_fails(std::string_view /*line*/) {
  throw std::runtime_error("cannot write to standard output: Broken pipe");
}

TEST_F(ApiTest, CreateAnswersAddressAndSeedOfTheStoredRecord) {
  const ordered_json created = api.create("eight chars");
  EXPECT_EQ(shape(created), "ok:boolean address:string seed:string ");
  EXPECT_EQ(created["ok"], true);
  EXPECT_EQ(created["address"], ordered_json(wallet.data["keys"]["address"]));
  const std::string sealed = read_file(dir / "vault.dat");
  EXPECT_EQ(sealed.size(), 416u);
  // Decrypts the file without going through the api, so the answer is compared with what was
  // really stored.
  const ordered_json stored = decrypt_data(testing::bytes(sealed), "eight chars");
  EXPECT_EQ(created["address"], stored.at("keys").at("address"));
  EXPECT_EQ(created["seed"], stored.at("keys").at("seed"));
  // Searches the whole answer, so the private key may not appear under any member name.
  EXPECT_EQ(created.dump().find(stored.at("keys").at("private_key").get<std::string>()), std::string::npos);

  // The second wallet starts empty, so the address it answers can only come from the file.
  Wallet other;
  Api second(other, console_fails);
  const ordered_json unlocked = second.unlock("eight chars");
  EXPECT_EQ(shape(unlocked), "ok:boolean address:string ");
  EXPECT_EQ(unlocked["ok"], true);
  EXPECT_EQ(unlocked["address"], created["address"]);
}

TEST_F(ApiTest, UnlockAnswersOneFailureForEveryCause) {
  const ordered_json failure = {{"ok", false}, {"error", "Invalid password"}};
  EXPECT_EQ(api.unlock("no vault yet").dump(), failure.dump());
  api.create("the password");
  // A failed unlock must leave the wallet that is already open in memory unchanged.
  const SecureString held = wallet.data.dump();
  EXPECT_EQ(api.unlock("wrong").dump(), failure.dump());
  EXPECT_EQ(api.unlock("").dump(), failure.dump());
  EXPECT_EQ(wallet.data.dump(), held);
  std::filesystem::remove(dir / "vault.dat");
  write_file(dir / "vault.dat", "damaged");
  EXPECT_EQ(api.unlock("the password").dump(), failure.dump());
}

TEST_F(ApiTest, AcceptsAnyPasswordText) {
  // The explicit length 6 keeps the zero byte and the text after it; built from the literal alone,
  // the string would end at "nul".
  for (const std::string& password :
       {std::string(), std::string(" "), std::string("p\xc3\xa4ss \xe2\x9c\x93"), std::string("nul\0in", 6)}) {
    // An existing vault makes create fail, so each password needs the folder cleared first.
    // Removing a file that is not there is no error.
    std::filesystem::remove(dir / "vault.dat");
    EXPECT_EQ(api.create(password)["ok"], true) << ::testing::PrintToString(password);
    Wallet other;
    EXPECT_EQ(Api(other, console_fails).unlock(password)["ok"], true) << ::testing::PrintToString(password);
  }
}

TEST_F(ApiTest, CreateFailsAsAFailedCallWhenAVaultExists) {
  api.create("first");
  const std::string before = read_file(dir / "vault.dat");
  try {
    api.create("second");
    FAIL() << "a second create succeeded";
  } catch (const VaultError& e) {
    EXPECT_STREQ(e.what(), "a wallet already exists in vault.dat");
  }
  EXPECT_EQ(read_file(dir / "vault.dat"), before);
}

TEST_F(ApiTest, CreateFailsAsAFailedCallInAFolderThatCannotBeWritten) {
  // The child gives up root so that the folder's mode applies.
  std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Root ignores file modes, so the child drops it, the group first because it may not change
    // groups once it is an ordinary user. Status 99 marks a failed drop and 7 the expected
    // exception. _exit skips the destructors, which belong to the parent.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(99);
    try {
      api.create("password");
      ::_exit(0);
    } catch (const std::exception&) {
      ::_exit(7);
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Restored before the assertions, since a failed ASSERT leaves the test at once and the folder
  // must be writable to be cleaned up.
  std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_FALSE(std::filesystem::exists(dir / "vault.dat"));
}

TEST_F(ApiTest, UnlockOfARecordWithoutAddressIsAFailedCall) {
  // The record decrypts correctly but has no "keys" member, so this must be an exception and not
  // the "Invalid password" answer.
  write_file(dir / "vault.dat", encrypt_data(ordered_json{{"coins", ordered_json::object()}}, "pw"));
  EXPECT_THROW(api.unlock("pw"), VaultError);
}

TEST_F(ApiTest, MiningSwitchesTheReportedRateAndPrintsOneLinePerStart) {
  const ordered_json idle = {{"hashes", 0}, {"hps", 0}};
  const ordered_json running = {{"hashes", 0}, {"hps", 1500000}};
  EXPECT_EQ(api.get_mining_stats().dump(), idle.dump());

  const ordered_json stopped_answer = {{"ok", true}, {"msg", "Mining stopped"}};
  EXPECT_EQ(api.stop_mining().dump(), stopped_answer.dump());  // stopping while off
  EXPECT_FALSE(MINING_RUNNING);
  EXPECT_EQ(printed, "");

  const ordered_json started_answer = {{"ok", true}, {"msg", "Mining started (simulation mode)"}};
  EXPECT_EQ(api.start_mining("0xabc").dump(), started_answer.dump());
  EXPECT_EQ(api.get_mining_stats().dump(), running.dump());
  EXPECT_EQ(api.start_mining("").dump(), started_answer.dump());  // starting while on
  EXPECT_EQ(api.get_mining_stats().dump(), running.dump());
  // Mining is a switch and not a count: two starts are undone by a single stop.
  EXPECT_EQ(api.stop_mining().dump(), stopped_answer.dump());  // one stop ends both
  EXPECT_EQ(api.get_mining_stats().dump(), idle.dump());

  // The second line ends in a space because its address was empty; the text is printed as given,
  // without a check.
  EXPECT_EQ(printed, "[MINER] Starting mining to 0xabc\n[MINER] Starting mining to \n");
  EXPECT_FALSE(std::filesystem::exists(dir / "vault.dat"));
  EXPECT_TRUE(wallet.data.is_null());
}

// Starting has no failure of its own: a console line that cannot be written (standard output
// closed, an address that is not UTF-8 text) changes neither the answer nor the mining state.
TEST_F(ApiTest, AConsoleLineThatCannotBeWrittenChangesNothing) {
  Wallet other;
  Api failing(other, console_fails);
  const ordered_json started_answer = {{"ok", true}, {"msg", "Mining started (simulation mode)"}};
  EXPECT_EQ(failing.start_mining("0xabc").dump(), started_answer.dump());
  EXPECT_TRUE(MINING_RUNNING);
  EXPECT_EQ(failing.get_mining_stats()["hps"], 1500000);
  EXPECT_EQ(failing.stop_mining()["ok"], true);
  EXPECT_FALSE(MINING_RUNNING);
}

TEST_F(ApiTest, SendAnswersAFreshTransactionIdForAnyArguments) {
  // Mining is switched on first so that the end of the test can show that send leaves it running.
  api.start_mining("0x1");
  const std::string printed_before = printed;
  const std::vector<std::array<std::string, 3>> cases = {
      {"ETH", "0xabc", "1.5"}, {"", "", ""}, {"DOGE", "anything at all", "not a number"}, {"BTC", "x", "0"}};
  std::set<std::string> seen;
  for (const auto& [coin, to, amount] : cases) {
    const ordered_json answer = api.send(coin, to, amount);
    EXPECT_EQ(shape(answer), "ok:boolean tx:string ");
    EXPECT_EQ(answer["ok"], true);
    // regex_match must cover the whole text: "0x" and 64 lowercase hexadecimal digits, 66
    // characters in all.
    EXPECT_TRUE(std::regex_match(answer["tx"].get<std::string>(), std::regex("0x[0-9a-f]{64}"))) << answer["tx"];
    seen.insert(answer["tx"]);
  }
  // A set drops duplicates, so a repeated id would leave fewer than the four entries expected.
  EXPECT_EQ(seen.size(), cases.size());
  EXPECT_EQ(printed, printed_before);  // send prints nothing
  EXPECT_TRUE(MINING_RUNNING);
  EXPECT_FALSE(std::filesystem::exists(dir / "vault.dat"));
  EXPECT_TRUE(wallet.data.is_null());
}

}  // namespace
}  // namespace amberlocker
