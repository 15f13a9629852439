// Who owns the other end of a connection on Linux: the kernel's socket diagnostics.
#include "app/server/platform/posix/peer_owner_lookup.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

#include "app/server/peer_owner.h"
#include "app/server/platform/posix/socket_address.h"

namespace amberlocker {
namespace {

// How long the kernel may take to answer one lookup (it answers at once; this only keeps a lost
// answer from stopping the server).
constexpr int kAnswerWaitMs = 1000;

// One end of a TCP connection as the socket diagnostics name it: family, address and port in
// network byte order; an IPv4 address in the first word.
struct Endpoint {
  int family = AF_UNSPEC;
  std::array<std::uint32_t, 4> address{};
  std::uint16_t port = 0;

  bool operator==(const Endpoint&) const = default;
};

// An IPv4-mapped IPv6 address (::ffff:a.b.c.d) as the IPv4 address that it stands for: the kernel
// keeps such a connection among the IPv4 ones.
Endpoint unmapped(const Endpoint& end) {
  if (end.family == AF_INET6 && end.address[0] == 0 && end.address[1] == 0 && end.address[2] == htonl(0xFFFF)) {
    Endpoint v4;
    v4.family = AF_INET;
    v4.address[0] = end.address[3];
    v4.port = end.port;
    return v4;
  }
  return end;
}

bool endpoint_of(const sockaddr_storage& storage, Endpoint& end) {
  if (storage.ss_family == AF_INET) {
    sockaddr_in v4{};
    std::memcpy(&v4, &storage, sizeof v4);
    end.family = AF_INET;
    end.address = {v4.sin_addr.s_addr, 0, 0, 0};
    end.port = v4.sin_port;
    return true;
  }
  if (storage.ss_family == AF_INET6) {
    sockaddr_in6 v6{};
    std::memcpy(&v6, &storage, sizeof v6);
    end.family = AF_INET6;
    std::memcpy(end.address.data(), &v6.sin6_addr, sizeof v6.sin6_addr);
    end.port = v6.sin6_port;
    return true;
  }
  return false;
}

// An end of a socket of the kernel's answer, in the form of `endpoint_of`.
Endpoint endpoint_of(int family, const __be32 (&address)[4], __be16 port) {
  Endpoint end;
  end.family = family;
  if (family == AF_INET) {
    end.address[0] = address[0];
  } else {
    std::memcpy(end.address.data(), address, sizeof address);
  }
  end.port = port;
  return unmapped(end);
}

PeerUid unknown(std::string because) { return {std::nullopt, std::move(because)}; }

std::string system_text(int error) { return std::system_category().message(error); }

// TCP is the one protocol of IP's stream sockets that the socket diagnostics are asked about here.
bool is_tcp(int fd) {
  int protocol = 0;
  socklen_t size = sizeof protocol;
  return ::getsockopt(fd, SOL_SOCKET, SO_PROTOCOL, &protocol, &size) == 0 && protocol == IPPROTO_TCP;
}

struct LookupRequest {
  nlmsghdr header;
  inet_diag_req_v2 body;
};

}  // namespace

PeerOwnerLookup::~PeerOwnerLookup() {
  if (netlink_ >= 0) ::close(netlink_);
}

PeerUid PeerOwnerLookup::owner_of_peer(int connection) {
  if (!is_tcp(connection)) return unknown("not a TCP connection");
  sockaddr_storage ours{};
  sockaddr_storage theirs{};
  socklen_t size = sizeof ours;
  if (::getsockname(connection, reinterpret_cast<sockaddr*>(&ours), &size) != 0) {
    return unknown("the connection has no address: " + system_text(errno));
  }
  size = sizeof theirs;
  if (::getpeername(connection, reinterpret_cast<sockaddr*>(&theirs), &size) != 0) {
    return unknown("the connection has no other end: " + system_text(errno));
  }
  return owner_of_peer(ours, theirs);
}

PeerUid PeerOwnerLookup::owner_of_peer(const sockaddr_storage& local, const sockaddr_storage& peer) {
  Endpoint ours;
  Endpoint theirs;
  if (!endpoint_of(local, ours) || !endpoint_of(peer, theirs)) return unknown("not an IP connection");
  ours = unmapped(ours);
  theirs = unmapped(theirs);
  if (ours.family != theirs.family) return unknown("the two ends have different address families");

  if (netlink_ < 0) {
    netlink_ = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (netlink_ < 0) return unknown("the system's socket diagnostics cannot be reached: " + system_text(errno));
  }
  const auto fail = [this](std::string because) {
    ::close(netlink_);  // a fresh socket for the next lookup, with nothing stale in it
    netlink_ = -1;
    return unknown(std::move(because));
  };

  // The other end's socket: its own end is our peer, its peer our end.
  LookupRequest request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  request.header.nlmsg_flags = NLM_F_REQUEST;
  request.header.nlmsg_seq = ++sequence_;
  request.body.sdiag_family = static_cast<std::uint8_t>(theirs.family);
  request.body.sdiag_protocol = IPPROTO_TCP;
  request.body.idiag_states = ~0U;
  request.body.id.idiag_sport = theirs.port;
  request.body.id.idiag_dport = ours.port;
  std::memcpy(request.body.id.idiag_src, theirs.address.data(), sizeof request.body.id.idiag_src);
  std::memcpy(request.body.id.idiag_dst, ours.address.data(), sizeof request.body.id.idiag_dst);
  request.body.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  request.body.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  ssize_t sent = 0;
  do {
    sent = ::sendto(netlink_, &request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel);
  } while (sent < 0 && errno == EINTR);
  if (sent != static_cast<ssize_t>(sizeof request)) {
    return fail("the system's socket diagnostics refused the question: " + system_text(errno));
  }

  // Not cleared: only what the kernel wrote is read. An answer takes a few hundred bytes.
  alignas(nlmsghdr) std::array<char, 8192> buffer;
  for (;;) {
    // The kernel answers while it takes the question, so the answer is usually there already.
    sockaddr_nl from{};
    socklen_t from_size = sizeof from;
    const ssize_t n = ::recvfrom(netlink_, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&from), &from_size);
    if (n < 0) {
      if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
        return fail("the system's socket diagnostics cannot be read: " + system_text(errno));
      }
      pollfd entry{netlink_, POLLIN, 0};
      int ready = 0;
      do {
        ready = ::poll(&entry, 1, kAnswerWaitMs);
      } while (ready < 0 && errno == EINTR);
      if (ready <= 0) return fail("the system's socket diagnostics did not answer");
      continue;
    }
    // Only the kernel speaks with port id 0; anything else is some process's message, not an answer.
    if (from_size != sizeof from || from.nl_family != AF_NETLINK || from.nl_pid != 0) continue;
    // Each message: a header, then its body, at offsets aligned to NLMSG_ALIGNTO.
    const auto length = static_cast<std::size_t>(n);
    for (std::size_t at = 0; at + sizeof(nlmsghdr) <= length;) {
      nlmsghdr header{};
      std::memcpy(&header, buffer.data() + at, sizeof header);
      if (header.nlmsg_len < sizeof header || header.nlmsg_len > length - at) break;
      const char* body = buffer.data() + at + NLMSG_HDRLEN;
      const std::size_t body_size = header.nlmsg_len - NLMSG_HDRLEN;
      at += NLMSG_ALIGN(header.nlmsg_len);
      if (header.nlmsg_seq != sequence_) continue;  // the late answer to an earlier question
      if (header.nlmsg_type == NLMSG_ERROR) {
        nlmsgerr error{};
        if (body_size < sizeof error) return fail("the system's answer is cut short");
        std::memcpy(&error, body, sizeof error);
        if (error.error == -ENOENT) return unknown("the system knows no open socket at the other end");
        return unknown("the system's socket diagnostics answered: " + system_text(-error.error));
      }
      if (header.nlmsg_type != SOCK_DIAG_BY_FAMILY) return unknown("the system gave an answer of another kind");
      inet_diag_msg found{};
      if (body_size < sizeof found) return fail("the system's answer is cut short");
      std::memcpy(&found, body, sizeof found);
      // The kernel looks a socket up by its four-tuple, and would answer a listening socket when it
      // finds no connection: only the exact socket at the other end counts.
      if (endpoint_of(found.idiag_family, found.id.idiag_src, found.id.idiag_sport) != theirs ||
          endpoint_of(found.idiag_family, found.id.idiag_dst, found.id.idiag_dport) != ours) {
        return unknown("the system answered with another socket");
      }
      // A socket that no process holds any more (closed, or the remains that the kernel keeps
      // after a close) has no inode, and its user id says nothing (0 for those remains).
      if (found.idiag_inode == 0 || found.idiag_state == TCP_TIME_WAIT) {
        return unknown("the other end's socket is closed");
      }
      return {static_cast<uid_t>(found.idiag_uid), {}};
    }
  }
}

namespace {

// Accounts as user ids: "uid 1000".
std::string account_of(uid_t uid) { return "uid " + std::to_string(uid); }

class KernelPeerOwners final : public PeerOwners {
 public:
  PeerOwner owner_of_peer(const TcpEnd& local, const TcpEnd& peer) override {
    const auto ours = socket_address_of(local);
    const auto theirs = socket_address_of(peer);
    if (!ours || !theirs) return {std::nullopt, "not an IP connection"};
    PeerUid owner = lookup_.owner_of_peer(ours->first, theirs->first);
    if (!owner.uid) return {std::nullopt, std::move(owner.unknown_because)};
    return {account_of(*owner.uid), {}};
  }
  std::string own_account() const override { return account_of(own_uid_); }

 private:
  const uid_t own_uid_ = ::geteuid();  // the program never changes it
  PeerOwnerLookup lookup_;
};

}  // namespace

std::unique_ptr<PeerOwners> system_peer_owners() { return std::make_unique<KernelPeerOwners>(); }

}  // namespace amberlocker
