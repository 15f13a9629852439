// unlock of a vault that was changed after it was sealed (the address swapped in the file without
// the password): the page gets a failure of its own, told apart from a wrong password, and the
// console one line that says what happened; nothing of the altered record is held.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "bridge/api.h"
#include "tests/support/address_swap.h"
#include "tests/support/temp_dir.h"

namespace amberlocker {
namespace {

using nlohmann::ordered_json;
using testing::read_file;
using testing::swap_address;
using testing::write_file;

TEST(AlteredVault, UnlockSaysSoInItsAnswerAndOnTheConsole) {
  const testing::TempDir dir;
  const testing::WorkingDirectory cwd(dir.path());
  Wallet maker;
  Api(maker, [](std::string_view) {}).create("altered vault password");
  const std::string address = maker.get_address();
  const std::string sealed = read_file("vault.dat");
  write_file("vault.dat", swap_address(sealed, address, "0x" + std::string(40, 'e')));

  Wallet wallet;
  std::string printed;
  Api api(wallet, [&](std::string_view line) { printed.append(line).push_back('\n'); });
  const ordered_json altered = {
      {"ok", false},
      {"error", "vault.dat was changed after it was sealed and was not opened. Restore it from a backup."}};
  EXPECT_EQ(api.unlock("altered vault password").dump(), altered.dump());
  EXPECT_EQ(printed, "[ERROR] vault.dat was changed after it was sealed, so it was not opened\n");
  EXPECT_TRUE(wallet.data.is_null());

  // A wrong password is only a wrong password: no line.
  printed.clear();
  EXPECT_EQ(api.unlock("another password").dump(), ordered_json({{"ok", false}, {"error", "Invalid password"}}).dump());
  EXPECT_EQ(printed, "");

  // A console that cannot be written changes nothing of the answer.
  Api quiet(wallet, [](std::string_view) { throw std::runtime_error("cannot write to standard output"); });
  EXPECT_EQ(quiet.unlock("altered vault password").dump(), altered.dump());

  write_file("vault.dat", sealed);
  EXPECT_EQ(api.unlock("altered vault password").dump(), ordered_json({{"ok", true}, {"address", address}}).dump());
  EXPECT_EQ(printed, "");
}

}  // namespace
}  // namespace amberlocker
