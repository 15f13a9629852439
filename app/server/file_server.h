#pragma once
// The fallback file server: serves the files of one folder over HTTP on the loopback interface,
// one request at a time on the calling thread, until it is stopped. It serves only connections
// whose other end belongs to the user that runs it: others, and those whose owner cannot be told,
// get one 403 answer as soon as they are accepted, before anything of their request is read, and
// are closed at once. It keeps each client that it serves within limits of time and rate so that
// none holds it for long.
// Each answered request is logged as one line on standard error; nothing is written to standard
// output. The same server, limits and answers on every system; the system's sockets, files and
// owners of connections are behind the interfaces of tcp_listener.h, tcp_connection.h,
// read_only_file.h, resolved_path.h and peer_owner.h.
#include <filesystem>
#include <memory>
#include <string>

#include "app/server/peer_owner.h"

namespace amberlocker {

class FileServer {
 public:
  // Serves the folder `root` (resolved when listening) on `host`:`port` (a numeric address), to
  // the connections that `owners` says are of the account that runs the server: the system's
  // answer (system_peer_owners()) unless a test gives its own.
  FileServer(std::filesystem::path root, std::string host, int port,
             std::unique_ptr<PeerOwners> owners = system_peer_owners());
  ~FileServer();
  FileServer(const FileServer&) = delete;
  FileServer& operator=(const FileServer&) = delete;

  // Binds and listens (port 0 picks a free one). Throws std::runtime_error with the reason
  // ("port 7755 is in use", "cannot serve /x: ...") when it cannot, std::logic_error when called
  // a second time.
  void listen();

  // The bound port once listen() has succeeded; the requested one before.
  int port() const;

  // Answers requests one at a time on the calling thread until stop(); returns only after stop(),
  // with the listening socket closed. Runs once per server. Throws std::logic_error without a
  // successful listen() or when called again, std::runtime_error when the listening socket fails
  // and cannot be opened again.
  void serve();

  // Async-signal-safe, callable from any thread and any number of times, also before serve():
  // shuts the listening socket down, so that serve() closes it and returns after the request in
  // progress (a file being sent is cut short).
  void stop() noexcept;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace amberlocker
