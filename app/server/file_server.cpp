#include "app/server/file_server.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/server/answer_head.h"
#include "app/server/byte_range.h"
#include "app/server/connection_stream.h"
#include "app/server/content_type.h"
#include "app/server/directory_listing.h"
#include "app/server/host_header.h"
#include "app/server/request_head.h"
#include "app/server/request_log.h"
#include "app/server/request_path.h"
#include "app/server/served_root.h"
#include "app/server/tcp_listener.h"
#include "vault/path_text.h"
#include "vault/standard_stream.h"

namespace amberlocker {
namespace {

// A file is read and sent in pieces of this size.
constexpr std::size_t kChunkSize = 64 * 1024;
// While no connection comes, the refusals of a burst that has ended are summed up this often.
constexpr std::chrono::seconds kIdleInterval{1};

// The server answers one connection at a time, so each limit below is also the longest that one
// client of its own user can make the next one wait at that step (others are refused at once).
constexpr ConnectionLimits kLimits{
    // The most that is read from one connection: its request line and headers.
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

static_assert(std::atomic<bool>::is_always_lock_free, "stop() must stay async-signal-safe");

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
void send_refusal(TcpConnection& connection) {
  if (connection.send(kRefusedAnswer) != static_cast<std::ptrdiff_t>(kRefusedAnswer.size())) {
    // Cut short (the client went away): the system drops the rest instead of trying to deliver it.
    connection.reset_on_close();
  }
}

// The request log: one line on standard error, as it is on every system (no text mode).
void write_log_line(std::string line) {
  line += '\n';
  (void)write_standard_stream(StandardStream::error, line);
}

std::string listen_failure(const ListenFailure& failure, const std::string& host, int port) {
  switch (failure.kind) {
    case ListenFailure::Kind::in_use:
      return "port " + std::to_string(port) + " is in use";
    case ListenFailure::Kind::no_permission:
      return "no permission to listen on port " + std::to_string(port);
    case ListenFailure::Kind::not_available:
      return "address " + host + " is not available";
    case ListenFailure::Kind::other:
      break;
  }
  std::string text = "cannot listen on " + host + ":" + std::to_string(port);
  if (!failure.system_text.empty()) text += ": " + failure.system_text;
  return text;
}

// One answer on its way: its head, and its body from memory or from a file.
struct Answer {
  AnswerHead head;
  std::string body;                  // when no file is sent
  std::optional<ReadOnlyFile> file;  // sent from `first` on, head.content_length bytes
  std::uint64_t first = 0;
};

// An error answer: a short text that names the status.
Answer error_answer(int status) {
  Answer answer;
  answer.head.status = status;
  answer.body = std::to_string(status) + " " + std::string(reason_phrase(status)) + "\n";
  answer.head.content_type = "text/plain; charset=utf-8";
  answer.head.content_length = answer.body.size();
  return answer;
}

// The answer to a head that cannot be read: the status alone, no body.
Answer refusal_answer(int status) {
  Answer answer;
  answer.head.status = status;
  return answer;
}

}  // namespace

struct FileServer::State {
  State(std::filesystem::path root_folder, std::string listen_host, int listen_port,
        std::unique_ptr<PeerOwners> peer_owners)
      : root_path(std::move(root_folder)),
        host(std::move(listen_host)),
        port(listen_port),
        owners(std::move(peer_owners)),
        own_account(owners->own_account()),
        refusals(write_log_line, own_account) {}

  std::filesystem::path root_path;
  std::string host;
  int port;
  std::unique_ptr<PeerOwners> owners;
  const std::string own_account;
  RefusalLog refusals;
  std::optional<ServedRoot> root;
  TcpListener listener;
  std::atomic<bool> stopping{false};
  bool listening = false;  // listen() has succeeded
  bool served = false;     // serve() has been entered

