// `make run`'s start (scripts/run-in-data-folder): through the launcher, in the menu's folder
// ${XDG_DATA_HOME:-$HOME/.local/share}/amberlocker, saying where the vault is; a vault.dat that an
// earlier `make run` left in the clone is moved there, or, when the folder holds another vault,
// nothing is moved and nothing started. Behind the launcher stands a program that prints its
// working directory and arguments; the build's launcher is also seen starting the built program.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace amberlocker {
namespace {

namespace fs = std::filesystem;
using testing::ChildOptions;
using testing::ChildProcess;
using testing::read_file;
using testing::write_file;

const fs::path kScript = AMBER_RUN_IN_DATA_FOLDER;
const fs::path kLauncher = AMBER_LAUNCHER;
const fs::path kBuildLauncher = AMBER_BUILD_LAUNCHER;
constexpr fs::perms kExecutable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec;

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// A clone, with an installation of the launcher whose program is a stand-in, and a home.
struct Clone {
  testing::TempDir root;
  fs::path clone = root / "clone";
  fs::path home = root / "home";
  fs::path folder = home / ".local/share/amberlocker";
  fs::path launcher = root / "prefix/lib/amberlocker/amberlocker-launcher";

  Clone() {
    fs::create_directories(clone);
    fs::create_directories(home);
    fs::create_directories(launcher.parent_path());
    fs::copy_file(kLauncher, launcher);
    fs::permissions(launcher, kExecutable);
    fs::create_directories(root / "prefix/bin");
    write_file(root / "prefix/bin/amberlocker", "#!/bin/sh\nprintf 'program: %s\\n' \"$(pwd -P)\" \"$@\"\n");
    fs::permissions(root / "prefix/bin/amberlocker", kExecutable);
  }

  // Makes the menu's folder as the launcher would.
  void make_folder() const {
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all);
  }

  ChildProcess run() const {
    ChildOptions options;
    options.argv = {kScript.string(), clone.string(), launcher.string(), "--build"};
    options.cwd = root.path();
    options.env = {{"HOME", home.string()}, {"XDG_DATA_HOME", std::nullopt}};
    return ChildProcess(options);
  }
};

struct Case {
  const char* name;
  std::function<void(Clone&)> prepare;
  int status;
  std::vector<std::string> said;  // the script's own lines, without "make run: "; <clone>, <folder>
  std::string clone_vault;        // what the clone's vault.dat holds afterwards ("" none, "<dir>", "<link>")
  std::string folder_vault;       // what the folder's vault.dat holds afterwards ("" none)
};

std::string filled(std::string text, const Clone& s) {
  for (const auto& [mark, path] : {std::pair<std::string, fs::path>{"<clone>", s.clone / "vault.dat"},
                                   {"<folder>", s.folder / "vault.dat"},
                                   {"<folder dir>", s.folder}}) {
    for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark)) text.replace(at, mark.size(), path);
  }
  return text;
}

const std::string kBackup = " (README.md, \"Your wallet\": backing it up)";
const std::string kIsThere = "the vault is <folder>: the wallet's only copy, with its password" + kBackup;

