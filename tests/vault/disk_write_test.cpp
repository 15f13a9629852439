// Creating a vault, seen from outside the process that creates it (tests/support/disk_shim.c
// preloaded into it): the new vault is written to a file of its own, synced, and only then linked
// into place, and the folder synced after; and a disk that stores other bytes than it was given
// leaves no vault behind, but a failed create.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/disk_trace.h"
#include "tests/support/temp_dir.h"
#include "vault/wallet.h"

namespace amberlocker {
namespace {

namespace fs = std::filesystem;
using testing::ChildOptions;
using testing::ChildProcess;
using testing::DiskShim;

constexpr const char* kPassword = "seen from outside";

// Runs create_wallet_child in `folder` with the shim; answers its exit status.
int create_with_shim(const fs::path& folder, const fs::path& trace, const DiskShim& shim) {
  ChildOptions options;
  options.argv = {AMBER_CREATE_CHILD, folder.string(), kPassword};
  testing::add_disk_shim(options, folder, trace, shim);
  ChildProcess child(options);
  return child.wait().value_or(-1);
}

TEST(CreateOnDisk, TheVaultIsWrittenSyncedLinkedIntoPlaceAndTheFolderSynced) {
  testing::TempDir dir;
  testing::TempDir traces;
  const fs::path folder = fs::canonical(dir.path());
  ASSERT_EQ(create_with_shim(folder, traces / "trace", {}), 0);
  EXPECT_TRUE(testing::put_in_place_durably(testing::read_disk_trace(traces / "trace"), folder / "vault.dat"));
  const testing::WorkingDirectory cwd(folder);
  Wallet wallet;
  EXPECT_TRUE(wallet.unlock(kPassword));
}

// The file read back differs from what was written: create fails and leaves nothing, also where
// the file system can neither link nor rename without replacing, and the vault is written in place
// (there only the vault's own writes are changed, so that the way there is taken).
TEST(CreateOnDisk, ADiskThatStoresOtherBytesLeavesNoVault) {
  struct Case {
    const char* label;
    DiskShim shim;
  };
  const Case cases[] = {
      {"linked into place", {.flip = "*"}},
      {"written in place (no link, no rename without replacing)", {.flip = "vault.dat", .no_link = true}}};
  for (const Case& c : cases) {
    testing::TempDir dir;
    testing::TempDir traces;
    EXPECT_EQ(create_with_shim(dir.path(), traces / "trace", c.shim), 1) << c.label;
    EXPECT_EQ(testing::names_in(dir.path()), std::vector<std::string>{}) << c.label;
    EXPECT_FALSE(testing::read_disk_trace(traces / "trace").empty()) << c.label << ": the shim saw no call";
  }
  // The same file system that stores what it is given: both ways make a vault that opens.
  for (const bool no_link : {false, true}) {
    testing::TempDir dir;
    testing::TempDir traces;
    EXPECT_EQ(create_with_shim(dir.path(), traces / "trace", {.flip = "", .no_link = no_link}), 0) << no_link;
    const testing::WorkingDirectory cwd(dir.path());
    Wallet wallet;
    EXPECT_TRUE(wallet.unlock(kPassword)) << no_link;
  }
}

}  // namespace
}  // namespace amberlocker
