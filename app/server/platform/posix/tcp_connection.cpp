// An accepted connection on POSIX systems: recv and send without waiting (MSG_DONTWAIT; send with
// MSG_NOSIGNAL, so that a client gone away is an error rather than SIGPIPE), poll for the waits,
// SO_LINGER 0 for a reset.
#include "app/server/tcp_connection.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <utility>

#include "app/server/platform/posix/socket_address.h"

namespace amberlocker {
namespace {

bool would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

int fd_of(TcpConnection::Handle handle) { return static_cast<int>(handle); }

}  // namespace

TcpConnection::TcpConnection(Handle handle) noexcept
    : handle_(handle), local_(local_end_of(fd_of(handle))), peer_(peer_end_of(fd_of(handle))) {}

// The source is left with kNoHandle, so its destructor returns early and the socket is closed
// once, by the new owner. A reset already asked for moves along with it.
TcpConnection::TcpConnection(TcpConnection&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoHandle)),
      reset_(other.reset_),
      local_(other.local_),
      peer_(other.peer_) {}

TcpConnection::~TcpConnection() {
  if (handle_ == kNoHandle) return;
  const int fd = fd_of(handle_);
  if (reset_) {
    // Linger on with a time of zero makes close drop unsent data and send a reset instead of the
    // usual orderly end.
    const linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  } else {
    ::shutdown(fd, SHUT_RDWR);
  }
  ::close(fd);
}

std::ptrdiff_t TcpConnection::receive(std::span<char> out) noexcept {
  for (;;) {
    const ssize_t n = ::recv(fd_of(handle_), out.data(), out.size(), MSG_DONTWAIT);
    // Zero is passed on as it is: the client has finished sending, or `out` was empty.
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    return would_block(errno) ? kWouldBlock : kFailed;
  }
}

std::ptrdiff_t TcpConnection::send(std::span<const char> bytes) noexcept {
  for (;;) {
    const ssize_t n = ::send(fd_of(handle_), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    // The count may be less than bytes.size(), and the caller then has to send the rest. Unlike in
    // receive, 0 is no success here, so an empty span answers kFailed.
    if (n > 0) return n;
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && would_block(errno) ? kWouldBlock : kFailed;
  }
}

TcpConnection::Readiness TcpConnection::wait(Direction direction, std::chrono::milliseconds limit) noexcept {
  pollfd entry{fd_of(handle_), static_cast<short>(direction == Direction::receiving ? POLLIN : POLLOUT), 0};
  // poll takes a negative time as no limit at all, so -5 becomes 0, an immediate answer; longer
  // limits are cut to what an int holds.
  const auto wait_ms = std::clamp<std::chrono::milliseconds::rep>(limit.count(), 0, INT_MAX);
  const int ready = ::poll(&entry, 1, static_cast<int>(wait_ms));
  // An error or a hang-up also counts as ready; the next receive or send then reports it.
  if (ready > 0) return Readiness::ready;
  if (ready == 0 || errno == EINTR) return Readiness::not_yet;
  return Readiness::failed;
}

}  // namespace amberlocker
