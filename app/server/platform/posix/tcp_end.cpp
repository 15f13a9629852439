// Ends of TCP connections on POSIX systems: socket addresses, numeric address text.
#include "app/server/tcp_end.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <utility>

#include "app/server/platform/posix/socket_address.h"

namespace amberlocker {

TcpEnd tcp_end_of(const sockaddr_storage& address) {
  TcpEnd end;
  if (address.ss_family == AF_INET) {
    sockaddr_in v4{};
    // Copied into a variable of the family's own type rather than read through a cast pointer,
    // which would break the aliasing rules.
    std::memcpy(&v4, &address, sizeof v4);
    end.family = TcpEnd::Family::ipv4;
    // The address bytes stay in network order and fill only the first four places for IPv4; the
    // port alone is turned into host order.
    std::memcpy(end.address.data(), &v4.sin_addr, sizeof v4.sin_addr);
    end.port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    sockaddr_in6 v6{};
    std::memcpy(&v6, &address, sizeof v6);
    end.family = TcpEnd::Family::ipv6;
    // Only address and port are kept: the scope id of a link-local address is lost, and
    // socket_address_of gives it back as zero.
    std::memcpy(end.address.data(), &v6.sin6_addr, sizeof v6.sin6_addr);
    end.port = ntohs(v6.sin6_port);
  }
  return end;
}

std::optional<std::pair<sockaddr_storage, socklen_t>> socket_address_of(const TcpEnd& end) {
  sockaddr_storage address{};
  if (end.family == TcpEnd::Family::ipv4) {
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = htons(end.port);
    std::memcpy(&v4.sin_addr, end.address.data(), sizeof v4.sin_addr);
    std::memcpy(&address, &v4, sizeof v4);
    // The size is that of the family's own structure, not of the whole sockaddr_storage.
    return std::pair{address, static_cast<socklen_t>(sizeof v4)};
  }
  if (end.family == TcpEnd::Family::ipv6) {
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(end.port);
    std::memcpy(&v6.sin6_addr, end.address.data(), sizeof v6.sin6_addr);
    std::memcpy(&address, &v6, sizeof v6);
    return std::pair{address, static_cast<socklen_t>(sizeof v6)};
  }
  return std::nullopt;
}

TcpEnd local_end_of(int fd) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  // On failure the answer is a default TcpEnd, the same as tcp_end_of gives for a family that it
  // does not handle.
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return {};
  return tcp_end_of(address);
}

TcpEnd peer_end_of(int fd) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return {};
  return tcp_end_of(address);
}

std::string address_text(const TcpEnd& end) {
  // Room for the longest IPv6 text with its NUL, so any IPv4 text fits too.
  char text[INET6_ADDRSTRLEN] = {};
  // An unknown family also gets AF_INET6 here, but the next test turns it away before inet_ntop is
  // called.
  const int family = end.family == TcpEnd::Family::ipv4 ? AF_INET : AF_INET6;
  if (end.family == TcpEnd::Family::unknown || ::inet_ntop(family, end.address.data(), text, sizeof text) == nullptr) {
    return {};
  }
  return text;
}

}  // namespace amberlocker
