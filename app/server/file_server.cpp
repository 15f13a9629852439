#include "app/server/file_server.h"

#include <fcntl.h>
#include <httplib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "app/server/connection_stream.h"
#include "app/server/content_type.h"
#include "app/server/directory_listing.h"
#include "app/server/host_header.h"
#include "app/server/peer_owner.h"
#include "app/server/request_log.h"
#include "app/server/request_path.h"
#include "app/server/served_root.h"

namespace amberlocker {
namespace {

using httplib::Request;
using httplib::Response;
using Handled = httplib::Server::HandlerResponse;

constexpr std::size_t kChunkSize = 64 * 1024;
// Only GET and HEAD are answered; request bodies are never needed.
constexpr std::size_t kMaxPayloadBytes = 8 * 1024;
// The library caps the length of each header line but not their number; more than this many
// header lines are answered 431.
constexpr std::size_t kMaxHeaderCount = 100;

// The server answers one connection at a time, so each limit below is also the longest that one
// client of its own user can make the next one wait at that step (others are refused at once).
constexpr ConnectionLimits kLimits{
    // The most that is read from one connection: its request line and headers. The library reads
    // a whole line into memory before it checks the line's length, so without this cap a line that
    // never ends would grow the server's memory without bound.
    .max_request_bytes = 64 * 1024,
    // A client that sends nothing for this long is dropped...
    .read_wait = std::chrono::seconds(5),
    // ...and one that sends its request line and headers a byte now and then is dropped when this
    // long after it connected they are still not complete. A client on this machine sends them
    // in one go, in well under a millisecond.
    .head_deadline = std::chrono::seconds(10),
    // A client that leaves the system no room for more of the answer for this long is dropped
    // (the system reports room when about a third of the connection's send buffer is free, so a
    // client that takes only some 100 KiB/s is dropped here)...
    .write_wait = std::chrono::seconds(5),
    // ...and so is one that takes it more slowly than 1 MiB/s on average after the first 10 s: an
    // answer of n bytes holds the server for at most 10 s + n / 1 MiB/s (some 17 minutes per GiB),
    // and a client is cut off as soon as it falls behind that pace. Readers on this machine take
    // answers at hundreds of MiB/s; one that is cut off can ask for the rest with a Range request.
    .answer_grace = std::chrono::seconds(10),
    .min_bytes_per_second = 1024 * 1024,
};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "stop() must stay async-signal-safe");

// Runs each accepted connection to its end on the accepting thread: one request at a time. While no
// connection comes, `idle` runs about once a second.
class InlineTaskQueue final : public httplib::TaskQueue {
 public:
  explicit InlineTaskQueue(std::function<void()> idle) : idle_(std::move(idle)) {}
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
  void on_idle() override { idle_(); }

