// The owner of a connection's other end, as the kernel tells it, for real sockets on loopback.
#include "app/server/platform/posix/peer_owner_lookup.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <utility>

#include "tests/support/other_user.h"

namespace amberlocker {
namespace {

// A socket that closes with the scope.
class Socket {
 public:
  // Takes over `fd` and closes it at the end of its life. A negative number, such as the -1 of a
  // failed call, means that it holds nothing.
  explicit Socket(int fd = -1) : fd_(fd) {}
  Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  // The swap hands the old descriptor to `other`, which closes it when it is destroyed, and a move
  // onto itself changes nothing.
  Socket& operator=(Socket&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() { close(); }
  int fd() const { return fd_; }
  // Setting -1 makes a second call, or the destructor after it, do nothing; otherwise it could
  // close an unrelated descriptor that has since been given the same number.
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// A listening TCP socket on a free port of one loopback address.
struct Listener {
  Socket socket;
  int family = AF_INET;
  std::uint16_t port = 0;
};

// `v6_only` false: an IPv6 socket that takes IPv4 connections too (as IPv4-mapped addresses).
std::optional<Listener> listen_on(int family, bool v6_only = true) {
  Listener listener{Socket(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0)), family, 0};
  if (listener.socket.fd() < 0) return std::nullopt;
  // Zeroed storage, big enough for both families; the port stays 0, which lets the kernel choose a
  // free one at bind.
  sockaddr_storage address{};
  socklen_t size = 0;
  if (family == AF_INET) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    v4->sin_family = AF_INET;
    v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    size = sizeof *v4;
  } else {
    const int only = v6_only ? 1 : 0;
    ::setsockopt(listener.socket.fd(), IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    v6->sin6_family = AF_INET6;
    v6->sin6_addr = v6_only ? in6addr_loopback : in6addr_any;
    size = sizeof *v6;
  }
  // The order matters: bind picks the port, and getsockname then overwrites `address` with it. The
  // backlog lets a connect finish before the accept, so one thread can play both ends.
  if (::bind(listener.socket.fd(), reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(listener.socket.fd(), 4) != 0 ||
      ::getsockname(listener.socket.fd(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return std::nullopt;
  }
  listener.port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&address)->sin_port
                                          : reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
  return listener;
}

// A client socket of `family` connected to `port` on that family's loopback address.
Socket connect_to(int family, std::uint16_t port) {
  Socket client(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_storage address{};
  socklen_t size = 0;
  if (family == AF_INET) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    size = sizeof *v4;
  } else {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    v6->sin6_addr = in6addr_loopback;
    size = sizeof *v6;
  }
  // A failed socket call ends here too, since connect refuses -1, so callers need only check for a
  // negative descriptor. `client` closes itself on this path.
  if (::connect(client.fd(), reinterpret_cast<sockaddr*>(&address), size) != 0) return Socket();
  return client;
}

// Blocks until a connection is waiting; a failure gives a Socket that holds -1.
Socket accept_from(const Listener& listener) {
  return Socket(::accept4(listener.socket.fd(), nullptr, nullptr, SOCK_CLOEXEC));
}

struct Pair {
  const char* label;
  int listen_family;
  // Read only when `listen_family` is AF_INET6.
  bool v6_only;
  int client_family;
};

TEST(PeerOwner, BothEndsOfAConnectionMadeHereAreOurs) {
  const Pair pairs[] = {
      {"IPv4", AF_INET, true, AF_INET},
      {"IPv6", AF_INET6, true, AF_INET6},
      {"IPv4 to a dual-stack IPv6 socket (IPv4-mapped)", AF_INET6, false, AF_INET},
  };
  PeerOwnerLookup lookup;
  for (const Pair& pair : pairs) {
    const std::optional<Listener> listener = listen_on(pair.listen_family, pair.v6_only);
    if (!listener) {
      ADD_FAILURE() << pair.label << ": cannot listen (" << errno << ")";
      continue;
    }
    const Socket client = connect_to(pair.client_family, listener->port);
    ASSERT_GE(client.fd(), 0) << pair.label;
    const Socket accepted = accept_from(*listener);
    ASSERT_GE(accepted.fd(), 0) << pair.label;
    for (const int end : {accepted.fd(), client.fd()}) {
      const PeerUid owner = lookup.owner_of_peer(end);
      ASSERT_TRUE(owner.uid.has_value()) << pair.label << ": " << owner.unknown_because;
      EXPECT_EQ(*owner.uid, ::geteuid()) << pair.label;
      EXPECT_EQ(owner.unknown_because, "") << pair.label;
    }
  }
}

TEST(PeerOwner, AnOtherAccountsConnectionIsThatAccounts) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to connect as another account (uid 65534)";
  const std::optional<Listener> listener = listen_on(AF_INET);
  ASSERT_TRUE(listener.has_value());
  int hold[2];
  ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
  Socket release(hold[1]);
  // The child connects as uid 65534 and keeps its socket open until the pipe is closed.
  testing::AsUser child(testing::kNobody, [&] {
    ::close(hold[1]);
    const Socket client = connect_to(AF_INET, listener->port);
    if (client.fd() < 0) return std::string("no connection");
    char byte = 0;
    [[maybe_unused]] const ssize_t held = ::read(hold[0], &byte, 1);
    return std::string("connected");
  });
  ::close(hold[0]);
  const Socket accepted = accept_from(*listener);
  ASSERT_GE(accepted.fd(), 0);
  PeerOwnerLookup lookup;
  const PeerUid owner = lookup.owner_of_peer(accepted.fd());
  release.close();
  EXPECT_EQ(child.result(), std::optional<std::string>("connected"));
  ASSERT_TRUE(owner.uid.has_value()) << owner.unknown_because;
  EXPECT_EQ(*owner.uid, testing::kNobody);
}

TEST(PeerOwner, AClosedOtherEndHasNoOwner) {
  const std::optional<Listener> listener = listen_on(AF_INET);
  ASSERT_TRUE(listener.has_value());
  Socket client = connect_to(AF_INET, listener->port);
  ASSERT_GE(client.fd(), 0);
  const Socket accepted = accept_from(*listener);
  ASSERT_GE(accepted.fd(), 0);
  PeerOwnerLookup lookup;
  ASSERT_TRUE(lookup.owner_of_peer(accepted.fd()).uid.has_value());
  client.close();
  // Wait for the close to arrive, so that the kernel has moved the other end on from an open socket.
  pollfd entry{accepted.fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&entry, 1, 10000), 1);
  const PeerUid owner = lookup.owner_of_peer(accepted.fd());
  EXPECT_FALSE(owner.uid.has_value()) << "owner " << *owner.uid;
  EXPECT_EQ(owner.unknown_because, "the other end's socket is closed");
}

// The ports from which the system picks the local ports of connections ("32768 60999" here).
std::pair<unsigned, unsigned> ephemeral_ports() {
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  unsigned low = 32768;
  unsigned high = 60999;
  range >> low >> high;
  return {low, high};
}

// A port of 127.0.0.1 for the client of the test below, from the 1000 ports just outside the range
// from which the system picks the ports of connections, which no other test binds: no connection of
// the run can then be given it by chance. Spread by process id and attempt.
std::uint16_t port_outside_the_ephemeral_range(unsigned attempt) {
  const auto [low, high] = ephemeral_ports();
  const unsigned spread = (static_cast<unsigned>(::getpid()) * 7U + attempt) % 1000U;
  return static_cast<std::uint16_t>(low > 2024 ? low - 1000 + spread : std::min(high + 1 + spread, 65535U));
}

// The kernel looks the other end up by its four-tuple and, when no connection has it, answers the
// socket that listens on the other end's address and port: a socket of whoever listens there, not
// of whoever made the connection. Here the client aborts its connection (a reset: nothing of its
// socket stays) and a listener takes its port; the addresses are those the server kept at accept.
// The client's port is one that the system gives no connection (taken by another test's, it would
// keep the listener from binding it); should it still be taken, another is tried.
TEST(PeerOwner, AListenerOnTheGoneOtherEndsPortIsNotTakenForIt) {
  const std::optional<Listener> server = listen_on(AF_INET);
  ASSERT_TRUE(server.has_value());
  for (unsigned attempt = 0; attempt < 50; ++attempt) {
    Socket client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in own{};
    own.sin_family = AF_INET;
    own.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    own.sin_port = htons(port_outside_the_ephemeral_range(attempt));
    if (::bind(client.fd(), reinterpret_cast<const sockaddr*>(&own), sizeof own) != 0) {
      ASSERT_EQ(errno, EADDRINUSE);
      continue;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(server->port);
    ASSERT_EQ(::connect(client.fd(), reinterpret_cast<const sockaddr*>(&to), sizeof to), 0) << errno;
    const Socket accepted = accept_from(*server);
    ASSERT_GE(accepted.fd(), 0);
    sockaddr_storage ours{};
    sockaddr_storage theirs{};
    socklen_t size = sizeof ours;
    ASSERT_EQ(::getsockname(accepted.fd(), reinterpret_cast<sockaddr*>(&ours), &size), 0);
    size = sizeof theirs;
    ASSERT_EQ(::getpeername(accepted.fd(), reinterpret_cast<sockaddr*>(&theirs), &size), 0);
    PeerOwnerLookup lookup;
    ASSERT_TRUE(lookup.owner_of_peer(ours, theirs).uid.has_value()) << "the connection, while it stands";

    const linger abort{1, 0};
    ASSERT_EQ(::setsockopt(client.fd(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort), 0);
    client.close();
    pollfd entry{accepted.fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&entry, 1, 10000), 1);  // the reset has arrived
    // Listening on the client's port is possible only once nothing of its socket is left.
    const Socket listening(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (::bind(listening.fd(), reinterpret_cast<const sockaddr*>(&theirs), sizeof(sockaddr_in)) != 0) {
      ASSERT_EQ(errno, EADDRINUSE);
      continue;
    }
    ASSERT_EQ(::listen(listening.fd(), 1), 0);

    const PeerUid owner = lookup.owner_of_peer(ours, theirs);
    EXPECT_FALSE(owner.uid.has_value()) << "answered the listener's owner, uid " << *owner.uid;
    EXPECT_EQ(owner.unknown_because, "the system answered with another socket");
    return;
  }
  FAIL() << "every port tried was taken";
}

TEST(PeerOwner, WhatIsNotAConnectedTcpSocketHasNoOwnerAndSaysWhy) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  const Socket local_a(pair[0]);
  const Socket local_b(pair[1]);
  const Socket unconnected(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const Socket datagram(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  const std::optional<Listener> listener = listen_on(AF_INET);
  ASSERT_TRUE(listener.has_value());
  struct Case {
    const char* label;
    int fd;
    const char* because;
  };
  const Case cases[] = {
      {"a local socket", local_a.fd(), "not a TCP connection"},
      {"a UDP socket", datagram.fd(), "not a TCP connection"},
      {"no socket at all", -1, "not a TCP connection"},
      {"an unconnected TCP socket", unconnected.fd(),
       "the connection has no other end: Transport endpoint is not connected"},
      {"a listening socket", listener->socket.fd(),
       "the connection has no other end: Transport endpoint is not connected"},
  };
  PeerOwnerLookup lookup;
  for (const Case& c : cases) {
    const PeerUid owner = lookup.owner_of_peer(c.fd);
    EXPECT_FALSE(owner.uid.has_value()) << c.label;
    EXPECT_EQ(owner.unknown_because, c.because) << c.label;
  }
}

}  // namespace
}  // namespace amberlocker
