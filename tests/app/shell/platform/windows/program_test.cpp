// amberlocker.exe as a user starts it (here under wine): its console bytes, exit statuses, the
// window plugin as a DLL beside it, and the fallback file server, run as a real process. Copies of
// the program sit in a folder of their own with stand-in plugins (tests/app/plugin/test_plugin.cpp).
// What a connection from outside wine gets is in program_refusal_test.sh.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/shell/banner.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace amberlocker {
namespace {

namespace fs = std::filesystem;
using testing::ChildOptions;
using testing::ChildProcess;
using testing::TempDir;
using testing::write_file;

const std::string kPluginMissingLine =
    "[ERROR] AmberLocker's window library amberlocker-window.dll is missing: it belongs beside the program. "
    "Reinstall AmberLocker.\n";

// The bytes of a normal start up to the fallback's open line, with the stand-in plugin whose
// window never opens: LF line ends and UTF-8, as on Linux.
std::string start_bytes() {
  std::string bytes;
  for (const std::string& line : banner_lines("1.0.0")) bytes += line + "\n";
  bytes +=
      "[*] Starting AmberLocker GUI...\n"
      "[*] Open http://127.0.0.1:7755 in browser\n"
      "[ERROR] test plugin has no window\n"
      "[*] Falling back to browser mode...\n"
      "[*] Open: http://127.0.0.1:7755\n";
  return bytes;
}

// One request to 127.0.0.1:7755 from this process; all that comes until the server closes.
std::string request(const std::string& text) {
  WSADATA data;
  if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return "";
  const SOCKET sock = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  const DWORD wait_ms = 30000;  // only so that a hanging server fails the test
  ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait_ms), sizeof wait_ms);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(7755);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (::connect(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    ::send(sock, text.data(), static_cast<int>(text.size()), 0);
    char buffer[4096];
    for (int n = 0; (n = ::recv(sock, buffer, sizeof buffer, 0)) > 0;)
      answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::closesocket(sock);
  return answer;
}

class WindowsProgramTest : public ::testing::Test {
 protected:
  // A copy of the program in the test's folder, with `plugin` beside it as its window plugin
  // (none when empty).
  fs::path program_with(const std::string& plugin) {
    const fs::path copy = dir_.path() / "amberlocker.exe";
    fs::copy_file(AMBER_PROGRAM, copy, fs::copy_options::overwrite_existing);
    fs::remove(dir_.path() / "amberlocker-window.dll");
    if (!plugin.empty())
      fs::copy_file(fs::path(AMBER_TEST_PLUGIN_FOLDER) / plugin, dir_.path() / "amberlocker-window.dll");
    return copy;
  }
  ChildOptions run_of(const fs::path& program, std::vector<std::string> args) {
    ChildOptions options;
    options.argv = {program.string()};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.cwd = dir_.path();
    return options;
  }
  TempDir dir_;
};

TEST_F(WindowsProgramTest, BuildPrintsItsOneLine) {
  const fs::path program = program_with(TEST_PLUGIN_OK);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--build"}, std::vector<std::string>{"--build", "more"}}) {
    ChildProcess run(run_of(program, args));
    EXPECT_EQ(run.wait(), 0);
    EXPECT_EQ(run.out(), "[BUILD] AmberLocker built!\n");
    EXPECT_EQ(run.err(), "");
  }
}

// Without its DLL, and with a DLL whose probe finds the web view component (WebView2) missing: the
// one [ERROR] line, before the command line is read, and status 1.
TEST_F(WindowsProgramTest, AMissingWindowPluginOrWebViewPrintsOnlyTheErrorLine) {
  const struct {
    std::string plugin;
    std::string line;
  } cases[] = {
      {"", kPluginMissingLine},
      {TEST_PLUGIN_WEB_VIEW_MISSING,
       "[ERROR] AmberLocker needs the test's web view, which was not found. Install it with \"test-install "
       "web-view\".\n"},
  };
  for (const auto& c : cases) {
    const fs::path program = program_with(c.plugin);
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"--build"}}) {
      ChildProcess run(run_of(program, args));
      EXPECT_EQ(run.wait(), 1) << c.plugin;
      EXPECT_EQ(run.out(), c.line) << c.plugin;
      EXPECT_EQ(run.err(), "") << c.plugin;
    }
  }
}

// The window cannot open: the start's lines byte for byte, then the fallback serves the working
// folder to this test's connections (another process of the same user, which wine names), one log
// line for each on standard error. (Ctrl+C needs a console, which a program with pipes for its
// streams has not under wine: the control handler is not exercised here.)
TEST_F(WindowsProgramTest, AStartFallsBackToTheFileServerOfTheWorkingFolder) {
  write_file(dir_.path() / "hello.txt", "hello from the working folder");
  ChildProcess run(run_of(program_with(TEST_PLUGIN_OK), {}));
  ASSERT_TRUE(run.wait_for_output("[*] Open: http://127.0.0.1:7755\n")) << run.out() << run.err();
  EXPECT_EQ(run.out(), start_bytes());

  const std::string file = request("GET /hello.txt HTTP/1.1\r\nHost: 127.0.0.1:7755\r\n\r\n");
  EXPECT_EQ(file.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << file;
  EXPECT_NE(file.find("\r\n\r\nhello from the working folder"), std::string::npos) << file;

  const std::string missing = request("GET /nothing.txt HTTP/1.1\r\n\r\n");
  EXPECT_EQ(missing.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << missing;

  run.kill();
  run.wait();
  EXPECT_EQ(run.out(), start_bytes()) << "nothing more is printed";
  EXPECT_EQ(run.err(),
            "127.0.0.1 \"GET /hello.txt HTTP/1.1\" 200 29\n"
            "127.0.0.1 \"GET /nothing.txt HTTP/1.1\" 404 14\n");
}

// Another program listens on 7755 (a plain socket, which SO_EXCLUSIVEADDRUSE does not get past):
// the two fallback lines, no open line, the reason on standard error and status 4, as on Linux.
TEST_F(WindowsProgramTest, APortAlreadyTakenEndsTheRunBeforeTheOpenLine) {
  WSADATA data;
  ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &data), 0);
  const SOCKET taken = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(7755);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(taken, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(taken, 1), 0);

  ChildProcess run(run_of(program_with(TEST_PLUGIN_OK), {}));
  const auto status = run.wait();
  ::closesocket(taken);
  EXPECT_EQ(status, 4);
  std::string expected = start_bytes();
  expected.resize(expected.size() - std::string("[*] Open: http://127.0.0.1:7755\n").size());
  EXPECT_EQ(run.out(), expected);
  EXPECT_NE(run.err().find("port 7755 is in use"), std::string::npos) << run.err();
}

}  // namespace
}  // namespace amberlocker
