#pragma once
// The fixture of the tests that run amberlocker-vault on vaults in a folder of their own: every run's
// output is scanned for the passwords it was given and for the private keys and seeds of the
// vaults the test made or wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/app/vault_tool/tool_run.h"
#include "tests/support/temp_dir.h"
#include "vault/wallet.h"

namespace amberlocker::testing {

// The last line of check's summary for each way a vault is sealed.
inline const std::string kVerifiedLine = "integrity: verified\n";
inline const std::string kNoCheckLine =
    "integrity: none (sealed without a check; \"amberlocker-vault reseal\" adds one)\n";

class VaultToolFixture : public ::testing::Test {
 protected:
  // Runs the tool in the test's folder; the passwords in `input` and every secret remembered so
  // far must not show in its output.
  ToolRun run(const std::vector<std::string>& args, const std::optional<std::string>& input = std::nullopt,
              std::optional<unsigned> user = std::nullopt) {
    ToolRun result = run_tool(args, dir.path(), input, user);
    EXPECT_TRUE(result.status.has_value()) << "still running at the limit";
    std::vector<std::string> all = secrets;
    if (input) {
      for (const auto& line : lines_of(*input)) all.push_back(line);
    }
    expect_no_secret(result, all);
    return result;
  }

  // The private key and the seed of `record`, where it has them, are secrets from now on.
  void remember(const nlohmann::ordered_json& record) {
    if (!record.is_object() || !record.contains("keys") || !record["keys"].is_object()) return;
    for (const char* member : {"private_key", "seed"}) {
      const auto& keys = record["keys"];
      if (keys.contains(member) && keys[member].is_string()) secrets.push_back(keys[member].get<std::string>());
    }
  }

  // A vault made by the window program's own create code in `folder` (the test's folder unless
  // given); its record.
  nlohmann::ordered_json create_with_window(const std::string& password, const std::filesystem::path& folder) {
    const WorkingDirectory cwd(folder);
    Wallet wallet;
    EXPECT_TRUE(wallet.create(password));
    remember(wallet.data);
    return wallet.data;
  }
  nlohmann::ordered_json create_with_window(const std::string& password) {
    return create_with_window(password, dir.path());
  }

  TempDir dir;
  std::filesystem::path vault = dir / "vault.dat";
  std::vector<std::string> secrets;
};

}  // namespace amberlocker::testing
