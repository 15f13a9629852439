#pragma once
// The system's socket addresses as TcpEnd values and back, for the POSIX code of the server.
#include <sys/socket.h>

#include <optional>

#include "app/server/tcp_end.h"

namespace amberlocker {

// Family unknown for an address that is not IPv4 or IPv6.
TcpEnd tcp_end_of(const sockaddr_storage& address);
// The socket address of `end`, with its size; nothing for an end of unknown family.
std::optional<std::pair<sockaddr_storage, socklen_t>> socket_address_of(const TcpEnd& end);

// The ends of the connected socket `fd` as getsockname and getpeername give them (family unknown
// where they fail).
TcpEnd local_end_of(int fd);
TcpEnd peer_end_of(int fd);

}  // namespace amberlocker
