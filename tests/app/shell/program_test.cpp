// The program as a user starts it: its console lines, exit statuses and the fallback file server,
// run as a real process.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/plugin/abi.h"
#include "app/shell/banner.h"
#include "app/shell/console.h"
#include "bridge/api.h"
#include "tests/support/captured_stdout.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback.h"
#include "tests/support/other_user.h"
#include "tests/support/temp_dir.h"
#include "vault/wallet.h"

namespace amberlocker {
namespace {

namespace fs = std::filesystem;
using testing::ChildOptions;
using testing::ChildProcess;
using testing::lines_of;
using testing::TempDir;
using testing::write_file;

const fs::path kProgram = AMBER_PROGRAM;
// The one line when the program's own window library is not there, and when a library that it
// needs is not installed.
const std::string kPluginMissingLine =
    "[ERROR] AmberLocker's window library libamberlocker-window.so is missing: it belongs beside the program or "
    "in ../lib/amberlocker. Reinstall AmberLocker.";
std::string library_missing_line(const std::string& library) {
  return "[ERROR] AmberLocker needs the WebKitGTK 4.1 web view, which was not found (" + library +
         " is missing). Install it with \"sudo apt install libwebkit2gtk-4.1-0\" (Debian/Ubuntu), "
         "\"sudo dnf install webkit2gtk4.1\" (Fedora) or \"sudo pacman -S webkit2gtk-4.1\" (Arch).";
}

// The lines that every normal start prints before the window is tried.
std::vector<std::string> start_lines() {
  const auto banner = banner_lines("1.0.0");
  std::vector<std::string> lines(banner.begin(), banner.end());
  lines.push_back("[*] Starting AmberLocker GUI...");
  lines.push_back("[*] Open http://127.0.0.1:7755 in browser");
  return lines;
}

ChildOptions headless(const fs::path& program, std::vector<std::string> args, const fs::path& cwd) {
  ChildOptions options;
  options.argv = {program.string()};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.cwd = cwd;
  options.env = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};
  return options;
}

// A connection to 127.0.0.1:7755 that sends one request and answers the whole reply ("" when
// nothing listens).
std::string request(const std::string& text) {
  const testing::LoopbackConnection connection(7755);
  if (!connection.connected()) return "";
  connection.send(text);
  return connection.receive_until_closed().bytes;
}

class ProgramTest : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(ProgramTest, BuildAsFirstArgumentPrintsOneLineAndEnds) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--build"}, std::vector<std::string>{"--build", "more", "--build"}}) {
    ChildProcess run(headless(kProgram, args, dir.path()));
    EXPECT_EQ(run.wait(), 0);
    EXPECT_EQ(run.out(), "[BUILD] AmberLocker built!\n");
    EXPECT_EQ(run.err(), "");
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Without a display the window fails and the program serves the working directory instead.
TEST_F(ProgramTest, EveryOtherStartPrintsTheBannerThenFallsBackWithoutADisplay) {
  write_file(dir / "hello.txt", "hello from the working directory");
  const std::vector<std::vector<std::string>> argument_lists = {{},         {"--Build"}, {"--build2"},     {"--build "},
                                                                {"-build"}, {"build"},   {"x", "--build"}, {""}};
  for (const auto& args : argument_lists) {
    SCOPED_TRACE(::testing::PrintToString(args));
    ChildProcess run(headless(kProgram, args, dir.path()));
    ASSERT_TRUE(run.wait_for_output("[*] Open: http://127.0.0.1:7755\n")) << run.out() << run.err();
    std::vector<std::string> expected = start_lines();
    const std::vector<std::string> lines = lines_of(run.out());
    ASSERT_EQ(lines.size(), expected.size() + 3) << run.out();
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<long>(expected.size())), expected);
    EXPECT_EQ(lines[expected.size()].rfind("[ERROR] ", 0), 0u) << lines[expected.size()];
    EXPECT_EQ(lines[expected.size() + 1], "[*] Falling back to browser mode...");
    EXPECT_EQ(lines[expected.size() + 2], "[*] Open: http://127.0.0.1:7755");

