#pragma once
// An accepted TCP connection that never blocks: a receive or a send takes what the system has or
// has room for at once, and a wait for either is asked for on its own. Closed with the object, in
// the orderly way (both directions shut down), or with a reset when that was asked for, so that the
// system drops what it still holds of an answer instead of delivering it. The system's own code is
// in platform/<system>/tcp_connection.cpp (POSIX sockets, Winsock).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

#include "app/server/tcp_end.h"

namespace amberlocker {

class TcpConnection {
 public:
  // The system's handle of a socket (a file descriptor, a SOCKET).
  using Handle = std::intptr_t;
  static constexpr Handle kNoHandle = -1;

  // What receive() and send() answer when they moved nothing.
  static constexpr std::ptrdiff_t kWouldBlock = -1;  // nothing there, or no room, now
  static constexpr std::ptrdiff_t kFailed = -2;      // the connection failed (reset, or gone)

  enum class Direction { receiving, sending };
  enum class Readiness {
    ready,    // something to receive, room to send, or an error that the next call reports
    not_yet,  // the time passed, or a signal came
    failed,
  };

  // Takes `handle`, a connected socket, and reads the addresses of both its ends.
  explicit TcpConnection(Handle handle) noexcept;
  TcpConnection(TcpConnection&& other) noexcept;
  TcpConnection& operator=(TcpConnection&& other) = delete;
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;
  ~TcpConnection();

  // Family unknown when the system could not tell.
  const TcpEnd& local_end() const { return local_; }
  const TcpEnd& peer_end() const { return peer_; }

  // What has arrived, at most `out.size()` bytes: the count (> 0); 0 once the other end has
  // finished sending; kWouldBlock; kFailed.
  std::ptrdiff_t receive(std::span<char> out) noexcept;
  // What the system takes of `bytes` at once: the count (> 0), kWouldBlock or kFailed. A connection
  // whose other end has gone fails; it never raises a signal.
  std::ptrdiff_t send(std::span<const char> bytes) noexcept;
  // Waits at most `limit` until the connection is ready for `direction`.
  Readiness wait(Direction direction, std::chrono::milliseconds limit) noexcept;

  // The connection ends with a reset when it is closed.
  void reset_on_close() noexcept { reset_ = true; }

 private:
  Handle handle_;
  bool reset_ = false;
  TcpEnd local_;
  TcpEnd peer_;
};

}  // namespace amberlocker
