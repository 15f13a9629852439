// Listening on Windows: a non-blocking Winsock socket with SO_EXCLUSIVEADDRUSE (no other socket,
// of any account, can bind the address and port while it listens; SO_REUSEADDR would let one take
// them over), not inherited by child processes, WSAPoll for the wait. A shutdown does not end a
// WSAPoll on a listening socket, so the wait watches a second socket too: a UDP socket connected to
// itself, to which interrupt() sends one byte (a socket connected to itself takes datagrams from
// itself only).
#include "app/server/tcp_listener.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <array>
#include <climits>

#include "app/server/platform/windows/socket_address.h"
#include "app/server/platform/windows/winsock.h"
#include "vault/platform/windows/system_error.h"

namespace amberlocker {
namespace {

ListenFailure failure_of(int error) {
  switch (error) {
    case WSAEADDRINUSE:
      return {ListenFailure::Kind::in_use, {}};
    case WSAEACCES:
      return {ListenFailure::Kind::no_permission, {}};
    case WSAEADDRNOTAVAIL:
      return {ListenFailure::Kind::not_available, {}};
    default:
      return {ListenFailure::Kind::other, system_error_text(static_cast<unsigned long>(error))};
  }
}

SOCKET new_socket(int family, int type, int protocol) {
  return ::WSASocketW(family, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

bool make_non_blocking(SOCKET socket) {
  u_long yes = 1;
  return ::ioctlsocket(socket, FIONBIO, &yes) == 0;
}

// A UDP socket on the loopback address, connected to itself; INVALID_SOCKET when that fails.
SOCKET self_connected_socket() {
  const SOCKET socket = new_socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (socket == INVALID_SOCKET) return socket;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int size = sizeof address;
  if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
      ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      !make_non_blocking(socket)) {
    ::closesocket(socket);
    return INVALID_SOCKET;
  }
  return socket;
}

}  // namespace

TcpListener::~TcpListener() {
  close();
  const TcpConnection::Handle wake = wake_.exchange(TcpConnection::kNoHandle);
  if (wake != TcpConnection::kNoHandle) ::closesocket(socket_of(wake));
}

std::optional<ListenFailure> TcpListener::open(const std::string& host, int port) {
  close();
  if (!winsock_started()) return ListenFailure{ListenFailure::Kind::other, "Winsock cannot be started"};
  if (wake_.load() == TcpConnection::kNoHandle) {
    const SOCKET wake = self_connected_socket();
    if (wake == INVALID_SOCKET) return failure_of(::WSAGetLastError());
    wake_.store(handle_of(wake));
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr) {
    return ListenFailure{ListenFailure::Kind::not_available, {}};
  }
  const SOCKET socket = new_socket(found->ai_family, SOCK_STREAM, IPPROTO_TCP);
  if (socket == INVALID_SOCKET) {
    const int error = ::WSAGetLastError();
    ::freeaddrinfo(found);
    return failure_of(error);
  }
  const BOOL yes = TRUE;
  ::setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
  const bool bound = ::bind(socket, found->ai_addr, static_cast<int>(found->ai_addrlen)) == 0;
  const int bind_error = ::WSAGetLastError();
  ::freeaddrinfo(found);
  if (!bound || ::listen(socket, SOMAXCONN) != 0 || !make_non_blocking(socket)) {
    const int error = bound ? ::WSAGetLastError() : bind_error;
    ::closesocket(socket);
    return failure_of(error);
  }
  port_ = local_end_of(socket).port;
  handle_.store(handle_of(socket));
  return std::nullopt;
}

TcpListener::Event TcpListener::wait(std::chrono::milliseconds limit) noexcept {
  if (interrupted_.load()) return Event::interrupted;
  const TcpConnection::Handle handle = handle_.load();
  if (handle == TcpConnection::kNoHandle) return Event::failed;
  std::array<WSAPOLLFD, 2> entries{{{socket_of(handle), POLLRDNORM, 0}, {socket_of(wake_.load()), POLLRDNORM, 0}}};
  const auto wait_ms = std::clamp<std::chrono::milliseconds::rep>(limit.count(), 0, INT_MAX);
  const int ready = ::WSAPoll(entries.data(), static_cast<ULONG>(entries.size()), static_cast<INT>(wait_ms));
  if (interrupted_.load()) return Event::interrupted;
  if (ready == 0) return Event::idle;
  if (ready < 0 || (entries[0].revents & (POLLERR | POLLNVAL)) != 0) return Event::failed;
  return (entries[0].revents & POLLRDNORM) != 0 ? Event::connection : Event::idle;
}

std::optional<TcpConnection> TcpListener::accept(Accepted& outcome) noexcept {
  const SOCKET socket = ::accept(socket_of(handle_.load()), nullptr, nullptr);
  if (socket == INVALID_SOCKET) {
    switch (::WSAGetLastError()) {
      case WSAEWOULDBLOCK:
      case WSAECONNRESET:
      case WSAEINTR:
        outcome = Accepted::none;
        break;
      case WSAEMFILE:
      case WSAENOBUFS:
        outcome = Accepted::none;
        ::Sleep(10);  // the connection stays in the queue until there is room for it
        break;
      default:
        outcome = Accepted::failed;
        break;
    }
    return std::nullopt;
  }
  // Accepted sockets take the listening socket's properties; made sure of all the same.
  ::SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
  if (!make_non_blocking(socket)) {
    ::closesocket(socket);
    outcome = Accepted::none;
    return std::nullopt;
  }
  outcome = Accepted::connection;
  return TcpConnection(handle_of(socket));
}

void TcpListener::interrupt() noexcept {
  interrupted_.store(true);
  const TcpConnection::Handle wake = wake_.load();
  if (wake != TcpConnection::kNoHandle) ::send(socket_of(wake), "x", 1, 0);
}

void TcpListener::close() noexcept {
  const TcpConnection::Handle handle = handle_.exchange(TcpConnection::kNoHandle);
  if (handle != TcpConnection::kNoHandle) ::closesocket(socket_of(handle));
}

}  // namespace amberlocker
