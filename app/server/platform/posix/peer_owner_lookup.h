#pragma once
// Who owns the other end of a TCP connection between two sockets of this machine, as the kernel
// reports it through its socket diagnostics (NETLINK_SOCK_DIAG, what `ss -e` shows): the user id
// of the account whose process made that socket. Linux only; system_peer_owners() (peer_owner.h)
// answers with it on POSIX systems.
#include <sys/socket.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace amberlocker {

struct PeerUid {
  std::optional<uid_t> uid;     // nothing when the owner is not known, for this reason:
  std::string unknown_because;  // e.g. "the other end's socket is closed"
};

// Asks the kernel over one netlink socket, opened at the first lookup and kept for the next ones
// (opened anew after a failure). One thread at a time.
class PeerOwnerLookup {
 public:
  PeerOwnerLookup() = default;
  ~PeerOwnerLookup();
  PeerOwnerLookup(const PeerOwnerLookup&) = delete;
  PeerOwnerLookup& operator=(const PeerOwnerLookup&) = delete;

  // The owner of the socket at the other end of `connection`, a connected TCP socket of this
  // process whose peer is on this machine (IPv4, IPv6, or IPv4 as IPv4-mapped IPv6). The other
  // end's socket must still be open in a process: once it has been closed, what the kernel keeps
  // of it names no owner. Never throws; anything else answers an unknown owner.
  PeerUid owner_of_peer(int connection);
  // The same for a TCP connection of this process known by the addresses of its two ends, as
  // getsockname and getpeername give them: for a caller that has them already.
  PeerUid owner_of_peer(const sockaddr_storage& local, const sockaddr_storage& peer);

 private:
  int netlink_ = -1;
  std::uint32_t sequence_ = 0;
};

}  // namespace amberlocker
