#pragma once
// Who owns the other end of a TCP connection between two sockets of this machine, as the system
// tells it: the account whose process holds that socket. The file server serves only connections
// of its own account, and refuses those whose owner cannot be told.
#include <memory>
#include <optional>
#include <string>

#include "app/server/tcp_end.h"

namespace amberlocker {

struct PeerOwner {
  // The account, as the log names it ("uid 1000", "user S-1-5-21-..."); nothing when it is not
  // known, for this reason:
  std::optional<std::string> account;
  std::string unknown_because;  // e.g. "the other end's socket is closed"
};

class PeerOwners {
 public:
  virtual ~PeerOwners() = default;

  // The owner of the socket at the other end of the connection of this process whose own end is
  // `local` and whose other end is `peer`. Never throws; anything that goes wrong answers an
  // unknown owner.
  virtual PeerOwner owner_of_peer(const TcpEnd& local, const TcpEnd& peer) = 0;
  // The account that runs this process, named as owner_of_peer names accounts.
  virtual std::string own_account() const = 0;
};

// The system's answer: the kernel's socket diagnostics (Linux), or the table of TCP connections
// with their processes, and the processes' users (Windows). In platform/<system>/peer_owner.cpp.
std::unique_ptr<PeerOwners> system_peer_owners();

}  // namespace amberlocker