  void bind_socket();
  void serve_connection(TcpConnection& connection);
  Answer answer_to(const RequestHead& request);
  Answer answer_directory(const RequestPath& path, const ServedEntry& folder, const RequestHead& request);
  Answer answer_file(const ServedEntry& file, const RequestHead& request);
  void send(ConnectionStream& stream, Answer& answer, bool with_body);
};

// Binds and listens on `port` (port 0 picks one, which is stored); throws std::runtime_error when
// it cannot.
void FileServer::State::bind_socket() {
  if (const std::optional<ListenFailure> failure = listener.open(host, port)) {
    throw std::runtime_error(listen_failure(*failure, host, port));
  }
  port = listener.port();
}

void FileServer::State::serve_connection(TcpConnection& connection) {
  const auto now = RefusalLog::Clock::now();
  refusals.tick(now);
  // Before anything of the request is read: a connection that is not served is answered 403 and
  // closed at once, so that it holds the server for no longer than that takes.
  const PeerOwner owner = owners->owner_of_peer(connection.local_end(), connection.peer_end());
  if (!owner.account || *owner.account != own_account) {
    send_refusal(connection);
    refusals.refused(address_text(connection.peer_end()), owner.account.value_or(std::string()), owner.unknown_because,
                     now);
    return;
  }
  ConnectionStream stream(connection, kLimits);
  const HeadBytes head = stream.read_head();
  if (head.bytes.empty()) return;  // nothing came: nothing to answer
  const RequestHead request = parse_request_head(head.bytes, head.complete);
  Answer answer;
  try {
    answer = answer_to(request);
  } catch (const std::exception&) {
    answer = error_answer(500);
  }
  send(stream, answer, request.method != "HEAD");
  // One line per answer. The peer is the connection's, known also when the request was malformed;
  // the bytes are those of the body that were handed to the system, fewer than its length when the
  // answer was cut short.
  write_log_line(format_request_log_line(stream.peer_address(), request.method, request.target, request.version,
                                         answer.head.status, std::to_string(stream.body_bytes_sent())));
  // The client learns at once that an answer is incomplete, and the system drops what it still
  // holds of it instead of trying to deliver it.
  if (stream.cut_short()) connection.reset_on_close();
}

Answer FileServer::State::answer_to(const RequestHead& request) {
  if (request.refusal == 431) return error_answer(431);
  if (request.refusal != 0) return refusal_answer(request.refusal);
  const std::size_t hosts = request.count("Host");
  if (hosts > 1) return error_answer(400);
  if (hosts == 1 && !is_local_host_header(*request.value("Host"), host, port)) return error_answer(403);
  if (request.method != "GET" && request.method != "HEAD") {
    Answer answer = error_answer(405);
    answer.head.allow = "GET, HEAD";
    return answer;
  }
  const std::optional<RequestPath> path = parse_request_path(request.target);
  if (!path) return error_answer(400);
  const ServedEntry entry = root->find(*path);
  if (entry.kind == EntryKind::directory) return answer_directory(*path, entry, request);
  if (entry.kind == EntryKind::file && !path->trailing_slash) return answer_file(entry, request);
  return error_answer(404);
}

Answer FileServer::State::answer_directory(const RequestPath& path, const ServedEntry& folder,
                                           const RequestHead& request) {
  if (!path.trailing_slash) {
    RequestPath with_slash = path;
    with_slash.trailing_slash = true;
    Answer answer = error_answer(301);
    answer.head.location = encode_request_path(with_slash);
    return answer;
  }
  for (const char* index : {"index.html", "index.htm"}) {
    RequestPath index_path = path;
    index_path.segments.emplace_back(index);
    const ServedEntry page = root->find(index_path);
    if (page.kind == EntryKind::file) return answer_file(page, request);
  }
  std::optional<std::vector<ListingEntry>> entries = root->list(folder.path);
  if (!entries) return error_answer(404);
  Answer answer;
  answer.body = render_directory_listing(path, std::move(*entries));
  answer.head.content_type = "text/html; charset=utf-8";
  answer.head.content_length = answer.body.size();
  return answer;
}

Answer FileServer::State::answer_file(const ServedEntry& file, const RequestHead& request) {
  std::optional<ReadOnlyFile> opened = root->open(file);
  if (!opened) return error_answer(404);
  const std::uint64_t size = opened->size();
  Answer answer;
  answer.head.content_type = content_type_for(file.path);
  RangeAnswer range{RangeAnswer::Kind::whole, 0, size};
  if (const std::optional<std::string_view> asked = request.value("Range")) range = answer_range(*asked, size);
  switch (range.kind) {
    case RangeAnswer::Kind::unsatisfiable:
      answer = refusal_answer(416);
      answer.head.content_range = "bytes */" + std::to_string(size);
      return answer;
    case RangeAnswer::Kind::part:
      answer.head.status = 206;
      answer.head.content_range = "bytes " + std::to_string(range.first) + "-" +
                                  std::to_string(range.first + range.length - 1) + "/" + std::to_string(size);
      break;
    case RangeAnswer::Kind::whole:
      range = {RangeAnswer::Kind::whole, 0, size};
      break;
  }
  answer.head.accept_ranges = true;
  answer.head.content_length = range.length;
  answer.first = range.first;
  answer.file = std::move(opened);
  return answer;
}

// Sends the head and, `with_body`, the body: the head together with the body when it is in memory,
// or with the file's first piece, then the rest of the file piece by piece. A file that shrank or
// cannot be read any more, and a stop(), cut the answer short.
void FileServer::State::send(ConnectionStream& stream, Answer& answer, bool with_body) {
  std::string out = format_answer_head(answer.head);
  std::size_t head_size = out.size();  // of `out`: the head, in the first piece only
  if (!with_body || !answer.file) {
    if (with_body) out += answer.body;
    stream.write(out, head_size);
    return;
  }
  std::uint64_t offset = answer.first;
  const std::uint64_t end = answer.first + answer.head.content_length;
  for (;;) {
    const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkSize, end - offset));
    out.resize(head_size + piece);
    for (std::size_t filled = 0; filled < piece;) {
      const std::ptrdiff_t n =
          answer.file->read_at(offset + filled, std::span(out.data() + head_size + filled, piece - filled));
      if (n <= 0 || stopping.load()) {
        stream.write(std::string_view(out).substr(0, head_size + filled), head_size);
        stream.cut_off();
        return;
      }
      filled += static_cast<std::size_t>(n);
    }
    if (!stream.write(out, head_size)) return;
    offset += piece;
    if (offset == end) return;
    head_size = 0;
  }
}

