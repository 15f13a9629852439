// The window as a desktop sees it, read from the X server as a window manager or a task bar reads
// it: its class is the desktop entry's StartupWMClass (so the desktop ties the running window to its
// menu entry), and it offers the program's icon, the installed one through the icon theme or,
// where none is installed, the same picture built into the plugin.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "tests/support/page_message.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_window.h"
#include "tests/support/x_window.h"
#include "tests/support/xvfb_display.h"

namespace amberlocker {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const auto* const xvfb = ::testing::AddGlobalTestEnvironment(new testing::XvfbEnvironment);

const fs::path kDesktopEntry = AMBER_DESKTOP_ENTRY;
constexpr const char* TITLE = "AmberLocker v1.0.0";
constexpr const char* PAGE = "<!DOCTYPE html><html><body><p>a window</p></body></html>";

// The value of `key` in the desktop entry, as it is installed.
std::string entry_value(const std::string& key) {
  std::ifstream in(kDesktopEntry);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  }
  return {};
}

// The toolkit reads the icon theme's folders once, when the process's first window opens; so each
// case needs a process of its own (as CTest runs them).
bool& window_opened_in_this_process() {
  static bool opened = false;
  return opened;
}

class DesktopIdentityTest : public ::testing::Test {
 protected:
  // Opens the window with the icon theme's folders (XDG_DATA_HOME and XDG_DATA_DIRS) as given.
  void open(const fs::path& data_home, const std::string& data_dirs) {
    if (window_opened_in_this_process()) GTEST_SKIP() << "needs a process of its own (ctest runs each case alone)";
    window_opened_in_this_process() = true;
    ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    ::setenv("XDG_DATA_DIRS", data_dirs.c_str(), 1);
    window_ = std::make_unique<testing::TestWindow>(testing::load_test_plugin(), testing::window_settings(TITLE, PAGE),
                                                    std::vector<Operation>{cue_.operation()});
    window_->wait_loaded();
  }

  testing::WindowIdentity identity_of(const std::string& title) {
    const std::optional<std::string> id = testing::find_window(title, [this] { window_->iterate(10ms); });
    EXPECT_TRUE(id) << "no window titled " << title;
    if (!id) return {};
    const std::optional<testing::WindowIdentity> identity = testing::window_identity(*id);
    EXPECT_TRUE(identity) << "the window's class cannot be read";
    return identity.value_or(testing::WindowIdentity{});
  }

  testing::MessageCue cue_;
  std::unique_ptr<testing::TestWindow> window_;
};

// The largest picture of the icon, 0xAARRGGBB at a point given in 128ths of its size.
std::uint32_t icon_at(const testing::WindowIdentity& identity, int x, int y) {
  const testing::WindowIcon* largest = nullptr;
  for (const auto& icon : identity.icons) {
    if (largest == nullptr || icon.width > largest->width) largest = &icon;
  }
  if (largest == nullptr) return 0;
  return largest->at(x * largest->width / 128, y * largest->height / 128);
}

unsigned channel(std::uint32_t argb, int shift) { return (argb >> shift) & 0xffu; }

TEST_F(DesktopIdentityTest, TheWindowsClassIsTheDesktopEntrysStartupWMClassAndItsDialogSharesIt) {
  const testing::TempDir data_home;
  open(data_home.path(), "/usr/share");
  const std::string wm_class = entry_value("StartupWMClass");
  ASSERT_FALSE(wm_class.empty()) << "the desktop entry has no StartupWMClass";
  // The entry's file name and its icon are the application id, which the class is as well.
  EXPECT_EQ(wm_class, kDesktopEntry.filename().string().substr(0, kDesktopEntry.filename().string().find(".desktop")));
  EXPECT_EQ(entry_value("Icon"), wm_class);

  const testing::WindowIdentity window = identity_of(TITLE);
  EXPECT_EQ(window.class_name, wm_class);
  EXPECT_EQ(window.instance, wm_class);
  EXPECT_FALSE(window.icons.empty()) << "the window offers no icon (_NET_WM_ICON)";

  // The page's message dialog is a window of the same program, with the same class and icon.
  cue_.show(*window_, "Address copied!");
  if (HasFatalFailure()) return;
  const testing::WindowIdentity dialog = identity_of(testing::DIALOG_TITLE);
  EXPECT_EQ(dialog.class_name, wm_class);
  EXPECT_FALSE(dialog.icons.empty()) << "the dialog offers no icon";
}

struct IconCase {
  const char* name;
  bool installed;  // a picture of its own is installed in the icon theme under the application id
};
void PrintTo(const IconCase& c, std::ostream* out) { *out << c.name; }

class IconTest : public DesktopIdentityTest, public ::testing::WithParamInterface<IconCase> {};

TEST_P(IconTest, TheWindowOffersTheInstalledIconElseTheBuiltInOne) {
  const testing::TempDir data_home;
  if (GetParam().installed) {
    // A plain red square, to tell it from the program's own picture.
    const fs::path apps = data_home / "icons/hicolor/scalable/apps";
    fs::create_directories(apps);
    testing::write_file(apps / (entry_value("Icon") + ".svg"),
                        R"(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64">)"
                        R"(<rect width="64" height="64" fill="#ff0000"/></svg>)");
  }
  // Only the system's own theme folders besides: an icon installed elsewhere on this machine (a
  // `make install` into /usr/local) stays out of the test.
  open(data_home.path(), "/usr/share");
  const testing::WindowIdentity window = identity_of(TITLE);
  ASSERT_FALSE(window.icons.empty()) << "the window offers no icon (_NET_WM_ICON)";
  for (const auto& icon : window.icons) EXPECT_EQ(icon.width, icon.height);

  const std::uint32_t middle = icon_at(window, 64, 64);
  if (GetParam().installed) {
    EXPECT_EQ(middle, 0xffff0000u) << std::hex << middle;
  } else if (fs::exists("/usr/share/icons/hicolor/scalable/apps/" + entry_value("Icon") + ".svg")) {
    GTEST_SKIP() << "the program's icon is installed on this machine: the theme's picture is the built-in one";
  } else {
    // The program's picture: the lock's body in the accent gradient (#00f2fe to #4facfe) in the
    // middle, the dark rounded square around it, its corners clear.
    EXPECT_EQ(channel(middle, 24), 0xffu);
    EXPECT_LT(channel(middle, 16), 0x60u) << std::hex << middle;
    EXPECT_GT(channel(middle, 8), 0xa0u) << std::hex << middle;
    EXPECT_GT(channel(middle, 0), 0xf0u) << std::hex << middle;
    const std::uint32_t edge = icon_at(window, 12, 64);
    EXPECT_LT(channel(edge, 16) + channel(edge, 8) + channel(edge, 0), 0x120u) << std::hex << edge;
    EXPECT_LT(channel(icon_at(window, 1, 1), 24), 0x40u) << "the rounded corner is not clear";
  }
}

INSTANTIATE_TEST_SUITE_P(Icons, IconTest,
                         ::testing::Values(IconCase{"InstalledInTheIconTheme", true}, IconCase{"NotInstalled", false}),
                         [](const auto& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace amberlocker
