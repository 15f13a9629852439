#pragma once
// Winsock's socket addresses as TcpEnd values, for the Windows code of the server.
#include <winsock2.h>

#include "app/server/tcp_end.h"

namespace amberlocker {

// Family unknown for an address that is not IPv4 or IPv6.
TcpEnd tcp_end_of(const sockaddr_storage& address);

// The ends of the connected socket as getsockname and getpeername give them (family unknown where
// they fail).
TcpEnd local_end_of(SOCKET socket);
TcpEnd peer_end_of(SOCKET socket);

}  // namespace amberlocker
