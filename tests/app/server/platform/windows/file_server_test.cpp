// The fallback file server on Winsock, on real sockets on loopback (here under wine): the system's
// answer to who owns a connection, and the serving paths with that answer given by the test.
#include "app/server/file_server.h"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/server/peer_owner.h"
#include "tests/support/temp_dir.h"

namespace amberlocker {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

constexpr std::string_view kRefusal =
    "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n";

// A connection to 127.0.0.1:`port` that sends `request` and answers all that comes until the
// server closes it ("" when it cannot connect).
std::string ask(int port, std::string_view request) {
  const SOCKET sock = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (sock == INVALID_SOCKET) return "";
  const DWORD wait_ms = 30000;  // only so that a hanging server fails the test
  ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait_ms), sizeof wait_ms);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (::connect(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    ::send(sock, request.data(), static_cast<int>(request.size()), 0);
    char buffer[16384];
    for (;;) {
      const int n = ::recv(sock, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      answer.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::closesocket(sock);
  return answer;
}

std::string get(int port, const std::string& target, const std::string& method = "GET") {
  return ask(port, method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
}

std::string body_of(const std::string& answer) {
  const std::size_t split = answer.find("\r\n\r\n");
  return split == std::string::npos ? "" : answer.substr(split + 4);
}

// The test's answer to who owns each connection: always `account`, beside the system's own account.
class GivenOwners final : public PeerOwners {
 public:
  GivenOwners(std::optional<std::string> account, std::string own)
      : account_(std::move(account)), own_(std::move(own)) {}
  PeerOwner owner_of_peer(const TcpEnd&, const TcpEnd&) override { return {account_, account_ ? "" : "not told"}; }
  std::string own_account() const override { return own_; }

 private:
  std::optional<std::string> account_;
  std::string own_;
};

// A server of `root` on a free port, serving on a thread of its own until the end of the test.
class RunningServer {
 public:
  RunningServer(const fs::path& root, std::unique_ptr<PeerOwners> owners)
      : server_(root, "127.0.0.1", 0, std::move(owners)) {
    server_.listen();
    thread_ = std::thread([this] { server_.serve(); });
  }
  ~RunningServer() {
    server_.stop();
    thread_.join();
  }
  RunningServer(const RunningServer&) = delete;
  RunningServer& operator=(const RunningServer&) = delete;
  int port() const { return server_.port(); }

 private:
  FileServer server_;
  std::thread thread_;
};

class WindowsFileServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(tree_.path() / "hello.txt", "hello from Windows");
    fs::create_directory(tree_.path() / "sub");
    write_file(tree_.path() / "sub" / "inner.txt", "inner");
    write_file(tree_.path() / fs::path(u8"gr\u00fc\u00dfe.txt"), "umlauts");
  }
  TempDir tree_;
};

// The system's answer for a connection of this very process: its owner is our own user (under wine
// too, which knows the processes of its own programs' sockets; a connection from a program outside
// wine has no known owner there, and is refused: tests/app/shell/platform/windows/program_test.sh).
TEST_F(WindowsFileServerTest, TheSystemsAnswerServesAConnectionOfThisProcess) {
  const std::string own = system_peer_owners()->own_account();
  EXPECT_EQ(own.rfind("user S-1-5-", 0), 0u) << own;
  RunningServer server(tree_.path(), system_peer_owners());
  const std::string answer = get(server.port(), "/hello.txt");
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
  EXPECT_EQ(body_of(answer), "hello from Windows");
}

TEST_F(WindowsFileServerTest, AnotherAccountsOrAnUnknownOwnersConnectionIsRefusedUnread) {
  for (const std::optional<std::string>& owner :
       {std::optional<std::string>("user S-1-5-21-1-2-3-1001"), std::optional<std::string>()}) {
    RunningServer server(tree_.path(), std::make_unique<GivenOwners>(owner, "user S-1-5-21-1-2-3-1000"));
    EXPECT_EQ(get(server.port(), "/hello.txt"), kRefusal) << owner.value_or("unknown");
  }
}

// The serving paths, with the connection's owner given as our own.
TEST_F(WindowsFileServerTest, ServesFilesRangesListingsAndErrorsAsOnLinux) {
  const std::string own = "user S-1-5-21-1-2-3-1000";
  RunningServer server(tree_.path(), std::make_unique<GivenOwners>(own, own));
  const int port = server.port();

  const std::string file = get(port, "/hello.txt");
  EXPECT_EQ(file,
            "HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\nConnection: close\r\nContent-Length: 18\r\n"
            "Content-Type: text/plain; charset=utf-8\r\nX-Content-Type-Options: nosniff\r\n\r\nhello from Windows");
  const std::string head = get(port, "/hello.txt", "HEAD");
  EXPECT_EQ(head, file.substr(0, file.size() - 18)) << "HEAD: the same head, no body";

  const std::string part =
      ask(port, "GET /hello.txt HTTP/1.1\r\nHost: localhost:" + std::to_string(port) + "\r\nRange: bytes=6-9\r\n\r\n");
  EXPECT_EQ(part.rfind("HTTP/1.1 206 Partial Content\r\n", 0), 0u) << part;
  EXPECT_NE(part.find("\r\nContent-Range: bytes 6-9/18\r\n"), std::string::npos) << part;
  EXPECT_EQ(body_of(part), "from");
  const std::string outside = ask(port, "GET /hello.txt HTTP/1.1\r\nRange: bytes=18-\r\n\r\n");
  EXPECT_EQ(outside.rfind("HTTP/1.1 416 Range Not Satisfiable\r\n", 0), 0u) << outside;
  EXPECT_NE(outside.find("\r\nContent-Range: bytes */18\r\n"), std::string::npos) << outside;

  const std::string listing = get(port, "/");
  EXPECT_EQ(listing.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << listing;
  EXPECT_NE(listing.find("Content-Type: text/html; charset=utf-8\r\n"), std::string::npos) << listing;
  for (const char* name : {"hello.txt", "sub/", "gr%C3%BC%C3%9Fe.txt"}) {
    EXPECT_NE(body_of(listing).find(name), std::string::npos) << name << " in " << listing;
  }
  EXPECT_EQ(body_of(get(port, "/gr%C3%BC%C3%9Fe.txt")), "umlauts") << "names are UTF-8 in requests, wide on disk";
  EXPECT_EQ(body_of(get(port, "/sub/inner.txt")), "inner");

  const std::string moved = get(port, "/sub");
  EXPECT_EQ(moved.rfind("HTTP/1.1 301 Moved Permanently\r\n", 0), 0u) << moved;
  EXPECT_NE(moved.find("\r\nLocation: /sub/\r\n"), std::string::npos) << moved;

  struct Case {
    std::string request;
    std::string status_line;
  };
  const Case cases[] = {
      {"GET /missing.txt HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found\r\n"},
      {"GET /../hello.txt HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      {"GET /sub%5Cinner.txt HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      {"GET /HELLO.TXT:stream HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found\r\n"},
      {"POST /hello.txt HTTP/1.1\r\n\r\n", "HTTP/1.1 405 Method Not Allowed\r\n"},
      {"GET /hello.txt HTTP/1.1\r\nHost: example.com\r\n\r\n", "HTTP/1.1 403 Forbidden\r\n"},
      {"GET /hello.txt HTTP/1.1\r\nBroken header\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
  };
  for (const Case& c : cases) {
    const std::string answer = ask(port, c.request);
    EXPECT_EQ(answer.rfind(c.status_line, 0), 0u) << c.request << " answered " << answer;
    EXPECT_NE(answer.find("X-Content-Type-Options: nosniff\r\n"), std::string::npos) << answer;
  }
}

// A file larger than the pieces that it is read and sent in, to its last byte.
TEST_F(WindowsFileServerTest, StreamsALargeFileExactly) {
  const std::uint64_t size = (3ULL << 20) + 12345;
  std::string content(size, '\0');
  for (std::uint64_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 131 + i / 4096) & 0xff);
  write_file(tree_.path() / "big.bin", content);
  const std::string own = "user S-1-5-21-1-2-3-1000";
  RunningServer server(tree_.path(), std::make_unique<GivenOwners>(own, own));
  const std::string answer = get(server.port(), "/big.bin");
  EXPECT_NE(answer.find("\r\nContent-Length: " + std::to_string(size) + "\r\n"), std::string::npos);
  EXPECT_TRUE(body_of(answer) == content) << "body of " << body_of(answer).size() << " bytes differs";
}

}  // namespace
}  // namespace amberlocker
