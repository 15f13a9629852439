// An accepted connection on Windows: a non-blocking Winsock socket (Windows raises no signal for a
// client gone away), WSAPoll for the waits, SO_LINGER 0 for a reset, closesocket.
#include "app/server/tcp_connection.h"

#include <winsock2.h>

#include <algorithm>
#include <climits>
#include <utility>

#include "app/server/platform/windows/socket_address.h"
#include "app/server/platform/windows/winsock.h"

namespace amberlocker {
namespace {

// Winsock counts in int.
int count_of(std::size_t size) { return static_cast<int>(std::min<std::size_t>(size, INT_MAX)); }

}  // namespace

// Both ends are read once and stored, so they stay known after the client has gone.
TcpConnection::TcpConnection(Handle handle) noexcept
    : handle_(handle), local_(local_end_of(socket_of(handle))), peer_(peer_end_of(socket_of(handle))) {}

// Taking the handle out of `other` keeps its destructor from closing a socket that now belongs to
// this object.
TcpConnection::TcpConnection(TcpConnection&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoHandle)),
      reset_(other.reset_),
      local_(other.local_),
      peer_(other.peer_) {}

TcpConnection::~TcpConnection() {
  if (handle_ == kNoHandle) return;
  const SOCKET socket = socket_of(handle_);
  if (reset_) {
    // With linger on and zero seconds, closesocket discards unsent data and resets the connection.
    const linger abort{1, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof abort);
  } else {
    ::shutdown(socket, SD_BOTH);
  }
  ::closesocket(socket);
}

std::ptrdiff_t TcpConnection::receive(std::span<char> out) noexcept {
  // No flag here keeps the call from waiting: that rests on the socket being non-blocking already.
  // A buffer beyond INT_MAX bytes is filled only up to that count.
  const int n = ::recv(socket_of(handle_), out.data(), count_of(out.size()), 0);
  if (n >= 0) return n;
  return ::WSAGetLastError() == WSAEWOULDBLOCK ? kWouldBlock : kFailed;
}

std::ptrdiff_t TcpConnection::send(std::span<const char> bytes) noexcept {
  const int n = ::send(socket_of(handle_), bytes.data(), count_of(bytes.size()), 0);
  // Fewer bytes than given may have been taken, also because count_of caps the request, so the
  // caller goes on from the returned count. A result of 0 is treated as a failure.
  if (n > 0) return n;
  return n < 0 && ::WSAGetLastError() == WSAEWOULDBLOCK ? kWouldBlock : kFailed;
}

TcpConnection::Readiness TcpConnection::wait(Direction direction, std::chrono::milliseconds limit) noexcept {
  WSAPOLLFD entry{socket_of(handle_), static_cast<SHORT>(direction == Direction::receiving ? POLLRDNORM : POLLWRNORM),
                  0};
  // A negative time would make WSAPoll wait without end, so it is raised to 0, which answers at
  // once.
  const auto wait_ms = std::clamp<std::chrono::milliseconds::rep>(limit.count(), 0, INT_MAX);
  const int ready = ::WSAPoll(&entry, 1, static_cast<INT>(wait_ms));
  // Ready covers errors and hang-ups as well, which show up in the following receive or send.
  if (ready > 0) return Readiness::ready;
  return ready == 0 ? Readiness::not_yet : Readiness::failed;
}

}  // namespace amberlocker
