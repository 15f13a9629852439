#pragma once
// Winsock for the server's Windows code: started once for the whole process (WSAStartup; never
// cleaned up, as the process may serve until it ends), sockets as TcpConnection handles, and the
// text of a Winsock error.
#include <winsock2.h>

#include <string>

#include "app/server/tcp_connection.h"

namespace amberlocker {

// Starts Winsock on the first call; false when it cannot be started.
bool winsock_started() noexcept;

inline SOCKET socket_of(TcpConnection::Handle handle) { return static_cast<SOCKET>(handle); }
inline TcpConnection::Handle handle_of(SOCKET socket) {
  return socket == INVALID_SOCKET ? TcpConnection::kNoHandle : static_cast<TcpConnection::Handle>(socket);
}

}  // namespace amberlocker
