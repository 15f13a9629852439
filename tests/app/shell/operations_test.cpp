// The operations table as the page reaches it through the bridge: a failed create is a failed call
// with the failure's text, and the console says it in one "[ERROR] " line.
#include "app/shell/operations.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/plugin/text.h"
#include "app/shell/console.h"
#include "bridge/api.h"
#include "tests/support/captured_stdout.h"
#include "tests/support/temp_dir.h"
#include "vault/wallet.h"

namespace amberlocker {
namespace {

namespace fs = std::filesystem;

// How the one call was settled, as a stand-in plugin saw it.
struct Settled {
  bool resolved = false;
  std::string text;
};
std::vector<Settled> settled;

const amber_window_plugin stand_in = [] {
  amber_window_plugin table{};
  table.abi_version = AMBER_WINDOW_ABI_VERSION;
  table.resolve = [](amber_reply*, amber_text text) { settled.push_back({true, std::string(view_of(text))}); };
  table.reject = [](amber_reply*, amber_text text) { settled.push_back({false, std::string(view_of(text))}); };
  return table;
}();

Settled call(const std::vector<Operation>& table, const std::string& name, const Operation::Arguments& args) {
  settled.clear();
  static char handle;  // the stand-in never looks behind the handle
  for (const Operation& operation : table) {
    if (operation.name == name) operation.run(args, PendingReply(&stand_in, reinterpret_cast<amber_reply*>(&handle)));
  }
  EXPECT_EQ(settled.size(), 1u);
  return settled.empty() ? Settled{} : settled.front();
}

struct FailedCreate {
  const char* name;
  std::function<void(const fs::path& folder)> prepare;  // makes the create fail
  const char* failure;                                  // found in the failure's text
};

void PrintTo(const FailedCreate& failure, std::ostream* out) { *out << failure.name; }

class FailedCreateTest : public ::testing::TestWithParam<FailedCreate> {};

TEST_P(FailedCreateTest, RejectsTheCallWithItsTextAndPrintsOneErrorLine) {
  testing::TempDir dir;
  const fs::path folder = dir / "work";
  fs::create_directory(folder);
  testing::WorkingDirectory cwd(folder);
  Wallet wallet;
  Api api(wallet, print_line);
  const std::vector<Operation> table = api_operations(api);
  GetParam().prepare(folder);

  testing::CapturedStdout out;
  const Settled answer = call(table, "create", {"eight chars"});
  EXPECT_FALSE(answer.resolved);
  EXPECT_NE(answer.text.find(GetParam().failure), std::string::npos) << answer.text;
  EXPECT_EQ(out.text(), "[ERROR] " + answer.text + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Causes, FailedCreateTest,
    ::testing::Values(FailedCreate{"VaultAlreadyThere",
                                   [](const fs::path& folder) { testing::write_file(folder / "vault.dat", "sealed"); },
                                   "a wallet already exists in vault.dat"},
                      // The working folder is gone: nothing can be written in it.
                      FailedCreate{"FolderGone", [](const fs::path& folder) { fs::remove_all(folder); }, "vault.dat"}),
    [](const ::testing::TestParamInfo<FailedCreate>& param) { return std::string(param.param.name); });

TEST(Operations, ASuccessfulCreatePrintsNothing) {
  testing::TempDir dir;
  testing::WorkingDirectory cwd(dir.path());
  Wallet wallet;
  Api api(wallet, print_line);
  const std::vector<Operation> table = api_operations(api);
  testing::CapturedStdout out;
  const Settled answer = call(table, "create", {"eight chars"});
  EXPECT_TRUE(answer.resolved) << answer.text;
  EXPECT_EQ(out.text(), "");
}

}  // namespace
}  // namespace amberlocker
