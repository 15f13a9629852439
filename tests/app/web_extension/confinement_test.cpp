// The page's process as the web process guard leaves it, seen from inside it: the real window (the
// test plugin) with a second extension beside the guard (confinement_probe.cpp), through which the
// page makes system calls in its own process. It reads the system and its own font cache but none
// of the user's files, opens no socket but a local one, reaches no socket of the session but the
// accessibility bus, traces and reads no other process; and a page's process that the web view puts
// in a user namespace of its own is ended before it shows anything.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/plugin/loader.h"
#include "tests/support/child_process.h"
#include "tests/support/process_tree.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_window.h"
#include "tests/support/xvfb_display.h"

namespace amberlocker {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

const auto* const xvfb = ::testing::AddGlobalTestEnvironment(new testing::XvfbEnvironment);

const fs::path kTestPluginFolder = AMBER_TEST_PLUGIN_FOLDER;
const fs::path kProbe = AMBER_CONFINEMENT_PROBE;

long landlock_abi() { return ::syscall(__NR_landlock_create_ruleset, nullptr, 0, 1U); }

// A socket of this test listening at `path` ('@' first: an abstract name).
class UnixListener {
 public:
  explicit UnixListener(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    if (path[0] == '@') address.sun_path[0] = '\0';
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd_, 8) != 0) {
      throw std::runtime_error("cannot listen at " + path);
    }
  }
  UnixListener(const UnixListener&) = delete;
  UnixListener& operator=(const UnixListener&) = delete;
  ~UnixListener() { ::close(fd_); }

 private:
  int fd_;
};

std::string status_field(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":\t", 0) == 0) return line.substr(field.size() + 2);
  }
  return "";
}

struct Attempt {
  const char* label;
  std::string what;
  std::string argument;
  std::string expected;  // "ok", or the error's text
  long abi = 0;          // the Landlock ABI from which the kernel confines it (0: seccomp)
};

TEST(ConfinementTest, ThePagesProcessReachesWhatAPageNeedsAndNothingOfTheUsers) {
  testing::TempDir dir;
  const fs::path plugin = dir / "plugin";
  const fs::path home = dir / "home";
  const fs::path runtime = dir / "runtime";
  fs::create_directories(plugin / "web-extensions");
  fs::copy_file(kTestPluginFolder / "libamberlocker-window.so", plugin / "libamberlocker-window.so");
  fs::copy_file(kTestPluginFolder / "web-extensions" / "libamberlocker-web-extension.so",
                plugin / "web-extensions" / "libamberlocker-web-extension.so");
  // The page's process may load the probe after the guard has confined it (the order in which the
  // web view loads the extensions of a folder is its own): so the probe lives in a folder of
  // libraries that the process may read (one of LD_LIBRARY_PATH), named in the extensions' folder.
  const fs::path libraries = dir / "libraries";
  fs::create_directories(libraries);
  fs::copy_file(kProbe, libraries / kProbe.filename());
  fs::create_symlink(libraries / kProbe.filename(), plugin / "web-extensions" / kProbe.filename());
  ::setenv("LD_LIBRARY_PATH", libraries.c_str(), 1);
  fs::create_directories(home / ".cache" / "fontconfig");
  fs::create_directories(runtime / "at-spi");
  testing::write_file(home / "vault.dat", "the user's own file");
  testing::write_file(dir / "elsewhere.txt", "a file of nobody's home");
  // The page's process takes its folders from the environment, as the window's process does.
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  ::unsetenv("AT_SPI_BUS_ADDRESS");

  const UnixListener bus((runtime / "at-spi" / "bus_0").string());
  const UnixListener session_socket((dir / "session.socket").string());
  const std::string abstract = "@amberlocker-confinement-" + std::to_string(::getpid());
  const UnixListener abstract_socket(abstract);
  testing::ChildOptions sleeping;
  sleeping.argv = {"/bin/sleep", "60"};
  testing::ChildProcess neighbour(sleeping);
  const std::string other = std::to_string(neighbour.pid());

  const std::string denied = std::strerror(EACCES);
  const std::string refused = std::strerror(EPERM);
  const std::vector<Attempt> attempts = {
      {"the system's files", "read", "/etc/passwd", "ok", 1},
      {"the system's libraries", "read", "/usr/lib/os-release", "ok", 1},
      {"the user's file", "read", (home / "vault.dat").string(), denied, 1},
      {"a file elsewhere", "read", (dir / "elsewhere.txt").string(), denied, 1},
      {"the font cache", "write", (home / ".cache" / "fontconfig" / "probe").string(), "ok", 1},
      {"a new file at home", "write", (home / "new").string(), denied, 1},
      {"a new file in /tmp", "write", (dir / "new").string(), denied, 1},
      {"/dev/null", "write", "/dev/null", "ok", 1},
      {"a local socket", "socket", std::to_string(AF_UNIX), "ok"},
      {"an IPv4 socket", "socket", std::to_string(AF_INET), denied},
      {"an IPv6 socket", "socket", std::to_string(AF_INET6), denied},
      {"a netlink socket", "socket", std::to_string(AF_NETLINK), denied},
      {"the accessibility bus", "connect", (runtime / "at-spi" / "bus_0").string(), "ok", 9},
      {"another socket with a path", "connect", (dir / "session.socket").string(), denied, 9},
      {"an abstract socket", "connect", abstract, refused, 6},
      {"tracing another process", "ptrace", other, refused},
      {"reading another process", "process_vm_readv", other, refused},
      {"io_uring", "io_uring", "", std::strerror(ENOSYS)},
  };

  const fs::path folders[] = {plugin};
  const PluginLoad load = load_window_plugin_from(folders);
  ASSERT_TRUE(load.plugin.has_value()) << load.detail;
  testing::TestWindow window(*load.plugin, testing::window_settings("AmberLocker v1.0.0", "<p>page</p>"), {});
  window.wait_loaded();
  const std::vector<pid_t> pages = testing::web_processes_below(::getpid());
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(status_field(pages[0], "NoNewPrivs"), "1");
  EXPECT_EQ(status_field(pages[0], "Seccomp"), "2");

  const long abi = landlock_abi();
  for (const Attempt& attempt : attempts) {
    const json got = json::parse(window.evaluate("return tryInPageProcess(" + json(attempt.what).dump() + ", " +
                                                 json(attempt.argument).dump() + ");"));
    if (abi >= attempt.abi) {
      EXPECT_EQ(got, attempt.expected) << attempt.label;
    } else {
      std::printf("Landlock ABI %ld: %s not confined (%s)\n", abi, attempt.label, got.dump().c_str());
    }
  }
}

