// The vault's lock and its replacement on Windows: the lock is a lock file beside the vault, since a
// file that a handle locks cannot be replaced there; the replacement is for its owner alone and
// waits out a reader that holds the vault open for a moment.
#include "vault/vault_lock.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/bytes.h"
#include "tests/support/owner_only.h"
#include "tests/support/temp_dir.h"
#include "vault/vault_error.h"
#include "vault/vault_replace.h"

namespace amberlocker {
namespace {

namespace fs = std::filesystem;
using testing::bytes;
using testing::read_file;
using testing::write_file;

// Whether another handle could take the lock file's lock now (it then lets go at once).
bool lock_file_is_free(const fs::path& lock_file) {
  HANDLE file =
      ::CreateFileW(lock_file.c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  OVERLAPPED whole{};
  const bool free =
      ::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole) != 0;
  if (free) ::UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
  ::CloseHandle(file);
  return free;
}

HANDLE open_for_reading(const fs::path& path) {
  return ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
}

class WindowsVaultLockTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  fs::path vault = dir / "vault.dat";
  fs::path lock_file = dir / ".vault.dat.lock";
};

// The lock is on the lock file; the vault stays free: it can be read and replaced meanwhile.
TEST_F(WindowsVaultLockTest, TheLockIsOnALockFileBesideTheVault) {
  write_file(vault, "old text");
  {
    const VaultLock lock(vault);
    ASSERT_TRUE(fs::exists(lock_file));
    EXPECT_FALSE(lock_file_is_free(lock_file));
    EXPECT_EQ(read_file(vault), "old text");
    replace_file(lock, bytes("old text"), "new text", [](auto) {});
    EXPECT_EQ(read_file(vault), "new text");
  }
  EXPECT_TRUE(lock_file_is_free(lock_file));
  EXPECT_EQ(testing::names_in(dir.path()), (std::vector<std::string>{".vault.dat.lock", "vault.dat"}));
  EXPECT_EQ(testing::vault_folder_names(dir.path()), std::vector<std::string>{"vault.dat"});
}

TEST_F(WindowsVaultLockTest, OnlyARegularFileIsLocked) {
  fs::create_directory(dir / "folder");
  for (const char* name : {"folder", "absent"}) EXPECT_THROW(VaultLock(dir / name), VaultError) << name;
}

// A second lock waits for the first, and then holds the file that the first put in place.
TEST_F(WindowsVaultLockTest, ALockWaitsAndThenHoldsTheFileAtThePath) {
  write_file(vault, "first");
  std::optional<VaultLock> first;
  first.emplace(vault);
  std::atomic<bool> started{false};
  std::atomic<bool> second_locked{false};
  std::optional<VaultLock> second;
  std::thread waiter([&] {
    started = true;
    second.emplace(vault);
    second_locked = true;
  });
  while (!started) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // time to reach the lock
  EXPECT_FALSE(second_locked.load()) << "the second lock did not wait for the first";
  replace_file(*first, bytes("first"), "second", [](auto) {});
  first.reset();
  waiter.join();
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->still_in_place());
  EXPECT_EQ(read_file(vault), "second");
}

// A replacement is for its owner alone, whatever access the old file had.
TEST_F(WindowsVaultLockTest, TheReplacementIsForItsOwnerAlone) {
  write_file(vault, "old text");
  ASSERT_FALSE(testing::is_owner_only(vault));
  const VaultLock lock(vault);
  replace_file(lock, bytes("old text"), "new text", [](auto) {});
  EXPECT_TRUE(testing::is_owner_only(vault));
}

// Windows refuses to replace a file that a handle holds open (under wine even one opened to be
// shared for deleting). A reader that lets go within a moment is waited for; one that holds on
// longer leaves the vault as it was, and the new file is removed.
TEST_F(WindowsVaultLockTest, AReaderHoldingTheVaultOpenIsWaitedForAMoment) {
  write_file(vault, "old text");
  {
    const VaultLock lock(vault);
    HANDLE reader = open_for_reading(vault);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    std::thread lets_go([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      ::CloseHandle(reader);
    });
    EXPECT_NO_THROW(replace_file(lock, bytes("old text"), "new text", [](auto) {}));
    lets_go.join();
    EXPECT_EQ(read_file(vault), "new text");
  }
  {
    const VaultLock lock(vault);
    HANDLE reader = open_for_reading(vault);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    try {
      replace_file(lock, bytes("new text"), "third text", [](auto) {});
    } catch (const VaultError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("cannot replace ", 0), 0u) << e.what();
    }
    ::CloseHandle(reader);
    const std::string left = read_file(vault);
    EXPECT_TRUE(left == "new text" || left == "third text") << left;
  }
  EXPECT_EQ(testing::vault_folder_names(dir.path()), std::vector<std::string>{"vault.dat"});
}

}  // namespace
}  // namespace amberlocker
