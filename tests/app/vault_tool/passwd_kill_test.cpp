// Kills `amberlocker-vault passwd` at moments spread over a whole run and looks at the vault each
// time: it opens with exactly one of the two passwords, to the record it held before, and what a
// kill left behind never stands in the way of a later run. Where the kills land depends on how busy
// the machine is, so how many left the old vault and how many the new one is reported, not checked.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/app/vault_tool/kill_sweep.h"
#include "tests/app/vault_tool/tool_run.h"
#include "tests/support/bytes.h"
#include "tests/support/temp_dir.h"
#include "vault/sealing.h"
#include "vault/vault_error.h"
#include "vault/wallet.h"

namespace amberlocker {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using testing::ChildProcess;
using testing::lines;
using testing::read_file;
using testing::TempDir;

constexpr const char* kOld = "killed old password";
constexpr const char* kNew = "killed new password";

std::optional<ordered_json> open_with(const std::string& content, const char* password) {
  try {
    return decrypt_data(testing::bytes(content), password);
  } catch (const VaultError&) {
    return std::nullopt;
  }
}

std::unique_ptr<ChildProcess> start_passwd(const fs::path& dir) {
  return std::make_unique<ChildProcess>(
      testing::tool_options({"passwd", "--password-stdin"}, dir, lines({kOld, kNew, kNew})));
}

TEST(KillDuringPasswd, TheVaultOpensWithExactlyOneOfTheTwoPasswords) {
  TempDir dir;
  const fs::path vault = dir / "vault.dat";
  {
    const testing::WorkingDirectory cwd(dir.path());
    ASSERT_TRUE(Wallet().create(kOld));
  }
  const testing::KillSweep sweep{vault, read_file(vault), [&] { return start_passwd(dir.path()); }};
  const ordered_json record = open_with(sweep.original, kOld).value();
  const std::optional<std::chrono::microseconds> duration = sweep.shortest_run();
  ASSERT_TRUE(duration) << "a whole run failed";

  constexpr int kRuns = 240;
  // The close sweep covers the run's last fifth and past it, where the new file is written, read
  // back, compared and renamed.
  const auto [left_old, left_new, broken] =
      sweep.kill_runs(kRuns, *duration, 0.8, 0.3, [&](const std::string& content) -> std::optional<std::string> {
        const auto with_new = open_with(content, kNew);
        if (with_new && *with_new == record && !open_with(content, kOld)) return std::nullopt;
        return with_new ? "opens with the new password, to another record" : "opens with neither password";
      });

  // Whatever the kills left beside the vault, a whole run still goes through.
  const std::vector<std::string> left_behind = sweep.left_behind();
  ASSERT_EQ(start_passwd(dir.path())->wait(), 0);
  EXPECT_EQ(open_with(read_file(vault), kNew), record);

  std::printf(
      "kill during passwd: %d runs over %.1f ms of passwd: %d left the old vault, %d the new one, %d broken; "
      "kills left %zu temporary files, none of them in the way\n",
      kRuns, static_cast<double>(duration->count()) / 1000.0, left_old, left_new, broken, left_behind.size());
  EXPECT_EQ(broken, 0);
}

}  // namespace
}  // namespace amberlocker
