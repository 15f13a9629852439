// amberlocker-vault and tamper evidence, through the real executable on real files: check tells
// whether a vault was verified, an altered vault is refused by every command with status 4,
// reseal gives a vault sealed without integrity its check, passwd opens the vault before it asks
// for the new password, and every message names the vault by the path as it was given.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/app/vault_tool/tool_fixture.h"
#include "tests/app/vault_tool/tool_run.h"
#include "tests/support/address_swap.h"
#include "tests/support/known_vaults.h"
#include "tests/support/temp_dir.h"
#include "vault/vault_file.h"

namespace amberlocker {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using testing::lines;
using testing::read_file;
using testing::ToolRun;
using testing::write_file;

const fs::path kFixtures = AMBER_VAULT_FIXTURES;
// Has the plain form of an address, 0x and 40 hex digits; the tests put it in place of a vault's
// own address to alter the vault.
constexpr const char* kOtherAddress = "0x2222222222222222222222222222222222222222";

// The bare message, without the program's prefix or the line end, which note() adds. `path` must
// be spelled as the command was given it, since the tests compare whole strings.
std::string altered_text(const std::string& path) {
  return path +
         " was changed after it was sealed: its content does not match its integrity check, so it was not opened";
}

std::string does_not_open_text(const std::string& path) {
  return path + " does not open with this password (a wrong password or damaged content)";
}

// A message as amberlocker-vault writes it on standard error.
std::string note(const std::string& text) { return "amberlocker-vault: " + text + "\n"; }

// Gives 0 when the file cannot be examined. A new file written beside the old one and renamed over
// it has another inode number, because both exist at the same moment; a file overwritten in place
// keeps its number.
ino_t inode(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class IntegrityToolTest : public testing::VaultToolFixture {
 protected:
  // Opened by the openssl command line, as the format says: the plaintext and the last line of
  // its report ("integrity: verified" or "integrity: none").
  std::pair<std::string, std::string> open_with_openssl(const fs::path& path, const std::string& password) {
    // The script takes the vault, the password and the integrity label as arguments, in this
    // order.
    testing::ChildProcess reader(
        {{(kFixtures / "open-known-vault.sh").string(), path.string(), password, testing::INTEGRITY_LABEL},
         {},
         {},
         {},
         std::string()});
    // Waiting comes first, so that the output read below is complete. An ASSERT_ macro cannot
    // stand here: it returns without a value, and this method returns a pair.
    EXPECT_EQ(reader.wait(), 0) << reader.err();
    // The second string is all of standard error, line end included, so comparing it with
    // "integrity: verified\n" also shows that nothing else was reported.
    return {reader.out(), reader.err()};
  }
};

// Each known vault goes through check, reseal, an outside reader, check again and a second reseal,
// all on the one file `vault`, which the next round overwrites.
TEST_F(IntegrityToolTest, ResealGivesAVaultSealedWithoutIntegrityItsCheck) {
  for (const testing::KnownVault& f : testing::KNOWN_VAULTS) {
    SCOPED_TRACE(f.vault);
    const std::string record_text = read_file(kFixtures / f.record);
    const ordered_json record = ordered_json::parse(record_text);
    remember(record);
    write_file(vault, read_file(kFixtures / f.vault));
    ::chmod(vault.c_str(), 0600);
    const ToolRun before = run({"check", "--password-stdin"}, lines({f.password}));
    EXPECT_EQ(before.status, 0);
    // Compares from "integrity:" to the end of the output, so this must be the last thing printed.
    // Without that word substr throws, and the test fails there.
    EXPECT_EQ(before.out.substr(before.out.find("integrity:")), testing::kNoCheckLine);
    const ino_t old_inode = inode(vault);

    const ToolRun reseal = run({"reseal", "--password-stdin"}, lines({f.password}));
    EXPECT_EQ(reseal.status, 0) << reseal.err;
    EXPECT_EQ(reseal.out, "");
    EXPECT_EQ(reseal.err, note("vault.dat is sealed again with an integrity check (it had none)"));
    EXPECT_NE(inode(vault), old_inode) << "rewritten in place";
    // Masking with perms::all and comparing for equality demands exactly mode 0600, not merely
    // that the owner can read and write.
    EXPECT_EQ(fs::status(vault).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(testing::names_in(dir.path()), std::vector<std::string>{"vault.dat"});

    // The same record under the same password, as a reader outside the program sees it.
    const auto [plaintext, report] = open_with_openssl(vault, f.password);
    // Compared as text, not as parsed JSON, so the order of the keys and the spacing must come
    // through the reseal unchanged too.
    EXPECT_EQ(plaintext, record_text);
    EXPECT_EQ(report, "integrity: verified\n");
    const ToolRun after = run({"check", "--password-stdin", "--json"}, lines({f.password}));
    EXPECT_EQ(after.status, 0);
    EXPECT_EQ(ordered_json::parse(after.out)["integrity"], "verified");
    EXPECT_EQ(ordered_json::parse(after.out)["address"], record["keys"]["address"]);

    const ToolRun again = run({"reseal", "--password-stdin"}, lines({f.password}));
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.err, note("vault.dat is sealed again with an integrity check (it had one already)"));
    EXPECT_EQ(open_with_openssl(vault, f.password).first, record_text);
  }

  // passwd seals with integrity too.
  write_file(vault, read_file(kFixtures / "create_shaped.vault"));
  // ASSERT, because the check below uses the new password and would mean nothing had passwd
  // failed. The input is the current password, then the new one twice.
  ASSERT_EQ(run({"passwd", "--password-stdin"},
                lines({"correct horse battery staple", "a new password here", "a new password here"}))
                .status,
            0);
  const ToolRun checked = run({"check", "--password-stdin"}, lines({"a new password here"}));
  EXPECT_EQ(checked.out.substr(checked.out.find("integrity:")), testing::kVerifiedLine);
}

// The vault is altered once and not restored between cases: every command must leave it byte for
// byte as it was, which the loop checks before the next case relies on it.
TEST_F(IntegrityToolTest, AnAlteredVaultIsRefusedByEveryCommandWithStatus4) {
  const std::string address = create_with_window("altered tool password")["keys"]["address"];
  // The swap gets only the sealed text and the two addresses, no password. The result must still
  // open with the right password, or the commands would end with status 1 instead of 4.
  const std::string swapped = testing::swap_address(read_file(vault), address, kOtherAddress);
  write_file(vault, swapped);
  struct Case {
    std::vector<std::string> args;
    std::string input;
  };
  const Case cases[] = {
      {{"check", "--password-stdin"}, lines({"altered tool password"})},
      {{"check", "--password-stdin", "--json"}, lines({"altered tool password"})},
      {{"passwd", "--password-stdin"}, lines({"altered tool password", "its new password", "its new password"})},
      {{"passwd", "--password-stdin"}, lines({"altered tool password"})},  // refused before the new one is asked
      {{"reseal", "--password-stdin"}, lines({"altered tool password"})},
  };
  for (const Case& c : cases) {
    const std::string shown = ::testing::PrintToString(c.args);
    const ToolRun result = run(c.args, c.input);
    EXPECT_EQ(result.status, 4) << shown;
    EXPECT_EQ(result.out, "") << shown;
    EXPECT_EQ(result.err, note(altered_text("vault.dat"))) << shown;
    EXPECT_EQ(read_file(vault), swapped) << shown;
    EXPECT_EQ(testing::names_in(dir.path()), std::vector<std::string>{"vault.dat"}) << shown;

    // A wrong password stays a wrong password.
    const ToolRun wrong = run({c.args[0], "--password-stdin"}, lines({"not its password", "x", "x"}));
    // Status 1 although the file is altered: only a run that has the right password is told of the
    // alteration.
    EXPECT_EQ(wrong.status, 1) << shown;
    EXPECT_EQ(wrong.err, note(does_not_open_text("vault.dat"))) << shown;
  }
}

// The current password is checked before the new one is asked: a wrong one ends the run at once.
TEST_F(IntegrityToolTest, PasswdOpensTheVaultBeforeItAsksForTheNewPassword) {
  create_with_window("the current one");
  const std::string before = read_file(vault);
  // One line of input is enough to tell the order: had the tool wanted the new password first, it
  // would have met the end of its input and ended with status 2, as the run below does.
  const ToolRun wrong = run({"passwd", "--password-stdin"}, lines({"not the current one"}));
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.err, note(does_not_open_text("vault.dat")));
  const ToolRun right = run({"passwd", "--password-stdin"}, lines({"the current one"}));
  EXPECT_EQ(right.status, 2);
  EXPECT_EQ(right.err, note("standard input ended before the new password"));
  EXPECT_EQ(read_file(vault), before);
  EXPECT_EQ(testing::names_in(dir.path()), std::vector<std::string>{"vault.dat"});
}

TEST_F(IntegrityToolTest, MessagesNameTheVaultByThePathAsGiven) {
  fs::create_directory(dir / "wallets");
  // `wallet` and `given` lead to the same file: the first serves the test's own work on it, the
  // second is what the tool gets, relative to the folder it runs in.
  const fs::path wallet = dir / "wallets" / "vault.dat";
  const std::string given = "wallets/vault.dat";
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string password;
    std::string note;  // the first line on standard error
  };
  // The lambdas hold references to the locals above, so they may be called only inside this test.
  // Each expects `wallet` not to exist and its parent folder to be there.
  const Case cases[] = {
      {"absent", [] {}, "any password", "cannot open " + given + ": No such file or directory"},
      {"a directory", [&] { fs::create_directory(wallet); }, "any password", given + " is not a regular file"},
      {"larger than the reader takes",
       [&] {
         // resize_file needs an existing file, so an empty one is made first and then stretched to
         // one byte over the limit, the smallest size that must be refused.
         write_file(wallet, "");
         fs::resize_file(wallet, VAULT_FILE_MAX_BYTES + 1);
       },
       "any password", given + " is larger than 1048576 bytes"},
      {"a wrong password", [&] { create_with_window("the path password", wallet.parent_path()); }, "another password",
       does_not_open_text(given)},
      {"altered",
       [&] {
         const std::string address = create_with_window("the path password", wallet.parent_path())["keys"]["address"];
         write_file(wallet, testing::swap_address(read_file(wallet), address, kOtherAddress));
       },
       "the path password", altered_text(given)},
  };
  for (const Case& c : cases) {
    for (const char* command : {"check", "passwd", "reseal"}) {
      // Runs before every command, not once per case, so that each starts from a fresh state;
      // remove_all copes with a file, a folder or nothing at all.
      fs::remove_all(wallet);
      c.make();
      const ToolRun result = run({command, "--password-stdin", given}, lines({c.password, "new one 12", "new one 12"}));
      EXPECT_NE(result.status, 0) << c.name << ", " << command;
      // Takes the first line with its line end. Without any '\n', npos + 1 wraps round to 0, the
      // piece is empty and the comparison fails as it should.
      EXPECT_EQ(result.err.substr(0, result.err.find('\n') + 1), note(c.note)) << c.name << ", " << command;
    }
  }
  // The last case left an altered vault here, which passwd would refuse.
  fs::remove_all(wallet);
  create_with_window("the path password", wallet.parent_path());
  const ToolRun changed =
      run({"passwd", "--password-stdin", given}, lines({"the path password", "path password 2", "path password 2"}));
  EXPECT_EQ(changed.err, note("the password of " + given + " is changed"));
  // "had one already", because the passwd run just before sealed the vault with its check.
  const ToolRun resealed = run({"reseal", "--password-stdin", given}, lines({"path password 2"}));
  EXPECT_EQ(resealed.err, note(given + " is sealed again with an integrity check (it had one already)"));
}

TEST_F(IntegrityToolTest, HelpAndUsageKnowReseal) {
  const ToolRun help = run({"reseal", "--help"}, "");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("amberlocker-vault reseal [--password-stdin] [FILE]\n"), std::string::npos);
  EXPECT_NE(help.out.find("4 the vault\nwas changed after it was sealed"), std::string::npos) << help.out;
  // The first element names its type so that the compiler can deduce the list's; the bare braces
  // of the second could not supply it. The two cases are an option that reseal does not take and
  // one file too many.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"reseal", "--json"}, {"reseal", "a", "b"}}) {
    const ToolRun usage = run(args, lines({"some password"}));
    EXPECT_EQ(usage.status, 2) << ::testing::PrintToString(args);
    EXPECT_NE(usage.err.find("amberlocker-vault reseal [--password-stdin] [FILE]"), std::string::npos);
  }
}

}  // namespace
}  // namespace amberlocker
