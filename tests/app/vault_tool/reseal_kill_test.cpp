// Kills `amberlocker-vault reseal` at moments spread over a whole run, on a vault sealed without
// integrity (made by the openssl command line), and looks at the vault each time: it is the very
// file it was, or a new one that opens with the same password to the same record and is verified;
// what a kill left behind never stands in the way of a later run.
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

namespace amberlocker {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using testing::ChildProcess;
using testing::lines;
using testing::read_file;
using testing::TempDir;

constexpr const char* kPassword = "correct horse battery staple";
const fs::path kFixtures = AMBER_VAULT_FIXTURES;

std::unique_ptr<ChildProcess> start_reseal(const fs::path& dir) {
  return std::make_unique<ChildProcess>(testing::tool_options({"reseal", "--password-stdin"}, dir, lines({kPassword})));
}

TEST(KillDuringReseal, TheVaultIsTheOldFileOrTheResealedOne) {
  TempDir dir;
  const testing::KillSweep sweep{dir / "vault.dat", read_file(kFixtures / "create_shaped.vault"),
                                 [&] { return start_reseal(dir.path()); }};
  const ordered_json record = ordered_json::parse(read_file(kFixtures / "create_shaped_record.json"));
  sweep.restore();
  const std::optional<std::chrono::microseconds> duration = sweep.shortest_run();
  ASSERT_TRUE(duration) << "a whole run failed";

  constexpr int kRuns = 120;
  // The close sweep covers the run's last part and past it, where the new file is written, read
  // back, compared and renamed.
  const auto [left_old, left_new, broken] =
      sweep.kill_runs(kRuns, *duration, 0.8, 0.3, [&](const std::string& content) -> std::optional<std::string> {
        std::optional<OpenedVault> opened;
        try {
          opened = open_vault_text(testing::bytes(content), kPassword);
        } catch (const VaultError&) {
        }
        if (opened && ordered_json(opened->record) == record && opened->integrity == Integrity::verified) {
          return std::nullopt;
        }
        return opened ? "opens to another record or unverified" : "does not open";
      });

  const std::vector<std::string> left_behind = sweep.left_behind();
  ASSERT_EQ(start_reseal(dir.path())->wait(), 0);
  EXPECT_EQ(open_vault_text(testing::bytes(read_file(sweep.vault)), kPassword).integrity, Integrity::verified);

  std::printf(
      "kill during reseal: %d runs over %.1f ms of reseal: %d left the old vault, %d the resealed one, %d broken; "
      "kills left %zu temporary files, none of them in the way\n",
      kRuns, static_cast<double>(duration->count()) / 1000.0, left_old, left_new, broken, left_behind.size());
  // What must hold whatever the moment of a kill: no broken vault. How the kills fall between the old
  // and the resealed vault depends on the machine's speed, so the split is reported, not asserted.
  EXPECT_EQ(broken, 0);
}

}  // namespace
}  // namespace amberlocker
