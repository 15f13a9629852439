// How the program loads its window host library, with stand-in libraries copied into fresh folders.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/plugin/loader.h"
#include "tests/support/temp_dir.h"

namespace amberlocker {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// A fresh folder, removed with everything in it at the end of the test.
class Folder : public testing::TempDir {
 public:
  // Copies a file in as `name`.
  fs::path add(const fs::path& from, const std::string& name) const {
    // copy_file throws if the name is already there, so a test that adds a file again has to
    // remove it first.
    fs::copy_file(from, path() / name);
    return path() / name;
  }
};

// The file that the loaded table lives in: which of the candidate libraries was loaded.
fs::path library_of(const WindowPlugin& plugin) {
  // dladdr maps an address to the loaded object that contains it. The table is a static object
  // inside the library, so its address identifies the file.
  Dl_info info{};
  // An empty path equals none of the candidates, so a failed lookup fails the comparison in the
  // test.
  if (dladdr(plugin.api, &info) == 0 || info.dli_fname == nullptr) return {};
  return info.dli_fname;
}

PluginLoad load_from(const Folder& folder) {
  const std::vector<fs::path> folders = {folder.path()};
  return load_window_plugin_from(folders);
}

TEST(WindowPluginLoad, UsableLibraryIsLoaded) {
  const Folder folder;
  folder.add(TEST_PLUGIN_OK, WINDOW_PLUGIN_FILE);
  const PluginLoad load = load_from(folder);
  ASSERT_EQ(load.status, PluginLoadStatus::loaded) << load.detail;
  ASSERT_TRUE(load.plugin.has_value());
  EXPECT_EQ(library_of(*load.plugin), folder.path() / WINDOW_PLUGIN_FILE);
  EXPECT_STREQ(load.plugin->api->description, "test plugin");
}

TEST(WindowPluginLoad, NoLibraryInAnyFolderIsMissing) {
  const Folder first, second;
  const std::vector<fs::path> folders = {first.path(), second.path()};
  const PluginLoad load = load_window_plugin_from(folders);
  EXPECT_EQ(load.status, PluginLoadStatus::missing);
  EXPECT_FALSE(load.plugin.has_value());
  EXPECT_THAT(load.detail, HasSubstr(WINDOW_PLUGIN_FILE));
  // Naming the last folder shows that the search went through the whole list.
  EXPECT_THAT(load.detail, HasSubstr(second.path().string()));
  EXPECT_EQ(load.missing_library, "") << "the plugin itself is missing, not a library it needs";
}

// The file that is no library stands after the good one: a search that went on past the first
// match would run into it.
TEST(WindowPluginLoad, FirstFolderHoldingTheLibraryWins) {
  const Folder empty, holding, broken;
  holding.add(TEST_PLUGIN_OK, WINDOW_PLUGIN_FILE);
  std::ofstream(broken.path() / WINDOW_PLUGIN_FILE) << "not a library";
  const std::vector<fs::path> folders = {empty.path(), holding.path(), broken.path()};
  const PluginLoad load = load_window_plugin_from(folders);
  ASSERT_EQ(load.status, PluginLoadStatus::loaded) << load.detail;
  EXPECT_EQ(library_of(*load.plugin), holding.path() / WINDOW_PLUGIN_FILE);
}

TEST(WindowPluginLoad, LibraryWhoseDependencyIsGoneIsMissing) {
  const Folder folder;
  folder.add(TEST_PLUGIN_NEEDS_DEPENDENCY, WINDOW_PLUGIN_FILE);
  // Copied only to learn its path, then removed, so that the plugin is present while the library
  // it needs is not.
  const fs::path dependency = folder.add(TEST_PLUGIN_DEPENDENCY, fs::path(TEST_PLUGIN_DEPENDENCY).filename().string());
  fs::remove(dependency);

  // The plugin file itself is there this time, yet the status is the same as for no plugin at all;
  // missing_library is what tells the two apart.
  const PluginLoad gone = load_from(folder);
  EXPECT_EQ(gone.status, PluginLoadStatus::missing);
  EXPECT_THAT(gone.detail, HasSubstr(fs::path(TEST_PLUGIN_DEPENDENCY).filename().string()));
  EXPECT_EQ(gone.missing_library, dependency.filename().string()) << "names what to install";

  // With the dependency back in place the same library loads: it was the dependency.
  folder.add(TEST_PLUGIN_DEPENDENCY, dependency.filename().string());
  // This also shows that a failed load does not spoil a later one in the same process.
  const PluginLoad back = load_from(folder);
  ASSERT_EQ(back.status, PluginLoadStatus::loaded) << back.detail;
  EXPECT_STREQ(back.plugin->api->description, "test plugin with a dependency");
}

// A plugin whose probe finds its web view component missing (a WebView2 host without the runtime)
// counts as missing too, with the probe's words for the line that the program prints; a plugin
// without a probe, as the WebKitGTK one, is loaded.
TEST(WindowPluginLoad, APluginWhoseProbeFindsNoWebViewIsMissingInItsOwnWords) {
  const Folder folder;
  folder.add(TEST_PLUGIN_WEB_VIEW_MISSING, WINDOW_PLUGIN_FILE);
  const PluginLoad load = load_from(folder);
  EXPECT_EQ(load.status, PluginLoadStatus::missing);
  EXPECT_FALSE(load.plugin.has_value());
  const std::string words =
      "AmberLocker needs the test's web view, which was not found. Install it with \"test-install web-view\".";
  EXPECT_EQ(load.probe_words, words);
  EXPECT_EQ(web_view_missing_line(load), "[ERROR] " + words);
  EXPECT_THAT(load.detail, HasSubstr(words));

  const Folder without_probe;
  without_probe.add(TEST_PLUGIN_OK, WINDOW_PLUGIN_FILE);
  const PluginLoad loaded = load_from(without_probe);
  ASSERT_EQ(loaded.status, PluginLoadStatus::loaded) << loaded.detail;
  EXPECT_EQ(loaded.plugin->api->probe, nullptr);
}

// One way in which a library file can be present and still be unusable; exactly one of `source`
// and `content` is set.
struct Broken {
  const char* label;
  const char* source;  // a test library to copy in, or nullptr to write `content` instead
  const char* content;
  const char* detail;  // a part of the loader's text
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Broken. Without it a failure would print the raw bytes of the struct.
void PrintTo(const Broken& c, std::ostream* out) { *out << c.label; }

class WindowPluginLoadFails : public ::testing::TestWithParam<Broken> {};

TEST_P(WindowPluginLoadFails, WithTheReason) {
  const Broken& c = GetParam();
  const Folder folder;
  if (c.source != nullptr) {
    folder.add(c.source, WINDOW_PLUGIN_FILE);
  } else {
    // The temporary stream is closed at the end of the statement, so the content is on disk before
    // the load.
    std::ofstream(folder.path() / WINDOW_PLUGIN_FILE) << c.content;
  }
  const PluginLoad load = load_from(folder);
  EXPECT_EQ(load.status, PluginLoadStatus::failed);
  EXPECT_FALSE(load.plugin.has_value());
  EXPECT_THAT(load.detail, HasSubstr(c.detail));
}

// The labels become test names, so they must be unique and use only letters, digits and
// underscores. The last two texts come from the system's dynamic loader. It reports "file too
// short" for anything smaller than an ELF header, 64 bytes on a 64-bit system, so the text file
// needs its 77 bytes to get as far as "invalid ELF header".
INSTANTIATE_TEST_SUITE_P(
    Table, WindowPluginLoadFails,
    ::testing::Values(
        Broken{"no_entry_symbol", TEST_PLUGIN_NO_ENTRY, nullptr, AMBER_WINDOW_ENTRY_SYMBOL},
        Broken{"other_interface_version", TEST_PLUGIN_OTHER_ABI, nullptr, "window host interface version"},
        Broken{"not_a_library", nullptr,
               "This is a text file that only has the name of a library, and is long enough.\n", "invalid ELF header"},
        Broken{"empty_file", nullptr, "", "file too short"}),
    [](const auto& test) { return std::string(test.param.label); });

}  // namespace
}  // namespace amberlocker
