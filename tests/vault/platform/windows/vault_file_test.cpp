// The vault file on Windows: written beside its place and moved in for its owner alone, never over
// an existing entry; read only when it is a file within the cap.
#include "vault/vault_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/owner_only.h"
#include "tests/support/temp_dir.h"
#include "vault/sealing.h"
#include "vault/vault_error.h"
#include "vault/wallet.h"

namespace amberlocker {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::WorkingDirectory;
using testing::write_file;

const std::string kTooLarge = "vault.dat is larger than " + std::to_string(VAULT_FILE_MAX_BYTES) + " bytes";

std::string outcome_of_reading(const fs::path& path) {
  try {
    return "read " + std::to_string(read_whole_file(path).size()) + " bytes";
  } catch (const VaultError& e) {
    return e.what();
  }
}

class WindowsVaultFileTest : public ::testing::Test {
 protected:
  TempDir dir;
  WorkingDirectory cwd{dir.path()};
  fs::path vault = dir / "vault.dat";
};

TEST_F(WindowsVaultFileTest, ANewVaultIsForItsOwnerAloneAndNothingIsLeftBeside) {
  Wallet wallet;
  ASSERT_TRUE(wallet.create("created on Windows"));
  EXPECT_TRUE(testing::is_owner_only(vault));
  EXPECT_EQ(testing::names_in(dir.path()), std::vector<std::string>{"vault.dat"});
  Wallet reader;
  ASSERT_TRUE(reader.unlock("created on Windows"));
  EXPECT_EQ(reader.get_address(), wallet.get_address());
  // The test's own way of writing a file leaves it open to others: the check tells them apart.
  write_file(dir / "plain.dat", "x");
  EXPECT_FALSE(testing::is_owner_only(dir / "plain.dat"));
}

// MoveFileExW without MOVEFILE_REPLACE_EXISTING refuses whatever stands at the path, a file or a
// folder; the new file beside it is removed again.
TEST_F(WindowsVaultFileTest, CreateNeverReplacesWhatStandsAtThePath) {
  const std::vector<std::pair<const char*, std::function<void()>>> entries = {
      {"a file", [&] { write_file(vault, "someone's file"); }},
      {"a folder", [&] { fs::create_directory(vault); }},
  };
  for (const auto& [name, make] : entries) {
    SCOPED_TRACE(name);
    fs::remove_all(vault);
    make();
    try {
      create_new_file("vault.dat", "new text");
      ADD_FAILURE() << "created over it";
    } catch (const VaultError& e) {
      EXPECT_EQ(std::string(e.what()), VAULT_EXISTS_MESSAGE);
    }
    EXPECT_EQ(testing::names_in(dir.path()), std::vector<std::string>{"vault.dat"});
  }
  EXPECT_TRUE(fs::is_directory(vault));
  fs::remove_all(vault);
  write_file(vault, "someone's file");
  EXPECT_THROW(Wallet().create("pw"), VaultError);
  EXPECT_EQ(testing::read_file(vault), "someone's file");
}

TEST_F(WindowsVaultFileTest, OnlyAFileWithinTheCapIsRead) {
  const auto sized = [&](std::int64_t size) {
    fs::remove_all(vault);
    HANDLE file = ::CreateFileW(vault.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    LARGE_INTEGER end{};
    end.QuadPart = size;
    ASSERT_NE(::SetFilePointerEx(file, end, nullptr, FILE_BEGIN), 0);
    ASSERT_NE(::SetEndOfFile(file), 0);
    ::CloseHandle(file);
  };
  sized(static_cast<std::int64_t>(VAULT_FILE_MAX_BYTES));
  EXPECT_EQ(outcome_of_reading(vault), "read " + std::to_string(VAULT_FILE_MAX_BYTES) + " bytes");
  sized(static_cast<std::int64_t>(VAULT_FILE_MAX_BYTES) + 1);
  EXPECT_EQ(outcome_of_reading(vault), kTooLarge);
  sized(std::int64_t{4} << 30);
  EXPECT_EQ(outcome_of_reading(vault), kTooLarge);
  EXPECT_FALSE(Wallet().unlock("pw"));

  fs::remove_all(vault);
  fs::create_directory(vault);
  EXPECT_EQ(outcome_of_reading(vault), "vault.dat is not a regular file");
  EXPECT_FALSE(Wallet().unlock("pw"));
  fs::remove_all(vault);
  EXPECT_EQ(outcome_of_reading(vault), "cannot open vault.dat: No such file or directory");
}

// The bound while reading, on a pipe of the C library whose writer stays open: reading to its end
// would wait for good; the cap stops it first.
TEST_F(WindowsVaultFileTest, ReadingStopsOnceMoreThanTheCapHasBeenRead) {
  int ends[2];
  ASSERT_EQ(::_pipe(ends, 1 << 16, _O_BINARY), 0);
  const std::string in_pipe(2000, 'C');
  ASSERT_EQ(::_write(ends[1], in_pipe.data(), static_cast<unsigned>(in_pipe.size())), static_cast<int>(in_pipe.size()));
  try {
    read_at_most(ends[0], 1000, "vault.dat");
    ADD_FAILURE() << "read past the cap";
  } catch (const VaultError& e) {
    EXPECT_EQ(std::string(e.what()), "vault.dat is larger than 1000 bytes");
  }
  ::_close(ends[1]);
  ::_close(ends[0]);

  write_file(vault, std::string(1000, 'A'));
  const int whole = ::_wopen(vault.c_str(), _O_RDONLY | _O_BINARY);
  ASSERT_GE(whole, 0);
  EXPECT_EQ(read_at_most(whole, 1000, "vault.dat").size(), 1000u);
  ::_close(whole);
}

// A name outside the system's code page: the path goes to Windows as wide text, and the message
// names the file in UTF-8.
TEST_F(WindowsVaultFileTest, PathsAreWideTextAndMessagesUtf8) {
  const fs::path named(u8"v\u00e4ult \u2713.dat");
  write_file(dir.path() / named, encrypt_data(nlohmann::ordered_json{{"keys", {{"address", "0x1"}}}}, "pw"));
  EXPECT_EQ(read_whole_file(dir.path() / named).size(), fs::file_size(dir.path() / named));
  try {
    read_whole_file(dir.path() / fs::path(u8"\u00f6ther.dat"));
    ADD_FAILURE() << "read a file that is not there";
  } catch (const VaultError& e) {
    EXPECT_EQ(std::string(e.what()), "cannot open \xc3\xb6ther.dat: No such file or directory");
  }
}

// Where Linux follows a symbolic link to the vault, Windows follows one too; wine makes none
// (CreateSymbolicLinkW creates nothing there), so this runs on Windows only.
TEST_F(WindowsVaultFileTest, FollowsASymbolicLinkToTheVaultWhereTheSystemMakesOne) {
  write_file(dir / "real.dat", encrypt_data(nlohmann::ordered_json{{"keys", {{"address", "0x1"}}}}, "pw"));
  if (::CreateSymbolicLinkW(vault.c_str(), L"real.dat", SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) == 0 ||
      !fs::is_symlink(vault)) {
    GTEST_SKIP() << "no symbolic link can be made here (wine makes none; Windows needs developer mode or the "
                    "privilege)";
  }
  Wallet wallet;
  ASSERT_TRUE(wallet.unlock("pw"));
  EXPECT_EQ(wallet.get_address(), "0x1");
}

}  // namespace
}  // namespace amberlocker
