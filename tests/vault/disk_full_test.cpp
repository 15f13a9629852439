// Creating a wallet on a file system that is full: a tiny tmpfs, filled up first. Needs root to
// mount; skipped (with the reason) otherwise.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "tests/support/temp_dir.h"
#include "vault/vault_error.h"
#include "vault/wallet.h"

namespace amberlocker {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::WorkingDirectory;

class DiskFullTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    if (::mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    mounted = true;
  }
  void TearDown() override {
    if (mounted) ::umount2(dir.path().c_str(), MNT_DETACH);
  }

  // Writes a filler file until the file system has no room left.
  void fill_up() {
    std::ofstream filler(dir / "filler", std::ios::binary);
    const std::string block(512, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
    }
  }

  std::vector<std::string> entries() const { return testing::names_in(dir.path()); }

  TempDir dir;
  bool mounted = false;
};

TEST_F(DiskFullTest, CreateOnAFullDiskFailsAndLeavesNothing) {
  WorkingDirectory cwd(dir.path());
  fill_up();
  Wallet wallet;
  EXPECT_THROW(wallet.create("no room"), VaultError);
  EXPECT_EQ(entries(), std::vector<std::string>{"filler"});
  // Room again: the same wallet object creates as usual.
  fs::remove(dir / "filler");
  EXPECT_TRUE(wallet.create("room now"));
  EXPECT_TRUE(Wallet().unlock("room now"));
}

TEST_F(DiskFullTest, AnExistingVaultIsKeptWhenTheDiskIsFull) {
  WorkingDirectory cwd(dir.path());
  ASSERT_TRUE(Wallet().create("keep"));
  const std::string before = read_file(dir / "vault.dat");
  fill_up();
  EXPECT_THROW(Wallet().create("other"), VaultError);
  EXPECT_EQ(read_file(dir / "vault.dat"), before);
  EXPECT_TRUE(Wallet().unlock("keep"));
  EXPECT_EQ(entries(), (std::vector<std::string>{"filler", "vault.dat"}));
}

}  // namespace
}  // namespace amberlocker