    const std::string listing = request("GET / HTTP/1.1\r\nHost: 127.0.0.1:7755\r\n\r\n");
    EXPECT_NE(listing.find("hello.txt"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("Multi-Coin Hardware Wallet"), std::string::npos) << "the page must not be offered";
    const std::string file = request("GET /hello.txt HTTP/1.1\r\nHost: localhost:7755\r\n\r\n");
    EXPECT_NE(file.find("hello from the working directory"), std::string::npos) << file;

    run.send_signal(SIGINT);
    EXPECT_EQ(run.wait(), 128 + SIGINT);
    EXPECT_EQ(lines_of(run.out()).size(), expected.size() + 3) << "nothing more is printed";
  }
}

// Another account of the machine reaches the loopback interface too, but not the files that the
// program's user can read.
TEST_F(ProgramTest, TheFallbackAnswersOnlyTheUserThatRunsIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to connect as another account (uid 65534)";
  write_file(dir / "vault.dat", "sealed vault text");
  fs::permissions(dir / "vault.dat", fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  ChildProcess run(headless(kProgram, {}, dir.path()));
  ASSERT_TRUE(run.wait_for_output("[*] Open: http://127.0.0.1:7755\n")) << run.out() << run.err();
  const std::string ask = "GET /vault.dat HTTP/1.1\r\nHost: 127.0.0.1:7755\r\n\r\n";
  testing::AsUser other(testing::kNobody, [&] { return request(ask); });
  const std::optional<std::string> refused = other.result();
  ASSERT_TRUE(refused.has_value()) << "the child could not become uid 65534";
  EXPECT_EQ(refused->rfind("HTTP/1.1 403 ", 0), 0U) << *refused;
  EXPECT_EQ(refused->find("sealed vault text"), std::string::npos);
  const std::string own = request(ask);
  EXPECT_EQ(own.rfind("HTTP/1.1 200 ", 0), 0U) << own;
  EXPECT_NE(own.find("sealed vault text"), std::string::npos);
  run.send_signal(SIGINT);
  EXPECT_EQ(run.wait(), 128 + SIGINT);
  EXPECT_NE(run.err().find("127.0.0.1 \"- - -\" 403 0 refused: connection of uid 65534"), std::string::npos)
      << run.err();
}

TEST_F(ProgramTest, ATerminationRequestWhileServingEndsWith143) {
  ChildProcess run(headless(kProgram, {}, dir.path()));
  ASSERT_TRUE(run.wait_for_output("[*] Open: http://127.0.0.1:7755\n")) << run.out() << run.err();
  ASSERT_TRUE(testing::listens_on_loopback(7755)) << "the request comes while the fallback serves";
  run.send_signal(SIGTERM);
  EXPECT_EQ(run.wait(), 128 + SIGTERM);
}

TEST_F(ProgramTest, APortAlreadyTakenEndsTheRunBeforeTheOpenLine) {
  const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
  const int yes = 1;
  ::setsockopt(taken, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(7755);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(taken, 1), 0);

  ChildProcess run(headless(kProgram, {}, dir.path()));
  const auto status = run.wait();
  ::close(taken);
  EXPECT_EQ(status, 4);
  const auto lines = lines_of(run.out());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "[*] Falling back to browser mode...");
  EXPECT_EQ(run.out().find("[*] Open: "), std::string::npos);
  EXPECT_NE(run.err().find("7755"), std::string::npos) << run.err();
}

// A copy of the program in a folder without the window plugin: the web view is missing, and that
// is found before the command line is read.
TEST_F(ProgramTest, AMissingWebViewPrintsOnlyTheErrorLine) {
  const fs::path copy = dir / "amberlocker";
  fs::copy_file(kProgram, copy);
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"--build"}}) {
    ChildProcess run(headless(copy, args, dir.path()));
    EXPECT_EQ(run.wait(), 1);
    EXPECT_EQ(run.out(), kPluginMissingLine + "\n");
  }
}

