// Listening on POSIX systems: a non-blocking socket with SO_REUSEADDR (which on these systems lets
// the port be bound again while old connections linger, never by a second listener), poll for the
// wait, accept4; interrupt() shuts the socket down, which ends a poll on it at once.
#include "app/server/tcp_listener.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <system_error>

#include "app/server/platform/posix/socket_address.h"

namespace amberlocker {
namespace {

ListenFailure failure_of(int error) {
  switch (error) {
    case EADDRINUSE:
      return {ListenFailure::Kind::in_use, {}};
    case EACCES:
    case EPERM:
      return {ListenFailure::Kind::no_permission, {}};
    case EADDRNOTAVAIL:
      return {ListenFailure::Kind::not_available, {}};
    default:
      return {ListenFailure::Kind::other, std::system_category().message(error)};
  }
}

// Errors of accept that concern only the connection being accepted, or a passing shortage.
bool is_passing(int error) {
  switch (error) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
    case EPERM:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case EOPNOTSUPP:
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
      return true;
    default:
      return false;
  }
}

}  // namespace

TcpListener::~TcpListener() { close(); }

std::optional<ListenFailure> TcpListener::open(const std::string& host, int port) {
  close();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr) {
    return ListenFailure{ListenFailure::Kind::not_available, {}};
  }
  const int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    const int error = errno;
    ::freeaddrinfo(found);
    return failure_of(error);
  }
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  const bool bound = ::bind(fd, found->ai_addr, found->ai_addrlen) == 0;
  const int bind_error = errno;
  ::freeaddrinfo(found);
  // The longest queue: when more clients than the queue holds connect at once, the system drops
  // the surplus connections' packets and they are sent again only after a retransmission timeout
  // (a fifth of a second or more), so that a handful of simultaneous clients would stall.
  if (!bound || ::listen(fd, SOMAXCONN) != 0) {
    const int error = bound ? errno : bind_error;
    ::close(fd);
    return failure_of(error);
  }
  port_ = local_end_of(fd).port;
  handle_.store(fd);
  return std::nullopt;
}

TcpListener::Event TcpListener::wait(std::chrono::milliseconds limit) noexcept {
  const TcpConnection::Handle handle = handle_.load();
  if (interrupted_.load()) return Event::interrupted;
  if (handle == TcpConnection::kNoHandle) return Event::failed;
  pollfd entry{static_cast<int>(handle), POLLIN, 0};
  const auto wait_ms = std::clamp<std::chrono::milliseconds::rep>(limit.count(), 0, INT_MAX);
  const int ready = ::poll(&entry, 1, static_cast<int>(wait_ms));
  if (interrupted_.load()) return Event::interrupted;
  if (ready > 0) return (entry.revents & POLLIN) != 0 ? Event::connection : Event::failed;
  if (ready == 0 || errno == EINTR) return Event::idle;
  return Event::failed;
}

std::optional<TcpConnection> TcpListener::accept(Accepted& outcome) noexcept {
  const int fd = ::accept4(static_cast<int>(handle_.load()), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd >= 0) {
    outcome = Accepted::connection;
    return TcpConnection(fd);
  }
  const int error = errno;
  outcome = is_passing(error) ? Accepted::none : Accepted::failed;
  if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
    // The connection stays in the queue until there is room for it: no busy loop meanwhile.
    ::usleep(10000);
  }
  return std::nullopt;
}

void TcpListener::interrupt() noexcept {
  interrupted_.store(true);
  const TcpConnection::Handle handle = handle_.load();
  if (handle != TcpConnection::kNoHandle) ::shutdown(static_cast<int>(handle), SHUT_RDWR);
}

void TcpListener::close() noexcept {
  const TcpConnection::Handle handle = handle_.exchange(TcpConnection::kNoHandle);
  if (handle != TcpConnection::kNoHandle) ::close(static_cast<int>(handle));
}

}  // namespace amberlocker
