/*
 * Drives the wallet and the vault file against real files, in a temporary folder that is also the
 * working directory because the vault's name is relative. Most tests make a vault through one
 * Wallet or by sealing a record themselves, then open it with another and compare the record, the
 * bytes on disk and the folder's listing. Tests that need a process limit, another user or rival
 * writers fork, and the parent judges the children by their exit statuses and by what is left in
 * the folder.
 */
#include "vault/wallet.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "tests/support/temp_dir.h"
#include "vault/sealing.h"
#include "vault/vault_error.h"
#include "vault/vault_file.h"

namespace amberlocker {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using testing::read_file;
using testing::TempDir;
using testing::WorkingDirectory;
using testing::write_file;

// The names in the folder, so that a test can see that nothing was left behind.
std::vector<std::string> entries(const fs::path& dir) { return testing::names_in(dir); }

class WalletTest : public ::testing::Test {
 protected:
  TempDir dir;
  // Declared after dir because it is initialised from it; members go in reverse order, so this one
  // ends before the folder does.
  WorkingDirectory cwd{dir.path()};
  fs::path vault = dir / "vault.dat";
};

TEST_F(WalletTest, CreateWritesA416CharacterPrivateVaultThatUnlocks) {
  Wallet wallet;
  EXPECT_FALSE(wallet.exists());
  EXPECT_TRUE(wallet.create("hunter22"));
  EXPECT_TRUE(wallet.exists());
  const ordered_json created = wallet.data;
  const std::string address = wallet.get_address();
  EXPECT_EQ(address, created["keys"]["address"]);

  const std::string text = read_file(vault);
  // 416 characters are 104 Base64 groups of four, which stand for 310 to 312 bytes depending on
  // the padding.
  EXPECT_EQ(text.size(), 416u);
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(fs::status(vault).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"vault.dat"});

  Wallet reopened;
  EXPECT_TRUE(reopened.unlock("hunter22"));
  EXPECT_EQ(ordered_json(reopened.data).dump(), created.dump());  // same members, same order
  EXPECT_EQ(reopened.get_address(), address);
}

TEST_F(WalletTest, UnlockFailsWithoutChangingTheHeldRecord) {
  Wallet wallet;
  EXPECT_FALSE(wallet.unlock("anything"));  // no vault file
  EXPECT_TRUE(wallet.data.is_null());
  EXPECT_THROW(wallet.get_address(), VaultError);

  ASSERT_TRUE(wallet.create("right password"));
  const SecureString held = wallet.data.dump();
  // The near misses, a trailing space and a capital letter, show that the password is neither
  // trimmed nor folded in case.
  for (const char* wrong : {"wrong password", "", "right password ", "Right password"}) {
    EXPECT_FALSE(wallet.unlock(wrong)) << wrong;
    EXPECT_EQ(wallet.data.dump(), held);
  }
  // A wallet that held nothing must still hold nothing after a failure, not a half-read record.
  Wallet fresh;
  EXPECT_FALSE(fresh.unlock("wrong"));
  EXPECT_TRUE(fresh.data.is_null());
}

TEST_F(WalletTest, EmptyPasswordWorksLikeAnyOther) {
  Wallet wallet;
  ASSERT_TRUE(wallet.create(""));
  Wallet other;
  EXPECT_TRUE(other.unlock(""));
  EXPECT_EQ(other.get_address(), wallet.get_address());
  EXPECT_FALSE(other.unlock(" "));
}

TEST_F(WalletTest, UnlockFailsOnContentThatDoesNotOpen) {
  // As base64_decode reads them: the first and last give no bytes, the second has 14 data
  // characters and so ends inside a group, sixty "A" give 45 bytes, and "QUJD" gives the three
  // bytes "ABC". Both decoding errors and decoded bytes that are no sealed record must come back
  // as false, not as an exception.
  const std::string cases[] = {"", "not base64 at all!", std::string(60, 'A'), "QUJD", "\xff\xfe"};
  for (const auto& content : cases) {
    write_file(vault, content);
    Wallet wallet;
    EXPECT_FALSE(wallet.unlock("pw")) << content;
  }
}

TEST_F(WalletTest, AnExistingVaultIsRefusedAndLeftUntouched) {
  Wallet first;
  ASSERT_TRUE(first.create("first password"));
  const std::string before = read_file(vault);
  // The time is compared as well as the bytes, since rewriting the same content would leave the
  // bytes equal.
  const auto mtime = fs::last_write_time(vault);

  Wallet second;
  // Unlocked first so that it holds a record, which the refused create must not replace with a new
  // one.
  ASSERT_TRUE(second.unlock("first password"));
  const SecureString held = second.data.dump();
  try {
    second.create("second password");
    ADD_FAILURE() << "create replaced an existing vault";
  } catch (const VaultError& e) {
    EXPECT_STREQ(e.what(), "a wallet already exists in vault.dat");
  }
  EXPECT_EQ(read_file(vault), before);
  EXPECT_EQ(fs::last_write_time(vault), mtime);
  EXPECT_EQ(second.data.dump(), held);
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"vault.dat"});
  EXPECT_TRUE(Wallet().unlock("first password"));
}

TEST_F(WalletTest, ADirectoryNamedLikeTheVault) {
  fs::create_directory(vault);
  Wallet wallet;
  EXPECT_TRUE(wallet.exists());
  EXPECT_FALSE(wallet.unlock("pw"));
  // Filled by hand so that _save has a record to write without a successful create before it.
  wallet.data = ordered_json{{"keys", {{"address", "0x00"}}}};
  EXPECT_THROW(wallet._save("pw"), VaultError);
  EXPECT_THROW(wallet.create("pw"), VaultError);
  EXPECT_TRUE(fs::is_directory(vault));
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"vault.dat"});
}