TEST(RunInDataFolder, MovesTheClonesVaultIntoTheMenusFolderUnlessThatHoldsAnotherOne) {
  const Case cases[] = {
      {"a vault in the clone only: moved",
       [](Clone& s) { write_file(s.clone / "vault.dat", "clone's vault"); },
       0,
       {"moved <clone> to <folder>, the menu's folder (in the clone, git ignores it, and removing the clone or",
        "git clean -fdx would delete it)", kIsThere},
       "",
       "clone's vault"},
      {"a vault in the clone only, and no menu's folder yet: moved",
       [](Clone& s) {
         write_file(s.clone / "vault.dat", "clone's vault");
         fs::remove_all(s.home / ".local");
       },
       0,
       {"moved <clone> to <folder>, the menu's folder (in the clone, git ignores it, and removing the clone or",
        "git clean -fdx would delete it)", kIsThere},
       "",
       "clone's vault"},
      {"no vault anywhere",
       [](Clone&) {},
       0,
       {"no vault yet: a wallet created now is written to <folder>" + kBackup},
       "",
       ""},
      {"a vault in the menu's folder only",
       [](Clone& s) {
         s.make_folder();
         write_file(s.folder / "vault.dat", "menu's vault");
       },
       0,
       {kIsThere},
       "",
       "menu's vault"},
      {"the same bytes in both: the clone's copy removed",
       [](Clone& s) {
         s.make_folder();
         write_file(s.folder / "vault.dat", "one vault");
         write_file(s.clone / "vault.dat", "one vault");
       },
       0,
       {"removed <clone>, a copy of <folder>", kIsThere},
       "",
       "one vault"},
      {"two different vaults: neither moved, nothing started",
       [](Clone& s) {
         s.make_folder();
         write_file(s.folder / "vault.dat", "menu's vault");
         write_file(s.clone / "vault.dat", "clone's vault");
       },
       1,
       {"two vaults: <clone> (in the clone, from an earlier make run) and <folder> (the menu's).",
        "Nothing was moved and the program was not started. Check each with", "  amberlocker-vault check FILE",
        "and keep the one you use in <folder dir>; move the other out of the clone (a clone is no place for",
        "a vault: git ignores it, and removing the clone or git clean -fdx deletes it)."},
       "clone's vault",
       "menu's vault"},
      {"the clone's vault.dat a link to the menu's: one vault",
       [](Clone& s) {
         s.make_folder();
         write_file(s.folder / "vault.dat", "menu's vault");
         fs::create_symlink(s.folder / "vault.dat", s.clone / "vault.dat");
       },
       0,
       {kIsThere},
       "<link>",
       "menu's vault"},
      {"a folder named vault.dat in the clone: left alone",
       [](Clone& s) { fs::create_directory(s.clone / "vault.dat"); },
       0,
       {"<clone> is not a regular file; it is left as it is",
        "no vault yet: a wallet created now is written to <folder>" + kBackup},
       "<dir>",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clone s;
    c.prepare(s);
    const fs::path clone_vault = s.clone / "vault.dat";
    std::optional<fs::file_time_type> clone_time;  // an hour back, to see it kept
    if (fs::is_regular_file(fs::symlink_status(clone_vault))) {
      clone_time = fs::last_write_time(clone_vault) - std::chrono::hours(1);
      fs::last_write_time(clone_vault, *clone_time);
    }

    ChildProcess run = s.run();
    EXPECT_EQ(run.wait(), c.status) << run.err();
    std::vector<std::string> said;
    std::vector<std::string> program;
    for (const std::string& line : testing::lines_of(run.out())) {
      if (line.rfind("make run: ", 0) == 0) {
        said.push_back(line.substr(10));
      } else {
        program.push_back(line);
      }
    }
    std::vector<std::string> expected;
    for (const std::string& line : c.said) expected.push_back(filled(line, s));
    EXPECT_EQ(said, expected);
    EXPECT_EQ(run.err(), "");
    // Started through the launcher, in the menu's folder (mode 0700), with the arguments given.
    if (c.status == 0) {
      EXPECT_EQ(program,
                (std::vector<std::string>{"program: " + fs::canonical(s.folder).string(), "program: --build"}));
      EXPECT_EQ(mode_of(s.folder), 0700u);
    } else {
      EXPECT_EQ(program, std::vector<std::string>{});
    }

    if (c.clone_vault.empty()) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(clone_vault)));
    } else if (c.clone_vault == "<dir>") {
      EXPECT_TRUE(fs::is_directory(fs::symlink_status(clone_vault)));
    } else if (c.clone_vault == "<link>") {
      EXPECT_TRUE(fs::is_symlink(clone_vault));
    } else {
      EXPECT_EQ(read_file(clone_vault), c.clone_vault);
    }
    const fs::path folder_vault = s.folder / "vault.dat";
    if (c.folder_vault.empty()) {
      EXPECT_FALSE(fs::exists(folder_vault));
    } else {
      EXPECT_EQ(read_file(folder_vault), c.folder_vault);
      EXPECT_FALSE(fs::is_symlink(folder_vault));
    }
    // A moved vault keeps its time and comes in with mode 0600; nothing else is left in the folder.
    if (c.clone_vault.empty() && c.folder_vault == "clone's vault") {
      ASSERT_TRUE(clone_time);
      EXPECT_EQ(fs::last_write_time(folder_vault), *clone_time);
      EXPECT_EQ(mode_of(folder_vault), 0600u);
    }
    if (fs::is_directory(s.folder)) {
      for (const auto& entry : fs::directory_iterator(s.folder)) EXPECT_EQ(entry.path().filename(), "vault.dat");
    }
  }
}

// The build's copy of the launcher starts the built program.
TEST(RunInDataFolder, TheBuildsLauncherStartsTheBuiltProgram) {
  const testing::TempDir home;
  ChildOptions options;
  options.argv = {kBuildLauncher.string(), "--build"};
  options.cwd = home.path();
  options.env = {{"HOME", home.path().string()}, {"XDG_DATA_HOME", std::nullopt}, {"PATH", "/usr/bin:/bin"}};
  ChildProcess launcher(options);
  EXPECT_EQ(launcher.wait(), 0) << launcher.err();
  EXPECT_EQ(launcher.out(), "[BUILD] AmberLocker built!\n");
  EXPECT_TRUE(fs::is_directory(home / ".local/share/amberlocker"));
}

}  // namespace
}  // namespace amberlocker
