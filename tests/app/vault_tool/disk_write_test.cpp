// `amberlocker-vault passwd` and `reseal`, seen from outside the tool (tests/support/disk_shim.c
// preloaded into it): the new vault is written to a file of its own, synced, and only then renamed
// over the old one, and the folder synced after; and when the disk stores other bytes than it was
// given, the new file is refused as read back from the disk and the old vault stays.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/vault_tool/tool_run.h"
#include "tests/support/disk_trace.h"
#include "tests/support/temp_dir.h"

namespace amberlocker {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::DiskShim;
using testing::lines;
using testing::read_file;

constexpr const char* kPassword = "correct horse battery staple";
const fs::path kFixtures = AMBER_VAULT_FIXTURES;

struct Command {
  const char* name;
  std::vector<std::string> args;
  std::string input;
};

const std::vector<Command>& commands() {
  static const std::vector<Command> all = {
      {"passwd", {"passwd", "--password-stdin"}, lines({kPassword, "the new password 42", "the new password 42"})},
      {"reseal", {"reseal", "--password-stdin"}, lines({kPassword})},
  };
  return all;
}

struct ShimmedRun {
  int status = -1;
  std::string err;
  std::vector<testing::DiskCall> calls;
};

// The command on a vault sealed without integrity (so that reseal writes too), with the shim.
ShimmedRun run_with_shim(const Command& command, const fs::path& folder, const DiskShim& shim) {
  testing::write_file(folder / "vault.dat", read_file(kFixtures / "create_shaped.vault"));
  testing::TempDir traces;
  testing::ChildOptions options = testing::tool_options(command.args, folder, command.input);
  testing::add_disk_shim(options, folder, traces / "trace", shim);
  ChildProcess tool(options);
  ShimmedRun run;
  run.status = tool.wait().value_or(-1);
  run.err = tool.err();
  run.calls = testing::read_disk_trace(traces / "trace");
  return run;
}

TEST(ReplaceOnDisk, TheNewVaultIsWrittenSyncedRenamedOverTheOldAndTheFolderSynced) {
  for (const Command& command : commands()) {
    testing::TempDir dir;
    const fs::path folder = fs::canonical(dir.path());
    const ShimmedRun run = run_with_shim(command, folder, {});
    ASSERT_EQ(run.status, 0) << command.name << ": " << run.err;
    EXPECT_TRUE(testing::put_in_place_durably(run.calls, folder / "vault.dat")) << command.name;
    EXPECT_NE(read_file(folder / "vault.dat"), read_file(kFixtures / "create_shaped.vault")) << command.name;
  }
}

TEST(ReplaceOnDisk, ANewFileThatDiffersOnDiskIsRefusedAndTheOldVaultStays) {
  for (const Command& command : commands()) {
    testing::TempDir dir;
    const ShimmedRun run = run_with_shim(command, dir.path(), {.flip = "*", .no_link = false});
    EXPECT_EQ(run.status, 3) << command.name << ": " << run.err;
    EXPECT_NE(run.err.find("the file on disk differs from what was written"), std::string::npos)
        << command.name << ": " << run.err;
    EXPECT_EQ(read_file(dir / "vault.dat"), read_file(kFixtures / "create_shaped.vault")) << command.name;
    EXPECT_EQ(testing::names_in(dir.path()), std::vector<std::string>{"vault.dat"}) << command.name;
    EXPECT_FALSE(run.calls.empty()) << command.name << ": the shim saw no call";
  }
}

}  // namespace
}  // namespace amberlocker