FileServer::FileServer(std::filesystem::path root, std::string host, int port, std::unique_ptr<PeerOwners> owners)
    : state_(std::make_unique<State>(std::move(root), std::move(host), port, std::move(owners))) {}

FileServer::~FileServer() = default;

void FileServer::listen() {
  State& s = *state_;
  if (s.listening) throw std::logic_error("FileServer::listen() was already called");
  try {
    s.root.emplace(s.root_path);
  } catch (const std::filesystem::filesystem_error& e) {
    throw std::runtime_error("cannot serve " + path_text(s.root_path) + ": " + e.code().message());
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(std::string("cannot serve ") + e.what());
  }
  s.bind_socket();
  s.listening = true;
}

int FileServer::port() const { return state_->port; }

void FileServer::serve() {
  State& s = *state_;
  if (!s.listening) throw std::logic_error("FileServer::serve() needs a successful listen() first");
  if (s.served) throw std::logic_error("FileServer::serve() was already called");
  s.served = true;
  while (!s.stopping.load()) {
    const TcpListener::Event event = s.listener.wait(kIdleInterval);
    if (s.stopping.load()) break;
    if (event == TcpListener::Event::idle) {
      s.refusals.tick(RefusalLog::Clock::now());
      continue;
    }
    TcpListener::Accepted accepted = TcpListener::Accepted::failed;
    if (event == TcpListener::Event::connection) {
      if (std::optional<TcpConnection> connection = s.listener.accept(accepted)) {
        s.serve_connection(*connection);
        continue;
      }
      if (accepted == TcpListener::Accepted::none) continue;
    }
    // The listening socket failed without a stop(): listen anew on the same port.
    s.listener.close();
    s.bind_socket();
  }
  s.listener.close();
  s.refusals.flush(RefusalLog::Clock::now());
}

void FileServer::stop() noexcept {
  State& s = *state_;
  if (s.stopping.exchange(true)) return;
  s.listener.interrupt();
}

}  // namespace amberlocker
