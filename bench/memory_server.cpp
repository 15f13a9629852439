// The limit for the fallback file server's rates: a server that does the least an HTTP file server
// can do, one request at a time like ours. It holds each file of a folder in memory as a complete
// answer made beforehand, and per connection reads the request, finds its target and sends that
// answer in one call. Takes a free port on 127.0.0.1 and writes "port <n>" on standard output once
// it listens; ends on SIGTERM.
//
// Usage: memory_server <folder>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

std::map<std::string, std::string> answers_for(const std::filesystem::path& folder) {
  std::map<std::string, std::string> answers;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const std::string body = amberlocker::testing::read_file(entry.path());
    answers["/" + entry.path().filename().string()] =
        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n" + body;
  }
  return answers;
}

// The request's target, once its head has arrived; empty when it does not arrive whole.
std::string read_target(int connection) {
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 8192) {
    const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
    if (n <= 0) return {};
    head.append(buffer, static_cast<std::size_t>(n));
  }
  const std::size_t start = head.find(' ');
  const std::size_t end = head.find(' ', start + 1);
  if (start == std::string::npos || end == std::string::npos) return {};
  return head.substr(start + 1, end - start - 1);
}

void send_all(int connection, const std::string& text) {
  for (std::size_t sent = 0; sent < text.size();) {
    const ssize_t n = ::send(connection, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    (void)std::fprintf(stderr, "usage: memory_server <folder>\n");
    return 2;
  }
  try {
    const std::map<std::string, std::string> answers = answers_for(argv[1]);
    const std::string not_found = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, SOMAXCONN) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      (void)std::fprintf(stderr, "memory_server: cannot listen on 127.0.0.1\n");
      return 1;
    }
    std::printf("port %d\n", ntohs(address.sin_port));
    (void)std::fflush(stdout);
    for (;;) {
      const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      const auto answer = answers.find(read_target(connection));
      send_all(connection, answer != answers.end() ? answer->second : not_found);
      ::close(connection);
    }
  } catch (const std::exception& e) {
    (void)std::fprintf(stderr, "memory_server: %s\n", e.what());
    return 1;
  }
}
