#pragma once
// A listening TCP socket that never blocks: waiting for a connection is asked for on its own, with
// a limit, and can be interrupted from a signal handler or another thread. The system's own code is
// in platform/<system>/tcp_listener.cpp (POSIX sockets, Winsock).
#include <atomic>
#include <chrono>
#include <optional>
#include <string>

#include "app/server/tcp_connection.h"

namespace amberlocker {

// Why a socket could not listen.
struct ListenFailure {
  enum class Kind {
    in_use,         // another socket has the address and port
    no_permission,  // the system refuses this process the port
    not_available,  // the address is none of this machine's
    other,
  };
  Kind kind = Kind::other;
  std::string system_text;  // the system's words for it; empty when it gave none
};

class TcpListener {
 public:
  enum class Event {
    connection,   // a connection is waiting to be accepted
    idle,         // the time passed
    interrupted,  // interrupt() was called
    failed,       // the socket failed
  };
  enum class Accepted { connection, none, failed };

  TcpListener() = default;
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;
  ~TcpListener();

  // Listens on `host` (a numeric IPv4 or IPv6 address) and `port` (0: one that the system picks),
  // with the longest queue of waiting connections that the system allows. No other socket can bind
  // the same address and port while it listens. Nothing when it listens; the socket is not passed
  // on to programs that the process starts.
  std::optional<ListenFailure> open(const std::string& host, int port);
  bool is_open() const { return handle_.load() != TcpConnection::kNoHandle; }
  // The port it listens on.
  int port() const { return port_; }

  // Waits at most `limit` for a connection.
  Event wait(std::chrono::milliseconds limit) noexcept;
  // The next waiting connection; `outcome` says whether there was one (none: it went away, or a
  // passing shortage of the system's resources), or whether the socket failed.
  std::optional<TcpConnection> accept(Accepted& outcome) noexcept;

  // Async-signal-safe, callable from any thread and any number of times: makes the wait in
  // progress, and every later one, answer interrupted (or failed).
  void interrupt() noexcept;
  // Closes the socket; nothing listens on its port any more.
  void close() noexcept;

 private:
  std::atomic<TcpConnection::Handle> handle_{TcpConnection::kNoHandle};
  // Where the system has no way to wake a wait on the listening socket itself (Windows): a socket of
  // its own that interrupt() sends to.
  std::atomic<TcpConnection::Handle> wake_{TcpConnection::kNoHandle};
  std::atomic<bool> interrupted_{false};
  int port_ = 0;
};

}  // namespace amberlocker