// Copies of the program beside stand-in plugins: one that needs a library which is then removed
// (the web view counts as missing), and ones that cannot be used (reported on standard error).
TEST_F(ProgramTest, APluginWhoseLibraryIsGoneCountsAsMissingAndABrokenOneFails) {
  const fs::path copy = dir / "amberlocker";
  fs::copy_file(kProgram, copy);
  fs::copy_file(AMBER_TEST_PLUGIN_NEEDS_DEPENDENCY, dir / "libamberlocker-window.so");
  const fs::path dependency = dir / fs::path(AMBER_TEST_PLUGIN_DEPENDENCY).filename();
  fs::copy_file(AMBER_TEST_PLUGIN_DEPENDENCY, dependency);
  {
    ChildProcess run(headless(copy, {"--build"}, dir.path()));
    EXPECT_EQ(run.wait(), 0);
    EXPECT_EQ(run.out(), "[BUILD] AmberLocker built!\n") << "the stand-in loads while its library is there";
  }
  fs::remove(dependency);
  {
    ChildProcess run(headless(copy, {"--build"}, dir.path()));
    EXPECT_EQ(run.wait(), 1);
    EXPECT_EQ(run.out(), library_missing_line(dependency.filename().string()) + "\n");
  }
  for (const char* broken : {AMBER_TEST_PLUGIN_NO_ENTRY, AMBER_TEST_PLUGIN_OTHER_ABI}) {
    fs::copy_file(broken, dir / "libamberlocker-window.so", fs::copy_options::overwrite_existing);
    ChildProcess run(headless(copy, {"--build"}, dir.path()));
    EXPECT_EQ(run.wait(), 2) << broken;
    EXPECT_EQ(run.out(), "") << broken;
    EXPECT_NE(run.err().find("window plugin"), std::string::npos) << run.err();
  }
}

// A window plugin whose probe finds its web view component missing, as a Windows host finds the
// WebView2 runtime only when asked: the probe's one line, before the command line is read, and
// status 1.
TEST_F(ProgramTest, APluginThatFindsItsWebViewMissingPrintsOnlyItsErrorLine) {
  const fs::path copy = dir / "amberlocker";
  fs::copy_file(kProgram, copy);
  fs::copy_file(AMBER_TEST_PLUGIN_WEB_VIEW_MISSING, dir / "libamberlocker-window.so");
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"--build"}}) {
    ChildProcess run(headless(copy, args, dir.path()));
    EXPECT_EQ(run.wait(), 1);
    EXPECT_EQ(run.out(),
              "[ERROR] AmberLocker needs the test's web view, which was not found. Install it with \"test-install "
              "web-view\".\n");
    EXPECT_EQ(run.err(), "");
  }
}

