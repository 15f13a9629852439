#pragma once
// One end of a TCP connection, as the system names it: an IP address and a port.
#include <array>
#include <cstdint>
#include <string>

namespace amberlocker {

struct TcpEnd {
  enum class Family : std::uint8_t { unknown, ipv4, ipv6 };

  Family family = Family::unknown;
  // In network byte order; an IPv4 address takes the first four bytes, the rest stay zero.
  std::array<std::uint8_t, 16> address{};
  std::uint16_t port = 0;

  friend bool operator==(const TcpEnd&, const TcpEnd&) = default;
};

// The address as numbers, "127.0.0.1" or "::1" (an IPv4-mapped IPv6 one as "::ffff:127.0.0.1");
// empty for an end of unknown family. The system's own form (platform/<system>/tcp_end.cpp).
std::string address_text(const TcpEnd& end);

// An IPv4-mapped IPv6 end (::ffff:a.b.c.d) as the IPv4 end that it stands for; any other as it is.
TcpEnd unmapped(const TcpEnd& end);

}  // namespace amberlocker
