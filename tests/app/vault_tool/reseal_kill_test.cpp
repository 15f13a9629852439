// Kills `amberlocker-vault reseal` at moments spread over a whole run, on a vault sealed without
// integrity (made by the openssl command line), and looks at the vault each time: it is the very
// file it was, or a new one that opens with the same password to the same record and is verified;
// what a kill left behind never stands in the way of a later run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "tests/app/vault_tool/tool_run.h"
#include "tests/support/bytes.h"
#include "tests/support/kill_moment.h"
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

void put_original(const fs::path& vault, const std::string& original) {
  testing::write_file(vault, original);
  ::chmod(vault.c_str(), 0600);
}

TEST(KillDuringReseal, TheVaultIsTheOldFileOrTheResealedOne) {
  TempDir dir;
  const fs::path vault = dir / "vault.dat";
  const std::string original = read_file(kFixtures / "create_shaped.vault");
  const ordered_json record = ordered_json::parse(read_file(kFixtures / "create_shaped_record.json"));
  put_original(vault, original);

  // How long one whole run takes here, the shortest of three, as the scale for the moments of the
  // kills (not checked).
  auto duration = std::chrono::microseconds::max();
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(start_reseal(dir.path())->wait(), 0);
    duration = std::min(
        duration, std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start));
    put_original(vault, original);
  }

  constexpr int kRuns = 120;
  int left_old = 0;
  int left_new = 0;
  int broken = 0;
  for (int run = 0; run < kRuns; ++run) {
    // The close sweep covers the run's last part and past it, where the new file is written, read
    // back, compared and renamed.
    const auto delay = testing::kill_moment(run, kRuns, duration, 0.8, 0.3);
    {
      const auto child = start_reseal(dir.path());
      std::this_thread::sleep_for(delay);
      child->send_signal(SIGKILL);
      child->wait();
    }
    const std::string content = read_file(vault);
    if (content == original) {
      ++left_old;
    } else {
      std::optional<OpenedVault> opened;
      try {
        opened = open_vault_text(testing::bytes(content), kPassword);
      } catch (const VaultError&) {
      }
      if (opened && ordered_json(opened->record) == record && opened->integrity == Integrity::verified) {
        ++left_new;
      } else {
        ++broken;
        ADD_FAILURE() << "a kill after " << delay.count() << " us left a vault that "
                      << (opened ? "opens to another record or unverified" : "does not open");
      }
    }
    EXPECT_EQ(fs::status(vault).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    put_original(vault, original);
  }

  std::vector<std::string> left_behind;
  for (const auto& name : testing::names_in(dir.path())) {
    if (name == "vault.dat") continue;
    EXPECT_EQ(name.rfind(".vault.dat.new-", 0), 0u) << name;
    left_behind.push_back(name);
  }
  ASSERT_EQ(start_reseal(dir.path())->wait(), 0);
  EXPECT_EQ(open_vault_text(testing::bytes(read_file(vault)), kPassword).integrity, Integrity::verified);

  std::printf(
      "kill during reseal: %d runs over %.1f ms of reseal: %d left the old vault, %d the resealed one, %d broken; "
      "kills left %zu temporary files, none of them in the way\n",
      kRuns, static_cast<double>(duration.count()) / 1000.0, left_old, left_new, broken, left_behind.size());
  EXPECT_EQ(broken, 0);
  EXPECT_GT(left_old, 0);
  EXPECT_GT(left_new, 0);
}

}  // namespace
}  // namespace amberlocker
