// The plugin that ships beside the program offers no testing table and holds none of the functions
// behind one (running script in the page, reading the bridge's token, capturing the window); only
// the test plugin, built from the same window code, has them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/plugin/loader.h"
#include "tests/support/child_process.h"

namespace amberlocker {
namespace {

namespace fs = std::filesystem;

const fs::path kShipped = AMBER_SHIPPED_PLUGIN;
const fs::path kTestPlugin = AMBER_TEST_PLUGIN;

// The names of the functions behind the testing table.
const std::vector<std::string> kTestFunctions = {"evaluate_in_page", "write_bridge_token", "sample_pixel",
                                                 "capture_window",   "describe_dialog",    "await_dialog",
                                                 "iterate_loop",     "describe_window",    "set_copy_lifetime"};

// Every symbol of the library's symbol table, local ones included.
std::string symbols_of(const fs::path& library) {
  testing::ChildOptions options;
  options.argv = {AMBER_NM, "--demangle", library.string()};
  testing::ChildProcess nm(options);
  EXPECT_EQ(nm.wait(), 0) << nm.err();
  return nm.out();
}

TEST(ShippedPlugin, OffersNoTestingTable) {
  const std::vector<fs::path> shipped = {kShipped.parent_path()};
  const PluginLoad load = load_window_plugin_from(shipped);
  ASSERT_EQ(load.status, PluginLoadStatus::loaded) << load.detail;
  EXPECT_EQ(load.plugin->api->testing, nullptr);

  const std::vector<fs::path> testing_folder = {kTestPlugin.parent_path()};
  const PluginLoad test_plugin = load_window_plugin_from(testing_folder);
  ASSERT_EQ(test_plugin.status, PluginLoadStatus::loaded) << test_plugin.detail;
  EXPECT_NE(test_plugin.plugin->api->testing, nullptr);
}

TEST(ShippedPlugin, HoldsNoTestFunctions) {
  const std::string shipped = symbols_of(kShipped);
  const std::string test_plugin = symbols_of(kTestPlugin);
  ASSERT_NE(shipped.find("open_window"), std::string::npos) << "the symbol table can be read";
  for (const std::string& name : kTestFunctions) {
    EXPECT_EQ(shipped.find(name), std::string::npos) << name << " is in the shipped plugin";
    EXPECT_NE(test_plugin.find(name), std::string::npos) << name << " is missing from the test plugin";
  }
}

}  // namespace
}  // namespace amberlocker
