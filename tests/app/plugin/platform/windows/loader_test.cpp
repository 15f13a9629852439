// How the program loads its window host library on Windows (here under wine): a DLL beside the
// program, with stand-in libraries copied into fresh folders.
#include "app/plugin/loader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace amberlocker {
namespace {

namespace fs = std::filesystem;

const fs::path kPlugins = AMBER_TEST_PLUGIN_FOLDER;
const std::string kWebViewWords =
    "AmberLocker needs the test's web view, which was not found. Install it with \"test-install web-view\".";

class Folder : public testing::TempDir {
 public:
  fs::path add(const std::string& from, const std::string& name) const {
    fs::copy_file(kPlugins / from, path() / name);
    return path() / name;
  }
  PluginLoad load() const {
    const std::vector<fs::path> folders = {path()};
    return load_window_plugin_from(folders);
  }
};

TEST(WindowsWindowPluginLoad, TheProgramsOwnFolderIsWhereTheDllIsLookedFor) {
  EXPECT_STREQ(WINDOW_PLUGIN_FILE, "amberlocker-window.dll");
  const std::vector<fs::path> folders = window_plugin_folders();
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_TRUE(fs::exists(folders[0] / "amberlocker-vault.exe")) << folders[0];
}

TEST(WindowsWindowPluginLoad, AUsableDllIsLoaded) {
  const Folder folder;
  folder.add(TEST_PLUGIN_OK, WINDOW_PLUGIN_FILE);
  const PluginLoad load = folder.load();
  ASSERT_EQ(load.status, PluginLoadStatus::loaded) << load.detail;
  EXPECT_STREQ(load.plugin->api->description, "test plugin");
}

// What is missing, each with its one line: the DLL itself, a DLL that it needs (Windows does not
// say which), and the web view component that the plugin's probe looks for.
TEST(WindowsWindowPluginLoad, WhatIsMissingHasItsOwnLine) {
  const Folder empty;
  const PluginLoad none = empty.load();
  EXPECT_EQ(none.status, PluginLoadStatus::missing);
  EXPECT_EQ(web_view_missing_line(none),
            "[ERROR] AmberLocker's window library amberlocker-window.dll is missing: it belongs beside the program. "
            "Reinstall AmberLocker.");

  const Folder gone;
  gone.add(TEST_PLUGIN_NEEDS_DEPENDENCY, WINDOW_PLUGIN_FILE);
  const PluginLoad without = gone.load();
  EXPECT_EQ(without.status, PluginLoadStatus::missing) << without.detail;
  EXPECT_EQ(web_view_missing_line(without).rfind("[ERROR] AmberLocker's window library amberlocker-window.dll cannot "
                                                 "be loaded: a library that it needs is missing (",
                                                 0),
            0u)
      << web_view_missing_line(without);
  // With the library that it needs beside it, it loads (after the case without: Windows takes a
  // library of the same name that the process has loaded already).
  const Folder needs;
  needs.add(TEST_PLUGIN_NEEDS_DEPENDENCY, WINDOW_PLUGIN_FILE);
  needs.add(TEST_PLUGIN_DEPENDENCY, TEST_PLUGIN_DEPENDENCY);
  const PluginLoad with = needs.load();
  ASSERT_EQ(with.status, PluginLoadStatus::loaded) << with.detail;
  EXPECT_STREQ(with.plugin->api->description, "test plugin with a dependency");

  const Folder probed;
  probed.add(TEST_PLUGIN_WEB_VIEW_MISSING, WINDOW_PLUGIN_FILE);
  const PluginLoad missing = probed.load();
  EXPECT_EQ(missing.status, PluginLoadStatus::missing);
  EXPECT_EQ(web_view_missing_line(missing), "[ERROR] " + kWebViewWords);
}

TEST(WindowsWindowPluginLoad, AnUnusableDllFailsWithTheReason) {
  struct Case {
    const char* label;
    const char* source;  // a stand-in to copy in, or nullptr for a file that is no library
    const char* detail;
  };
  const Case cases[] = {
      {"no entry symbol", TEST_PLUGIN_NO_ENTRY, AMBER_WINDOW_ENTRY_SYMBOL},
      {"another interface version", TEST_PLUGIN_OTHER_ABI, "window host interface version 999"},
      {"not a library", nullptr, "amberlocker-window.dll: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Folder folder;
    if (c.source != nullptr) {
      folder.add(c.source, WINDOW_PLUGIN_FILE);
    } else {
      std::ofstream(folder.path() / WINDOW_PLUGIN_FILE) << "This is a text file that only has a library's name.\n";
    }
    const PluginLoad load = folder.load();
    EXPECT_EQ(load.status, PluginLoadStatus::failed) << load.detail;
    EXPECT_NE(load.detail.find(c.detail), std::string::npos) << load.detail;
  }
}

}  // namespace
}  // namespace amberlocker
