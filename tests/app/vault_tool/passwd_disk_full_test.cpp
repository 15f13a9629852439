// `amberlocker-vault passwd` on a file system that is full: a tiny tmpfs, filled up after the
// vault was made. Needs root to mount; skipped (with the reason) otherwise.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "tests/app/vault_tool/tool_run.h"
#include "tests/support/temp_dir.h"
#include "vault/wallet.h"

namespace amberlocker {
namespace {

namespace fs = std::filesystem;
using testing::lines;
using testing::read_file;

TEST(PasswdOnAFullDisk, Exits3AndLeavesTheVaultByteForByte) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  const testing::TempDir dir;
  // The mount covers the temporary folder itself, so the vault, the filler and whatever passwd
  // writes all share these 64 KiB.
  if (::mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  // Declared after the folder, so it is destroyed first: the mount is gone before the folder's own
  // clean-up. MNT_DETACH takes the mount away even while something still has a file open on it.
  struct Unmount {
    const fs::path& path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{dir.path()};

  {
    const testing::WorkingDirectory cwd(dir.path());
    ASSERT_TRUE(Wallet().create("full disk password 1"));
  }
  const std::string before = read_file(dir / "vault.dat");
  {
    std::ofstream filler(dir / "filler", std::ios::binary);
    const std::string block(512, 'x');
    // Each small block is flushed on its own, so a full disk is noticed in the loop's condition
    // and not later in the stream's buffer. The loop ends at the first block that does not fit,
    // which leaves less than one block of room.
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
    }
  }
  const std::string input = lines({"full disk password 1", "full disk password 2", "full disk password 2"});
  const testing::ToolRun full = testing::run_tool({"passwd", "--password-stdin"}, dir.path(), input);
  EXPECT_EQ(full.status, 3);
  EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err;
  EXPECT_EQ(read_file(dir / "vault.dat"), before);
  // Two names and no third: the failed run also removed any new file it had begun.
  EXPECT_EQ(testing::names_in(dir.path()), (std::vector<std::string>{"filler", "vault.dat"}));

  // Room again: the same change goes through.
  fs::remove(dir / "filler");
  // The same input works again only because the vault still opens with the first password.
  EXPECT_EQ(testing::run_tool({"passwd", "--password-stdin"}, dir.path(), input).status, 0);
  EXPECT_EQ(testing::run_tool({"check", "--password-stdin"}, dir.path(), lines({"full disk password 2"})).status, 0);
}

}  // namespace
}  // namespace amberlocker