 private:
  std::function<void()> idle_;
};

// The whole answer to a connection that is refused, whatever it would have asked (its request is
// never read): no body, so that it is also a correct answer to a HEAD request.
constexpr std::string_view kRefusedAnswer =
    "HTTP/1.1 403 Forbidden\r\n"
    "Content-Length: 0\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "Connection: close\r\n"
    "\r\n";

// Hands the refused answer to the system without waiting: a fresh connection's send buffer takes
// it whole, and a client that takes nothing cannot hold the server.
void send_refusal(int sock) {
  ssize_t sent = 0;
  do {
    sent = ::send(sock, kRefusedAnswer.data(), kRefusedAnswer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (sent < 0 && errno == EINTR);
  if (sent != static_cast<ssize_t>(kRefusedAnswer.size())) {
    // Cut short (the client went away): the system drops the rest instead of trying to deliver it.
    const linger abort{1, 0};
    ::setsockopt(sock, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  }
}

// The request log: one line on standard error.
void write_log_line(std::string line) {
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// The library's server, with a view of its listening socket, reading each connection through a
// ConnectionStream, and serving only connections whose other end belongs to the account that runs
// the server: the loopback interface is open to every account of the machine. Every connection
// carries one request (keep-alive is off).
class HttpServer final : public httplib::Server {
 public:
  int listening_socket() const { return svr_sock_.load(); }
  // The connection being served (only while one is).
  const ConnectionStream& connection() const { return *connection_; }
  // Writes the refusals counted so far: `at_once` when serving ends, else once a second has passed
  // since the last line about them.
  void log_refusals(bool at_once) {
    if (at_once) {
      refusals_.flush(RefusalLog::Clock::now());
    } else {
      refusals_.tick(RefusalLog::Clock::now());
    }
  }

 private:
  bool process_and_close_socket(socket_t sock) override {
    ConnectionStream stream(sock, kLimits);
    const auto now = RefusalLog::Clock::now();
    refusals_.tick(now);
    // Before anything of the request is read: a connection that is not served is answered 403 and
    // closed at once, so that it holds the server for no longer than that takes.
    const PeerOwner owner = owners_.owner_of_peer(stream.local_end(), stream.peer_end());
    if (!owner.uid || *owner.uid != own_uid_) {
      send_refusal(sock);
      refusals_.refused(stream.peer_address(), owner.uid ? "uid " + std::to_string(*owner.uid) : std::string(),
                        owner.unknown_because, now);
      ::close(sock);
      return true;
    }
    connection_ = &stream;
    bool connection_closed = false;
    const bool answered = process_request(stream, true, connection_closed, [](Request& req) {
      // A request for several ranges gets the whole file, which HTTP allows, rather than a
      // multipart answer.
      if (req.ranges.size() > 1) req.ranges.clear();
    });
    if (stream.cut_short()) {
      // The client learns at once that the answer is incomplete, and the system drops what it
      // still holds of it instead of trying to deliver it.
      const linger abort{1, 0};
      ::setsockopt(sock, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    } else {
      ::shutdown(sock, SHUT_RDWR);
    }
    ::close(sock);
    connection_ = nullptr;
    return answered;
  }

  const uid_t own_uid_ = ::geteuid();  // the program never changes it
  PeerOwnerLookup owners_;
  RefusalLog refusals_{write_log_line, "uid " + std::to_string(own_uid_)};
  const ConnectionStream* connection_ = nullptr;
};

struct FileStream {
  explicit FileStream(ReadOnlyFile opened) : file(std::move(opened)), buffer(kChunkSize) {}
  ReadOnlyFile file;
  std::vector<char> buffer;
};

// The header lines that the client sent: the library adds the addresses and ports of both ends
// to the request's headers itself.
std::size_t client_header_count(const Request& req) {
  std::size_t count = req.headers.size();
  for (const char* added : {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"}) {
    if (req.has_header(added)) --count;
  }
  return count;
}

void answer_error(Response& res, int status, std::string_view reason) {
  res.status = status;
  std::string body = std::to_string(status);
  body += ' ';
  body += reason;
  body += '\n';
  res.set_content(body, "text/plain; charset=utf-8");
}

// Whether the library turns `ranges` into a correct partial answer for a file of `size` bytes:
// a single range that starts inside the file and, when it names an end, ends inside it too.
bool is_servable_range(const httplib::Ranges& ranges, std::uint64_t size) {
  if (ranges.size() != 1 || size == 0) return false;
  const auto [first, last] = ranges.front();
  if (first < 0) return last > 0;  // the last `last` bytes
  if (static_cast<std::uint64_t>(first) >= size) return false;
  return last < 0 || (first <= last && static_cast<std::uint64_t>(last) < size);
}

std::string listen_failure(int error, const std::string& host, int port) {
  switch (error) {
    case EADDRINUSE:
      return "port " + std::to_string(port) + " is in use";
    case EACCES:
      return "no permission to listen on port " + std::to_string(port);
    case EADDRNOTAVAIL:
      return "address " + host + " is not available";
    case 0:
      return "cannot listen on " + host + ":" + std::to_string(port);
    default:
      return "cannot listen on " + host + ":" + std::to_string(port) + ": " + std::system_category().message(error);
  }
}

// One line per answer. The peer is the connection's, known also when the request was malformed;
// the bytes are those of the body that were handed to the system, fewer than its length when the
// answer was cut short.
void log_request(const ConnectionStream& connection, const Request& req, const Response& res) {
  const std::string bytes = std::to_string(connection.body_bytes_sent());
  write_log_line(
      format_request_log_line(connection.peer_address(), req.method, req.target, req.version, res.status, bytes));
}

}  // namespace

struct FileServer::State {
  State(std::filesystem::path root_folder, std::string listen_host, int listen_port)
      : root_path(std::move(root_folder)), host(std::move(listen_host)), port(listen_port) {}

  std::filesystem::path root_path;
  std::string host;
  int port;
  std::optional<ServedRoot> root;
  HttpServer http;
  std::atomic<int> listen_fd{-1};  // the listening socket while there is one, else -1
  std::atomic<bool> stopping{false};
  bool listening = false;    // listen() has succeeded
  bool served = false;       // serve() has been entered
  bool socket_open = false;  // a listening socket that nobody else will close

  void configure();
  int bind_socket();
  Handled handle(const Request& req, Response& res);
  void answer_directory(const RequestPath& path, const ServedEntry& folder, const Request& req, Response& res);
  void answer_file(const ServedEntry& file, const Request& req, Response& res);
};

void FileServer::State::configure() {
  http.new_task_queue = [this] { return new InlineTaskQueue([this] { http.log_refusals(false); }); };
  // The refusals of a burst that has ended are summed up within a second or two.
  http.set_idle_interval(std::chrono::seconds(1));
  // Plain address reuse only: a second server must not be able to bind the same port.
  http.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    ::fcntl(sock, F_SETFD, FD_CLOEXEC);
  });
  http.set_keep_alive_max_count(1);
  // On every answer, also those that the library makes for requests that it cannot read: no
  // browser takes what it gets for another type than the one it is given.
  http.set_default_headers({{"X-Content-Type-Options", "nosniff"}});
  http.set_payload_max_length(kMaxPayloadBytes);
  http.set_pre_routing_handler([this](const Request& req, Response& res) { return handle(req, res); });
  http.set_exception_handler([](const Request&, Response& res, const std::exception_ptr&) {
    answer_error(res, 500, "Internal Server Error");
  });
  http.set_logger([this](const Request& req, const Response& res) { log_request(http.connection(), req, res); });
}

// 0 when a listening socket is bound to `port` (port 0 picks one and stores it), else the error.
int FileServer::State::bind_socket() {
  errno = 0;
  bool bound = false;
  if (port == 0) {
    const int chosen = http.bind_to_any_port(host);
    bound = chosen > 0;
    if (bound) port = chosen;
  } else {
    bound = http.bind_to_port(host, port);
  }
  if (!bound) return errno != 0 ? errno : EADDRNOTAVAIL;
  socket_open = true;
  const int fd = http.listening_socket();
  // The library listens with a backlog of 5. When more clients than that connect at once, the
  // system drops the surplus connections' packets and the clients send them again only after a
  // retransmission timeout (a fifth of a second or more), so that a handful of simultaneous
  // clients stalls; with the system's largest backlog they wait in the queue for their turn.
  ::listen(fd, SOMAXCONN);
  listen_fd.store(fd);
  return 0;
}

Handled FileServer::State::handle(const Request& req, Response& res) {
  if (client_header_count(req) > kMaxHeaderCount) {
    answer_error(res, 431, "Request Header Fields Too Large");
    return Handled::Handled;
  }
  const std::size_t hosts = req.get_header_value_count("Host");
  if (hosts > 1) {
    answer_error(res, 400, "Bad Request");
    return Handled::Handled;
  }
  if (hosts == 1 && !is_local_host_header(req.get_header_value("Host"), host, port)) {
    answer_error(res, 403, "Forbidden");
    return Handled::Handled;
  }
  if (req.method != "GET" && req.method != "HEAD") {
    res.set_header("Allow", "GET, HEAD");
    answer_error(res, 405, "Method Not Allowed");
    return Handled::Handled;
  }
  const std::optional<RequestPath> path = parse_request_path(req.target);
  if (!path) {
    answer_error(res, 400, "Bad Request");
    return Handled::Handled;
  }
  const ServedEntry entry = root->find(*path);
  if (entry.kind == EntryKind::directory) {
    answer_directory(*path, entry, req, res);
  } else if (entry.kind == EntryKind::file && !path->trailing_slash) {
    answer_file(entry, req, res);
  } else {
    answer_error(res, 404, "Not Found");
  }
  return Handled::Handled;
}

void FileServer::State::answer_directory(const RequestPath& path, const ServedEntry& folder, const Request& req,
                                         Response& res) {
  if (!path.trailing_slash) {
    RequestPath with_slash = path;
    with_slash.trailing_slash = true;
    res.set_header("Location", encode_request_path(with_slash));
    answer_error(res, 301, "Moved Permanently");
    return;
  }
  for (const char* index : {"index.html", "index.htm"}) {
    RequestPath index_path = path;
    index_path.segments.emplace_back(index);
    const ServedEntry page = root->find(index_path);
    if (page.kind == EntryKind::file) {
      answer_file(page, req, res);
      return;
    }
  }
  std::optional<std::vector<ListingEntry>> entries = root->list(folder.path);
  if (!entries) {
    answer_error(res, 404, "Not Found");
    return;
  }
  res.status = 200;
  res.set_content(render_directory_listing(path, std::move(*entries)), "text/html; charset=utf-8");
}

void FileServer::State::answer_file(const ServedEntry& file, const Request& req, Response& res) {
  std::optional<ReadOnlyFile> opened = root->open(file);
  if (!opened) {
    answer_error(res, 404, "Not Found");
    return;
  }
  const std::uint64_t size = opened->size();
  const std::string type(content_type_for(file.path));
  if (!req.ranges.empty() && !is_servable_range(req.ranges, size)) {
    res.status = 416;
    res.set_header("Content-Range", "bytes */" + std::to_string(size));
    return;
  }
  if (size == 0) {
    res.status = 200;
    res.set_content(std::string(), type);
    return;
  }
  // Streamed from disk chunk by chunk; the status is left to the library: 200, or 206 for a range.
  auto stream = std::make_shared<FileStream>(std::move(*opened));
  res.set_content_provider(static_cast<std::size_t>(size), type,
                           [stream, this](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             if (stopping.load()) return false;
                             const std::span<char> chunk(stream->buffer.data(),
                                                         std::min(length, stream->buffer.size()));
                             const std::ptrdiff_t n = stream->file.read_at(offset, chunk);
                             // A file that shrank or cannot be read any more cuts the answer short.
                             if (n <= 0) return false;
                             return sink.write(chunk.data(), static_cast<std::size_t>(n));
                           });
}

FileServer::FileServer(std::filesystem::path root, std::string host, int port)
    : state_(std::make_unique<State>(std::move(root), std::move(host), port)) {
  state_->configure();
}

FileServer::~FileServer() {
  if (state_->socket_open) ::close(state_->listen_fd.exchange(-1));
}

void FileServer::listen() {
  State& s = *state_;
  if (s.listening) throw std::logic_error("FileServer::listen() was already called");
  try {
    s.root.emplace(s.root_path);
  } catch (const std::filesystem::filesystem_error& e) {
    throw std::runtime_error("cannot serve " + s.root_path.string() + ": " + e.code().message());
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(std::string("cannot serve ") + e.what());
  }
  if (const int error = s.bind_socket(); error != 0) throw std::runtime_error(listen_failure(error, s.host, s.port));
  s.listening = true;
}

int FileServer::port() const { return state_->port; }

void FileServer::serve() {
  State& s = *state_;
  if (!s.listening) throw std::logic_error("FileServer::serve() needs a successful listen() first");
  if (s.served) throw std::logic_error("FileServer::serve() was already called");
  s.served = true;
  for (;;) {
    // A stop() that came while no socket was known still ends serving.
    if (s.stopping.load()) ::shutdown(s.listen_fd.load(), SHUT_RDWR);
    // Returns when accepting fails; the library has closed the listening socket by then.
    s.http.listen_after_bind();
    s.socket_open = false;
    s.listen_fd.store(-1);
    if (s.stopping.load()) {
      s.http.log_refusals(true);
      return;
    }
    // Accepting failed without a stop() (interrupted by a signal, out of resources): listen anew
    // on the same port.
    if (const int error = s.bind_socket(); error != 0) throw std::runtime_error(listen_failure(error, s.host, s.port));
  }
}

void FileServer::stop() noexcept {
  State& s = *state_;
  if (s.stopping.exchange(true)) return;
  const int fd = s.listen_fd.load();
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

}  // namespace amberlocker
