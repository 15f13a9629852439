// Kills `amberlocker-vault passwd` at moments spread over a whole run and looks at the vault each
// time: it opens with exactly one of the two passwords, to the record it held before, and what a
// kill left behind never stands in the way of a later run. Where the kills land depends on how busy
// the machine is, so how many left the old vault and how many the new one is reported, not checked.
#include <gtest/gtest.h>
#include <signal.h>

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
  const std::string original = read_file(vault);
  const ordered_json record = open_with(original, kOld).value();

  // How long one whole run takes here, the shortest of three, as the scale for the moments of the
  // kills (not checked).
  auto duration = std::chrono::microseconds::max();
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(start_passwd(dir.path())->wait(), 0);
    duration = std::min(
        duration, std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start));
    testing::write_file(vault, original);
  }

  constexpr int kRuns = 240;
  int left_old = 0;
  int left_new = 0;
  int broken = 0;
  for (int run = 0; run < kRuns; ++run) {
    // The close sweep covers the run's last fifth and past it, where the new file is written, read
    // back, compared and renamed.
    const auto delay = testing::kill_moment(run, kRuns, duration, 0.8, 0.3);
    {
      const auto child = start_passwd(dir.path());
      std::this_thread::sleep_for(delay);
      child->send_signal(SIGKILL);
      child->wait();
    }
    const std::string content = read_file(vault);
    if (content == original) {
      ++left_old;  // the very file that opened with the old password
    } else {
      const auto with_new = open_with(content, kNew);
      if (with_new && *with_new == record && !open_with(content, kOld)) {
        ++left_new;
      } else {
        ++broken;
        ADD_FAILURE() << "a kill after " << delay.count() << " us left a vault that opens with "
                      << (with_new ? "the new password, to another record" : "neither password");
      }
    }
    EXPECT_EQ(fs::status(vault).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    testing::write_file(vault, original);
  }

  // Whatever the kills left beside the vault, a whole run still goes through.
  std::vector<std::string> left_behind;
  for (const auto& name : testing::names_in(dir.path())) {
    if (name == "vault.dat") continue;
    EXPECT_EQ(name.rfind(".vault.dat.new-", 0), 0u) << name;
    left_behind.push_back(name);
  }
  ASSERT_EQ(start_passwd(dir.path())->wait(), 0);
  EXPECT_EQ(open_with(read_file(vault), kNew), record);

  std::printf(
      "kill during passwd: %d runs over %.1f ms of passwd: %d left the old vault, %d the new one, %d broken; "
      "kills left %zu temporary files, none of them in the way\n",
      kRuns, static_cast<double>(duration.count()) / 1000.0, left_old, left_new, broken, left_behind.size());
  EXPECT_EQ(broken, 0);
}

}  // namespace
}  // namespace amberlocker
