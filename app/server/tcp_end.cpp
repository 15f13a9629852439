#include "app/server/tcp_end.h"

#include <algorithm>

namespace amberlocker {

TcpEnd unmapped(const TcpEnd& end) {
  constexpr std::array<std::uint8_t, 12> kMappedPrefix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (end.family != TcpEnd::Family::ipv6 ||
      !std::equal(kMappedPrefix.begin(), kMappedPrefix.end(), end.address.begin())) {
    return end;
  }
  TcpEnd v4;
  v4.family = TcpEnd::Family::ipv4;
  std::copy_n(end.address.begin() + kMappedPrefix.size(), 4, v4.address.begin());
  v4.port = end.port;
  return v4;
}

}  // namespace amberlocker