TEST_F(WalletTest, AVaultWithoutAnAddressUnlocksButHasNoAddress) {
  // Each record is valid JSON but lacks a text at keys.address: the member is absent, its parent
  // is not an object, or the address is a number. Unlocking accepts them all; only get_address
  // refuses.
  for (const char* record :
       {R"({"x": 1})", R"({"keys": {}})", R"({"keys": 5})", R"([1, 2])", R"("text")", R"({"keys": {"address": 7}})"}) {
    // On the first round there is no vault yet, and remove then just answers false.
    fs::remove(vault);
    write_file(vault, encrypt_data(ordered_json::parse(record), "pw"));
    Wallet wallet;
    EXPECT_TRUE(wallet.unlock("pw")) << record;
    EXPECT_THROW(wallet.get_address(), VaultError) << record;
  }
}

TEST_F(WalletTest, AnOpenedRecordIsHeldExactlyAsParsed) {
  // Unknown members, a null and an unusual member order are included because the dumps below
  // differ if one is dropped or moved.
  const ordered_json record = ordered_json::parse(
      R"({"created": 5, "keys": {"seed": "s", "address": "0xabc", "extra": [1]}, "more": {"z": null}})");
  write_file(vault, encrypt_data(record, "pw"));
  Wallet wallet;
  ASSERT_TRUE(wallet.unlock("pw"));
  EXPECT_EQ(ordered_json(wallet.data).dump(), record.dump());
  EXPECT_EQ(wallet.get_address(), "0xabc");
}

// Runs `body` in a child process and answers its exit status: for failures that need a process
// limit or other credentials.
int in_child(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  // _exit runs no destructors, so the child's copy of the fixture does not clean up the folder the
  // parent still uses.
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal gives 128 plus its number, 137 for SIGKILL, which cannot be
  // mistaken for the statuses below.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Exit statuses of the children below.
constexpr int kRaised = 10;
constexpr int kReturned = 11;

int create_in_child(const char* password) {
  try {
    Wallet wallet;
    wallet.create(password);
    return kReturned;
  } catch (const VaultError&) {
    return kRaised;
  }
}

TEST_F(WalletTest, AWriteCutShortLeavesNothingBehind) {
  // A file-size limit below the vault's 416 bytes: the write stops part-way, as on a full disk.
  const int status = in_child([] {
    (void)::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, passing the limit makes write fail instead of killing the child. The
    // first write can store 100 bytes, and the next one, for the remaining 316, fails.
    const rlimit limit{100, 100};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    return create_in_child("pw");
  });
  EXPECT_EQ(status, kRaised);
  EXPECT_TRUE(entries(dir.path()).empty());
}

TEST_F(WalletTest, AFolderThatCannotBeWrittenLeavesNothingBehind) {
  // As root the folder's mode does not stop writing, so the child gives up root first.
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  const bool root = ::geteuid() == 0;
  // For root the folder stays at mode 0755, which user 65534 can enter but not write; any other
  // user loses the write bit on their own folder.
  if (!root) fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
  const int status = in_child([root] {
    // The group goes first, because after setuid the process no longer has the right to change it.
    // Status 99 keeps a failure here apart from kRaised.
    if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 99;
    return create_in_child("pw");
  });
  // Restored before the listing and so that the folder can be removed afterwards.
  fs::permissions(dir.path(), fs::perms::owner_all);
  EXPECT_EQ(status, kRaised);
  EXPECT_TRUE(entries(dir.path()).empty());
}

TEST_F(WalletTest, AnExistingVaultSurvivesAFailedWrite) {
  ASSERT_TRUE(Wallet().create("keep me"));
  const std::string before = read_file(vault);
  const int status = in_child([] {
    (void)::signal(SIGXFSZ, SIG_IGN);
    // A limit of zero refuses even the first byte.
    const rlimit limit{0, 0};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    try {
      Wallet wallet;
      wallet.data = ordered_json{{"keys", {{"address", "0x00"}}}};
      wallet._save("other");
      return kReturned;
    } catch (const VaultError&) {
      return kRaised;
    }
  });
  EXPECT_EQ(status, kRaised);
  EXPECT_EQ(read_file(vault), before);
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"vault.dat"});
}

// Many processes creating at once: exactly one vault file is made and it is whole.
TEST_F(WalletTest, ConcurrentCreatesMakeExactlyOneVault) {
  constexpr int kProcesses = 8;
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      try {
        // Each child writes its own letter, 'a' to 'h', so a file mixed from two writers would
        // show.
        create_new_file("vault.dat", std::string(400, static_cast<char>('a' + i)));
        ::_exit(kReturned);
      } catch (const VaultError& e) {
        ::_exit(std::string(e.what()) == VAULT_EXISTS_MESSAGE ? kRaised : 1);
      }
    }
    // Waiting starts only after the last fork; waiting inside this loop would run the children one
    // after another.
    children.push_back(pid);
  }
  int created = 0;
  int refused = 0;
  for (const pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child that failed for another reason, or died by a signal, counts in neither sum, so the
    // totals below expose it.
    created += WIFEXITED(status) && WEXITSTATUS(status) == kReturned;
    refused += WIFEXITED(status) && WEXITSTATUS(status) == kRaised;
  }
  EXPECT_EQ(created, 1);
  EXPECT_EQ(refused, kProcesses - 1);
  const std::string content = read_file(vault);
  // at(0) throws on an empty file, where an index would quietly give a NUL.
  EXPECT_EQ(content, std::string(400, content.at(0)));
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"vault.dat"});
}

}  // namespace
}  // namespace amberlocker
