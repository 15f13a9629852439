// Several `amberlocker-vault passwd` runs started together on the same vault, each from the same
// current password to a new one of its own: exactly one succeeds; the others wait for its lock,
// find the vault sealed under another password, and write nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/app/vault_tool/tool_run.h"
#include "tests/support/bytes.h"
#include "tests/support/temp_dir.h"
#include "vault/sealing.h"
#include "vault/wallet.h"

namespace amberlocker {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using testing::ChildProcess;
using testing::lines;
using testing::read_file;

TEST(ConcurrentPasswd, NeverTwoSucceedOnTheSameOldContent) {
  constexpr int kRounds = 6;
  constexpr int kRunners = 4;
  const std::string old_password = "raced old password";
  for (int round = 0; round < kRounds; ++round) {
    testing::TempDir dir;
    const fs::path vault = dir / "vault.dat";
    Wallet made;
    {
      const testing::WorkingDirectory cwd(dir.path());
      ASSERT_TRUE(made.create(old_password));
    }
    std::vector<std::string> passwords;
    std::vector<std::unique_ptr<ChildProcess>> runners;
    for (int i = 0; i < kRunners; ++i) {
      passwords.push_back("raced new password " + std::to_string(i));
      runners.push_back(std::make_unique<ChildProcess>(testing::tool_options(
          {"passwd", "--password-stdin"}, dir.path(), lines({old_password, passwords.back(), passwords.back()}))));
    }
    int winner = -1;
    int winners = 0;
    for (int i = 0; i < kRunners; ++i) {
      const std::optional<int> status = runners[i]->wait();
      if (status == 0) {
        winner = i;
        ++winners;
      } else {
        EXPECT_EQ(status, 1) << "round " << round << ", runner " << i << ": " << runners[i]->err();
      }
    }
    ASSERT_EQ(winners, 1) << "round " << round;
    const std::string text = read_file(vault);
    const ordered_json opened = decrypt_data(testing::bytes(text), passwords[winner]);
    EXPECT_EQ(opened, ordered_json(made.data)) << "round " << round;
    EXPECT_EQ(testing::vault_folder_names(dir.path()), std::vector<std::string>{"vault.dat"}) << "round " << round;
  }
}

}  // namespace
}  // namespace amberlocker
