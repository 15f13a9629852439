// The atomic replace, in process, for what a run of the command cannot show on purpose: another
// program writing the vault without the lock. (The lock itself: platform/<system>/vault_lock_test.)
#include "vault/vault_replace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/bytes.h"
#include "tests/support/temp_dir.h"
#include "vault/vault_error.h"
#include "vault/vault_lock.h"

namespace amberlocker {
namespace {

namespace fs = std::filesystem;
using testing::bytes;
using testing::read_file;
using testing::write_file;

class VaultReplaceTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  fs::path vault = dir / "vault.dat";
};

TEST_F(VaultReplaceTest, ReplacesTheFileAndHandsTheCheckWhatIsOnDisk) {
  write_file(vault, "old text");
  const VaultLock lock(vault);
  std::string checked;
  replace_file(lock, bytes("old text"), "new text",
               [&](std::span<const std::uint8_t> written) { checked.assign(written.begin(), written.end()); });
  EXPECT_EQ(checked, "new text");
  EXPECT_EQ(read_file(vault), "new text");
  EXPECT_EQ(testing::vault_folder_names(dir.path()), std::vector<std::string>{"vault.dat"});
}

TEST_F(VaultReplaceTest, NothingIsReplacedWhenAnotherProgramWroteMeanwhile) {
  struct Case {
    const char* name;
    std::function<void()> write;  // what the other program does while the new file is checked
    std::string left;
  };
  const Case cases[] = {
      {"other bytes in the same file", [&] { write_file(vault, "theirs"); }, "theirs"},
      {"a file with the same bytes renamed into place",
       [&] {
         write_file(dir / "elsewhere", "old text");
         fs::rename(dir / "elsewhere", vault);
       },
       "old text"},
  };
  for (const auto& c : cases) {
    write_file(vault, "old text");
    const VaultLock lock(vault);
    EXPECT_THROW(replace_file(lock, bytes("old text"), "new text", [&](auto) { c.write(); }), VaultError) << c.name;
    EXPECT_EQ(read_file(vault), c.left) << c.name;
    EXPECT_EQ(testing::vault_folder_names(dir.path()), std::vector<std::string>{"vault.dat"}) << c.name;
  }
}

TEST_F(VaultReplaceTest, ARefusingCheckLeavesTheVaultAsItWas) {
  write_file(vault, "old text");
  const VaultLock lock(vault);
  EXPECT_THROW(replace_file(lock, bytes("old text"), "new text", [](auto) { throw VaultError("refused"); }),
               VaultError);
  EXPECT_EQ(read_file(vault), "old text");
  EXPECT_EQ(testing::vault_folder_names(dir.path()), std::vector<std::string>{"vault.dat"});
}

}  // namespace
}  // namespace amberlocker
