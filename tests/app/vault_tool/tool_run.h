#pragma once
// Runs the built amberlocker-vault as a user would, with its passwords on standard input, and
// checks that nothing secret shows in what it printed.
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace amberlocker::testing {

inline const std::filesystem::path kVaultTool = AMBER_VAULT_TOOL;

struct ToolRun {
  std::optional<int> status;  // nullopt: still running at the limit (then killed)
  std::string out;
  std::string err;
};

// The lines of a --password-stdin input, each ended by a line feed.
inline std::string lines(std::initializer_list<std::string> passwords) {
  std::string text;
  for (const auto& password : passwords) text += password + "\n";
  return text;
}

// The tool as another user can start it: a copy in a folder of its own that every user can reach,
// since the build folder may lie in a checkout closed to other users (a clone in a 0700 home
// folder). Made once; removed when the test process ends.
inline const std::filesystem::path& tool_for_any_user() {
  namespace fs = std::filesystem;
  static const TempDir folder;
  static const fs::path copy = [] {
    fs::permissions(folder.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
    fs::path file = folder.path() / kVaultTool.filename();
    fs::copy_file(kVaultTool, file);
    return file;
  }();
  return copy;
}

inline ChildOptions tool_options(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                                 const std::optional<std::string>& input = std::nullopt,
                                 std::optional<unsigned> user = std::nullopt) {
  ChildOptions options;
  options.argv = {(user ? tool_for_any_user() : kVaultTool).string()};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.cwd = cwd;
  options.input = input.value_or("");  // never the test's own input, which may be a terminal
  options.user = user;
  return options;
}

inline ToolRun run_tool(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                        const std::optional<std::string>& input = std::nullopt,
                        std::optional<unsigned> user = std::nullopt) {
  ChildProcess child(tool_options(args, cwd, input, user));
  ToolRun run;
  run.status = child.wait();
  run.out = child.out();
  run.err = child.err();
  return run;
}

// Fails the test for every secret (a password, a private key, a seed) found in what the run
// printed. Secrets are long enough not to occur in the program's own texts by chance.
inline void expect_no_secret(const ToolRun& run, const std::vector<std::string>& secrets) {
  for (const auto& secret : secrets) {
    if (secret.size() < 6) continue;
    EXPECT_EQ(run.out.find(secret), std::string::npos) << "standard output shows a secret: " << run.out;
    EXPECT_EQ(run.err.find(secret), std::string::npos) << "standard error shows a secret: " << run.err;
  }
}

}  // namespace amberlocker::testing
