#include "bench/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

namespace amberlocker::bench {
namespace {

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

int connect_to(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const sockaddr_in address = loopback(port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int free_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Port 0 lets the kernel choose; getsockname then overwrites this address with the port it
  // picked.
  sockaddr_in address = loopback(0);
  socklen_t size = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("no free port on 127.0.0.1");
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

bool wait_until_listening(int port, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const int fd = connect_to(port);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
    // Checked after the attempt, so even a zero limit tries once.
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

HttpAnswer http_get(int port, const std::string& target, std::chrono::milliseconds limit,
                    const std::function<void(const char*, std::size_t)>& on_body,
                    const std::function<void()>& on_wait) {
  HttpAnswer answer;
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + limit;
  const int fd = connect_to(port);
  if (fd < 0) return answer;
  const std::string request =
      "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    ::close(fd);
    return answer;
  }
  // Small enough to come from the heap's free memory each time, not from fresh pages.
  std::vector<char> buffer(64 * 1024);
  bool in_body = false;
  for (;;) {
    if (std::chrono::steady_clock::now() >= end) break;
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 10) == 0) {
      if (on_wait) on_wait();
      continue;
    }
    const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Zero means an orderly close; an error or the time limit leaves this false. Content-Length
      // is not compared.
      answer.complete = n == 0;
      break;
    }
    const char* piece = buffer.data();
    std::size_t size = static_cast<std::size_t>(n);
    if (!in_body) {
      answer.head.append(piece, size);
      // Searches everything gathered so far, so a separator split over two reads is still found.
      const std::size_t split = answer.head.find("\r\n\r\n");
      if (split == std::string::npos) continue;
      // Body bytes can share a read with the end of the head: with the separator at 150 in 4250
      // bytes, 4096 remain from 154 on. They are copied before the resize cuts them off.
      const std::string rest = answer.head.substr(split + 4);
      answer.head.resize(split);
      // For "HTTP/1.1 200 OK" the space is at 8, so atoi starts at 9 and stops after 200.
      answer.status = std::atoi(answer.head.c_str() + answer.head.find(' ') + 1);
      in_body = true;
      answer.body_bytes += rest.size();
      if (on_body) {
        on_body(rest.data(), rest.size());
      } else {
        answer.body += rest;
      }
      continue;
    }
    answer.body_bytes += size;
    if (on_body) {
      on_body(piece, size);
    } else {
      answer.body.append(piece, size);
    }
    // Bytes that keep arriving never let poll time out, so sampling happens here as well.
    if (on_wait) on_wait();
  }
  ::close(fd);
  answer.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return answer;
}

}  // namespace amberlocker::bench
