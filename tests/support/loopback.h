#pragma once
// Raw TCP connections to a port of 127.0.0.1: exact bytes out, everything up to the peer's close
// back.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace amberlocker::testing {

struct Received {
  bool closed = false;  // the peer ended the connection (false: it still held it when the wait ran out)
  std::string bytes;
};

class LoopbackConnection {
 public:
  // `limit`: the longest wait for each send and each receive.
  explicit LoopbackConnection(int port, std::chrono::seconds limit = std::chrono::seconds(30))
      : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    error_ = connected_ ? 0 : errno;
    // Limits only so that a peer that hangs fails the test instead of stopping it.
    const timeval wait{static_cast<time_t>(limit.count()), 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
  }
  LoopbackConnection(const LoopbackConnection&) = delete;
  LoopbackConnection& operator=(const LoopbackConnection&) = delete;
  ~LoopbackConnection() { ::close(fd_); }

  bool connected() const { return connected_; }
  int fd() const { return fd_; }
  int error() const { return error_; }  // errno of a failed connect

  // Sends as much of `bytes` as the peer takes; answers how much that was.
  std::size_t send(std::string_view bytes) const {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    return sent;
  }

  Received receive_until_closed() const {
    Received received;
    char buffer[16384];
    for (;;) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n > 0) {
        received.bytes.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      received.closed = n == 0 || errno == ECONNRESET;
      return received;
    }
  }

 private:
  int fd_;
  bool connected_ = false;
  int error_ = 0;
};

// Whether something accepts TCP connections on a port of 127.0.0.1.
inline bool listens_on_loopback(int port) { return LoopbackConnection(port).connected(); }

}  // namespace amberlocker::testing
