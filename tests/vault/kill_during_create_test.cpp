// Kills a process in the middle of creating a wallet, at moments spread over the whole of create,
// and checks what is left on disk each time: either no vault file, or one that opens with the
// password. A temporary file left by a kill never blocks a later create and is never taken for
// the vault.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/kill_moment.h"
#include "tests/support/temp_dir.h"
#include "vault/wallet.h"

namespace amberlocker {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::WorkingDirectory;

constexpr const char* kPassword = "killed mid-create";

std::unique_ptr<testing::ChildProcess> start_create(const fs::path& dir) {
  testing::ChildOptions options;
  options.argv = {AMBER_CREATE_CHILD, dir.string(), kPassword};
  return std::make_unique<testing::ChildProcess>(options);
}

// How long one create takes here, as the scale for the moments of the kills (not checked).
std::chrono::microseconds one_create(const fs::path& dir) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(start_create(dir)->wait(), 0);
  fs::remove(dir / "vault.dat");
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
}

TEST(KillDuringCreate, LeavesEitherNoVaultOrOneThatOpens) {
  TempDir dir;
  const auto duration = one_create(dir.path());
  constexpr int kRuns = 240;
  int left_vault = 0;
  int left_none = 0;
  int broken = 0;
  for (int run = 0; run < kRuns; ++run) {
    // The close sweep covers the run's last tenth and a little past it, where the file is
    // written, synced and linked.
    const auto delay = testing::kill_moment(run, kRuns, duration, 0.9, 0.15);
    {
      const auto child = start_create(dir.path());
      std::this_thread::sleep_for(delay);
      child->kill();
      child->wait();
    }

    if (!fs::exists(dir / "vault.dat")) {
      ++left_none;
    } else {
      WorkingDirectory cwd(dir.path());
      Wallet wallet;
      if (wallet.unlock(kPassword)) {
        ++left_vault;
      } else {
        ++broken;
        ADD_FAILURE() << "a kill after " << delay.count() << " us left a vault file that does not open";
      }
    }
    // Whatever a kill left besides the vault, a new create goes through when no vault is there.
    if (!fs::exists(dir / "vault.dat")) {
      WorkingDirectory cwd(dir.path());
      Wallet wallet;
      ASSERT_NO_THROW(wallet.create(kPassword)) << "after a kill at " << delay.count() << " us";
    }
    fs::remove(dir / "vault.dat");
  }
  const auto left_temporary = std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator());
  std::printf(
      "kill during create: %d runs over %.1f ms of create: %d left a vault that opens, %d left none, "
      "%d broken; kills left %ld temporary files, none of them in the way\n",
      kRuns, static_cast<double>(duration.count()) / 1000.0, left_vault, left_none, broken,
      static_cast<long>(left_temporary));
  EXPECT_EQ(broken, 0);
  EXPECT_GT(left_none, 0);
}

}  // namespace
}  // namespace amberlocker