// Where the web view puts the page's process into a sandbox of its own (WEBKIT_FORCE_SANDBOX=1
// makes it build one with bubblewrap, for an ordinary user in a user namespace of its own), the guard
// ends that process before any page shows in it, every time, and the window fails as after three
// deaths of its page. The test runs itself again with that setting (as root: as an ordinary user of
// a user namespace, where bubblewrap builds its sandbox as for any user); the inner run checks the
// window there.
TEST(ConfinementTest, APageProcessInAUserNamespaceOfItsOwnEndsBeforeItShowsAnything) {
  constexpr const char* INNER = "AMBER_TEST_FORCED_SANDBOX";
  if (std::getenv(INNER) != nullptr) {
    WindowPlugin plugin = testing::load_test_plugin();
    testing::TestWindow window(plugin, testing::window_settings("AmberLocker v1.0.0", "<p>page</p>"), {});
    const std::optional<std::string> failure = window.run();
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->find("3 times"), std::string::npos) << *failure;
    EXPECT_EQ(window.facts().page_loads, 0u) << "a page showed";
    return;
  }
  if (::access("/usr/bin/bwrap", X_OK) != 0) GTEST_SKIP() << "needs bubblewrap, which the web view's sandbox uses";
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  testing::ChildOptions options;
  options.argv = {fs::read_symlink("/proc/self/exe").string(),
                  std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()};
  options.env = {{"WEBKIT_FORCE_SANDBOX", "1"}, {INNER, "1"}};
  if (::geteuid() == 0) {
    // Root builds the sandbox without a user namespace: the inner run is an ordinary user in one.
    options.argv.insert(options.argv.begin(), {"/usr/bin/bwrap", "--dev-bind", "/", "/", "--unshare-user", "--uid",
                                               "1000", "--gid", "1000", "--setenv", "HOME", "/tmp", "--"});
  }
  testing::ChildProcess inner(options);
  const std::optional<int> status = inner.wait(std::chrono::seconds(150));
  EXPECT_EQ(status, 0) << inner.out() << inner.err();
  EXPECT_NE(inner.err().find("not the window's"), std::string::npos) << inner.err();
}

}  // namespace
}  // namespace amberlocker
