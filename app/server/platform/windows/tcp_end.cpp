// Ends of TCP connections on Windows: socket addresses, numeric address text.
#include "app/server/tcp_end.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

#include "app/server/platform/windows/socket_address.h"

namespace amberlocker {

TcpEnd tcp_end_of(const sockaddr_storage& address) {
  TcpEnd end;
  if (address.ss_family == AF_INET) {
    sockaddr_in v4{};
    std::memcpy(&v4, &address, sizeof v4);
    end.family = TcpEnd::Family::ipv4;
    std::memcpy(end.address.data(), &v4.sin_addr, sizeof v4.sin_addr);
    end.port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    sockaddr_in6 v6{};
    std::memcpy(&v6, &address, sizeof v6);
    end.family = TcpEnd::Family::ipv6;
    std::memcpy(end.address.data(), &v6.sin6_addr, sizeof v6.sin6_addr);
    end.port = ntohs(v6.sin6_port);
  }
  return end;
}

TcpEnd local_end_of(SOCKET socket) {
  sockaddr_storage address{};
  int size = sizeof address;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0) return {};
  return tcp_end_of(address);
}

TcpEnd peer_end_of(SOCKET socket) {
  sockaddr_storage address{};
  int size = sizeof address;
  if (::getpeername(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0) return {};
  return tcp_end_of(address);
}

std::string address_text(const TcpEnd& end) {
  char text[INET6_ADDRSTRLEN] = {};
  const int family = end.family == TcpEnd::Family::ipv4 ? AF_INET : AF_INET6;
  if (end.family == TcpEnd::Family::unknown || ::inet_ntop(family, end.address.data(), text, sizeof text) == nullptr) {
    return {};
  }
  return text;
}

}  // namespace amberlocker
