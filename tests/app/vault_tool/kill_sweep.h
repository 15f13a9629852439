#pragma once
// Kills runs of amberlocker-vault at moments spread over a whole run (kill_moment) and hands the
// vault to the test after each kill, for the tests that look at what a kill leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/vault_tool/tool_run.h"
#include "tests/support/kill_moment.h"
#include "tests/support/owner_only.h"
#include "tests/support/temp_dir.h"

namespace amberlocker::testing {

struct KillSweep {
  std::filesystem::path vault;                           // vault.dat in a folder of the test's
  std::string original;                                  // its content before every run
  std::function<std::unique_ptr<ChildProcess>()> start;  // starts one run on it

  // Puts the original back, for its owner alone (mode 0600).
  void restore() const {
    write_file(vault, original);
    make_owner_only(vault);
  }

  // How long one whole run takes here, the shortest of three, as the scale for the moments of the
  // kills (not checked); the original is put back after each. Nothing when a whole run fails.
  std::optional<std::chrono::microseconds> shortest_run() const {
    auto duration = std::chrono::microseconds::max();
    for (int i = 0; i < 3; ++i) {
      const auto begin = std::chrono::steady_clock::now();
      if (start()->wait() != 0) return std::nullopt;
      duration = std::min(
          duration, std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begin));
      restore();
    }
    return duration;
  }

  // What the kills left: the original, the new vault that a whole run writes, or neither.
  struct Outcomes {
    int left_old = 0;
    int left_new = 0;
    int broken = 0;
  };

  // `runs` runs, each killed at kill_moment(run, runs, duration, from, width). After each kill the
  // vault must be the very original or a new vault that `fault_of_new` finds nothing wrong with
  // (else it answers what is wrong: "opens with neither password"), and it must still be for its
  // owner alone (mode 0600); then the original is put back.
  Outcomes kill_runs(int runs, std::chrono::microseconds duration, double from, double width,
                     const std::function<std::optional<std::string>(const std::string& content)>& fault_of_new) const {
    Outcomes outcomes;
    for (int run = 0; run < runs; ++run) {
      const auto delay = kill_moment(run, runs, duration, from, width);
      {
        const auto child = start();
        std::this_thread::sleep_for(delay);
        child->kill();
        child->wait();
      }
      const std::string content = read_file(vault);
      if (content == original) {
        ++outcomes.left_old;
      } else if (const std::optional<std::string> fault = fault_of_new(content)) {
        ++outcomes.broken;
        ADD_FAILURE() << "a kill after " << delay.count() << " us left a vault that " << *fault;
      } else {
        ++outcomes.left_new;
      }
      EXPECT_TRUE(is_owner_only(vault)) << access_of(vault) << " after a kill after " << delay.count() << " us";
      restore();
    }
    return outcomes;
  }

  // What the kills left beside the vault; each must be a temporary file of a replacement.
  std::vector<std::string> left_behind() const {
    std::vector<std::string> left;
    for (const auto& name : vault_folder_names(vault.parent_path())) {
      if (name == "vault.dat") continue;
      EXPECT_EQ(name.rfind(".vault.dat.new-", 0), 0u) << name;
      left.push_back(name);
    }
    return left;
  }
};

}  // namespace amberlocker::testing