// What a process reads of the memory of process `pid` through /proc: "read" when it read a byte of
// its first readable mapping, else why not.
std::string read_memory_of(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream maps(proc + "/maps");
  std::string line;
  std::string start;
  while (start.empty() && std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range;
    std::string permissions;
    fields >> range >> permissions;
    if (permissions.rfind('r', 0) == 0) start = range.substr(0, range.find('-'));
  }
  const int fd = ::open((proc + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "open: " + std::string(std::strerror(errno));
  if (start.empty()) {
    ::close(fd);
    return "no readable mapping";
  }
  char byte = 0;
  const ssize_t got = ::pread(fd, &byte, 1, static_cast<off_t>(std::stoull(start, nullptr, 16)));
  const int error = errno;
  ::close(fd);
  return got == 1 ? "read" : "read: " + std::string(std::strerror(error));
}

// As whoever runs it: a copy of the program (its fallback serving `dir`) and an ordinary process,
// both of that user; what that user reads of each, who owns the program's /proc files, and its
// core file size limit. Root reads every process, so a root test runs this as another account.
std::string dumpability_seen_by_its_user(const fs::path& program_copy, const fs::path& dir) {
  std::ostringstream seen;
  ChildProcess program(headless(program_copy, {}, dir));
  if (!program.wait_for_output("[*] Open: http://127.0.0.1:7755\n")) {
    return "the program did not serve: " + program.out() + program.err();
  }
  ChildOptions plain;
  plain.argv = {"/bin/sleep", "60"};
  ChildProcess control(plain);
  const auto control_exe = "/proc/" + std::to_string(control.pid()) + "/exe";
  // Until it runs sleep itself (the forked child, before it does, can be closed even to its user).
  std::error_code error;
  for (int i = 0; i < 600 && fs::read_symlink(control_exe, error).filename() != "sleep"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  struct stat st {};
  const bool stated = ::stat(("/proc/" + std::to_string(program.pid()) + "/environ").c_str(), &st) == 0;
  const std::string limits = testing::read_file("/proc/" + std::to_string(program.pid()) + "/limits");
  seen << "uid " << ::geteuid() << "\n"
       << "an ordinary process: " << read_memory_of(control.pid()) << "\n"
       << "the program: " << read_memory_of(program.pid()) << "\n"
       << "its /proc files belong to uid " << (stated ? std::to_string(st.st_uid) : "?") << "\n"
       << "core dumps: "
       << (limits.find("Max core file size        0                    0") != std::string::npos ? "none" : limits)
       << "\n";
  program.send_signal(SIGTERM);
  seen << "ended with " << program.wait().value_or(-1) << "\n";
  return seen.str();
}

// The process holds the open wallet's secrets: other processes of the same user cannot read its
// memory (not dumpable, so its /proc entries belong to root), and it writes no core dump. Seen as
// an ordinary user: the test's own, or uid 65534 when the test runs as root.
TEST_F(ProgramTest, TheProcessIsNotDumpableAndWritesNoCoreDump) {
#ifdef AMBER_DEBUG_BUILD
  GTEST_SKIP() << "a debug build stays dumpable, so that it can be debugged";
#endif
  // A copy of the program with its plugin in a folder that the other user can reach: the checkout
  // itself may be closed to other users (a clone in a 0700 home folder).
  fs::permissions(dir.path(), fs::perms::all);
  const fs::path bin = dir / "bin";
  fs::create_directory(bin);
  fs::copy_file(kProgram, bin / "amberlocker");
  fs::copy_file(kProgram.parent_path() / "libamberlocker-window.so", bin / "libamberlocker-window.so");
  fs::permissions(bin, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                           fs::perms::others_exec);
  std::string seen;
  std::string user = std::to_string(::geteuid());
  if (::geteuid() == 0) {
    user = std::to_string(testing::kNobody);
    testing::AsUser other(testing::kNobody, [&] {
      try {
        return dumpability_seen_by_its_user(bin / "amberlocker", dir.path());
      } catch (const std::exception& error) {
        return std::string("the check failed: ") + error.what();
      }
    });
    seen = other.result().value_or("the check could not run as uid 65534");
  } else {
    seen = dumpability_seen_by_its_user(bin / "amberlocker", dir.path());
  }
  EXPECT_EQ(seen, "uid " + user +
                      "\n"
                      "an ordinary process: read\n"
                      "the program: open: Permission denied\n"
                      "its /proc files belong to uid 0\n"
                      "core dumps: none\n"
                      "ended with " +
                      std::to_string(128 + SIGTERM) + "\n");
}

// Text from outside the program, as every console line that carries some shows it: an escape
// sequence, a carriage return, a line feed and DEL escaped, once; the printable rest (a backslash,
// non-ASCII letters) exactly as it came.
constexpr std::string_view kOutside = "\x1b[2J\r\n\x7f \\ \xc3\xa9\xe2\x9c\x93";
constexpr std::string_view kShown = "\\u001b[2J\\r\\n\\u007f \\ \xc3\xa9\xe2\x9c\x93";

TEST_F(ProgramTest, EveryLineThatCarriesTextFromOutsideShowsItsControlCharactersEscaped) {
  struct Row {
    std::string label;
    std::string output;    // all that the program wrote there
    std::string expected;  // one whole line of it
  };
  std::vector<Row> rows;

  {  // The mining line: the address comes from the page. The console as the program wires it.
    Wallet wallet;
    Api api(wallet, print_line);
    testing::CapturedStdout out;
    api.start_mining("0x" + std::string(kOutside));
    rows.push_back({"the mining line", out.text(), "[MINER] Starting mining to 0x" + std::string(kShown)});
  }
  {  // The window's failure quotes the display's name; then the fallback server logs the request.
    ChildOptions options = headless(kProgram, {}, dir.path());
    options.env.emplace_back("DISPLAY", ":" + std::string(kOutside));
    ChildProcess run(options);
    ASSERT_TRUE(run.wait_for_output("[*] Open: http://127.0.0.1:7755\n")) << run.out() << run.err();
    // A request line cannot hold a line break; the server's log writes every byte outside
    // printable ASCII of the request as \xNN.
    const std::string answer = request("GET /\x1b[2J\x7f\xc3\xa9 HTTP/1.1\r\nHost: 127.0.0.1:7755\r\n\r\n");
    EXPECT_EQ(answer.rfind("HTTP/1.1 404 ", 0), 0U) << answer;
    run.send_signal(SIGINT);
    EXPECT_EQ(run.wait(), 128 + SIGINT);
    rows.push_back({"the window's failure", run.out(), "[ERROR] cannot open display: :" + std::string(kShown)});
    rows.push_back({"the request log", run.err(), "127.0.0.1 \"GET /\\x1b[2J\\x7f\\xc3\\xa9 HTTP/1.1\" 404 14"});
  }
  {  // A failure report on standard error that quotes a path: the program's own folder.
    const fs::path folder = dir / ("bin" + std::string(kOutside));
    fs::create_directory(folder);
    fs::copy_file(kProgram, folder / "amberlocker");
    fs::copy_file(AMBER_TEST_PLUGIN_OTHER_ABI, folder / "libamberlocker-window.so");
    ChildProcess run(headless(folder / "amberlocker", {"--build"}, dir.path()));
    EXPECT_EQ(run.wait(), 2);
    rows.push_back({"a failure report", run.err(),
                    "amberlocker: the window plugin cannot be loaded: " + (dir / "bin").string() + std::string(kShown) +
                        "/libamberlocker-window.so: window host interface version 999, this program needs version " +
                        std::to_string(AMBER_WINDOW_ABI_VERSION)});
  }

  for (const Row& row : rows) {
    const std::vector<std::string> lines = lines_of(row.output);
    EXPECT_NE(std::find(lines.begin(), lines.end(), row.expected), lines.end())
        << row.label << ": no line\n  " << row.expected << "\nin\n"
        << row.output;
    EXPECT_EQ(row.output.find_first_of("\x1b\r\x7f"), std::string::npos) << row.label << ": " << row.output;
  }
}

TEST_F(ProgramTest, UnavailableCryptographyEndsTheRunSilentlyOnStandardOutput) {
  // An OpenSSL configuration that loads only the provider that offers nothing.
  write_file(dir / "openssl.cnf",
             "openssl_conf = init\n[init]\nproviders = providers\n[providers]\nnull = null\n[null]\nactivate = 1\n");
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"--build"}}) {
    ChildOptions options = headless(kProgram, args, dir.path());
    options.env.emplace_back("OPENSSL_CONF", (dir / "openssl.cnf").string());
    ChildProcess run(options);
    EXPECT_EQ(run.wait(), 3);
    EXPECT_EQ(run.out(), "");
    EXPECT_NE(run.err().find("cryptography"), std::string::npos) << run.err();
  }
}

}  // namespace
}  // namespace amberlocker
