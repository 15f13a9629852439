// The vault's lock on POSIX systems (flock on the vault file itself), in process: what it locks,
// and a lock taken while the locked file is being replaced.
#include "vault/vault_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "tests/support/temp_dir.h"
#include "vault/platform/posix/vault_lock_held.h"
#include "vault/vault_error.h"

namespace amberlocker {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

ino_t inode(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Whether a flock() of this process waits for the lock of the file at `path`: the kernel lists each
// waiting request in /proc/locks behind "->", with the process and the file's inode.
bool waits_for_lock(const fs::path& path) {
  const std::string process = " " + std::to_string(::getpid()) + " ";
  const std::string file = ":" + std::to_string(inode(path)) + " ";
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    if (line.find("-> FLOCK") != std::string::npos && line.find(process) != std::string::npos &&
        line.find(file) != std::string::npos) {
      return true;
    }
  }
  return false;
}

class VaultLockTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  fs::path vault = dir / "vault.dat";
};

TEST_F(VaultLockTest, OnlyARegularFileIsLocked) {
  fs::create_directory(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_symlink("absent", dir / "dangling");
  for (const char* name : {"folder", "fifo", "dangling", "absent"}) {
    EXPECT_THROW(VaultLock(dir / name), VaultError) << name;
  }
}

// A second lock waits for the first; when the first holder replaced the file before letting go,
// the second ends up holding the new file, the one at the path.
TEST_F(VaultLockTest, ALockWaitsAndThenHoldsTheFileAtThePath) {
  write_file(vault, "first");
  std::optional<VaultLock> first;
  first.emplace(vault);
  std::atomic<bool> second_locked{false};
  std::optional<VaultLock> second;
  std::thread waiter([&] {
    second.emplace(vault);
    second_locked = true;
  });
  // Until the second has reached the lock and waits there (or, wrongly, has taken it).
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!second_locked && !waits_for_lock(vault) && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_FALSE(second_locked.load());
  EXPECT_TRUE(waits_for_lock(vault)) << "the second lock neither waits nor holds";
  write_file(dir / "replacement", "second");
  fs::rename(dir / "replacement", vault);
  first.reset();
  waiter.join();
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->still_in_place());
  struct stat held {};
  ASSERT_EQ(::fstat(second->held().fd.get(), &held), 0);
  EXPECT_EQ(held.st_ino, inode(vault));
}

}  // namespace
}  // namespace amberlocker
