// The fallback file server against hostile clients, over real sockets on the loopback interface.
// The server runs in a child process of its own, so that its memory can be read from /proc and a
// crash shows as a dead child instead of taking the test down.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app/server/file_server.h"
#include "tests/support/loopback.h"
#include "tests/support/temp_dir.h"

namespace amberlocker {
namespace {

using namespace std::string_literals;
using testing::TempDir;

constexpr std::string_view kHello = "hello, world\n";
constexpr int kClosedWithoutAnswer = 0;
constexpr std::uint64_t kBigFileBytes = 1ULL << 30;

#if defined(__SANITIZE_ADDRESS__)
#define AMBER_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define AMBER_TEST_UNDER_ASAN 1
#endif
#endif

#ifdef AMBER_TEST_UNDER_ASAN
// AddressSanitizer holds freed blocks in a quarantine of up to 256 MiB before reusing them; this
// empties it and gives the free memory back to the system.
extern "C" void __sanitizer_purge_allocator();
#endif

// The fallback file server in a forked child, serving a folder with one file, on a free port.
class ServerChild {
 public:
  ServerChild() {
    testing::write_file(dir_ / "hello.txt", std::string(kHello));
    testing::write_file(dir_ / "big.bin", "");
    std::filesystem::resize_file(dir_ / "big.bin", kBigFileBytes);  // a hole: no room on disk
    int report[2];
    int ask[2];
    if (::pipe2(report, O_CLOEXEC) != 0 || ::pipe2(ask, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      ::close(report[0]);
      ::close(ask[1]);
      // The request log goes to a file: thousands of lines are no use on the test's own output.
      const int log = ::open((dir_ / "requests.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (log >= 0) ::dup2(log, STDERR_FILENO);
      serve_in_child(report[1], ask[0]);
    }
    ::close(report[1]);
    ::close(ask[0]);
    ask_ = ask[1];
    report_ = report[0];
    if (::read(report_, &port_, sizeof port_) != sizeof port_)
      throw std::runtime_error("the server child did not start");
  }
  ServerChild(const ServerChild&) = delete;
  ServerChild& operator=(const ServerChild&) = delete;
  ~ServerChild() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    ::close(ask_);
    ::close(report_);
  }

  int port() const { return port_; }

  bool alive() const {
    int status = 0;
    return ::waitpid(pid_, &status, WNOHANG) == 0;
  }

  // A field of /proc/<pid>/status in KiB ("VmRSS", "VmHWM"), once the child has given freed
  // memory back where a sanitizer holds it; nullopt when it cannot be read.
  std::optional<long> memory_kib(std::string_view field) const {
    char done = 0;
    if (::write(ask_, "m", 1) != 1 || ::read(report_, &done, 1) != 1) return std::nullopt;
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind(std::string(field) + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    }
    return std::nullopt;
  }

 private:
  // The child: serves on a thread of its own and answers the parent's requests for a memory reading.
  [[noreturn]] void serve_in_child(int report, int ask) {
    try {
      FileServer server(dir_.path(), "127.0.0.1", 0);
      server.listen();
      const int port = server.port();
      std::thread serving([&server] { server.serve(); });
      if (::write(report, &port, sizeof port) != sizeof port) ::_exit(3);
      char request = 0;
      while (::read(ask, &request, 1) == 1) {
#ifdef AMBER_TEST_UNDER_ASAN
        __sanitizer_purge_allocator();
#endif
        if (::write(report, &request, 1) != 1) break;
      }
    } catch (...) {
      ::_exit(2);
    }
    ::_exit(0);
  }

  TempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
  int ask_ = -1;
  int report_ = -1;
};

using Client = testing::LoopbackConnection;

// What came back on one connection, read as an HTTP answer.
struct Outcome {
  bool closed = false;  // the server ended the connection (false: it still held it at the limit)
  std::string received;
  // The status of the answer; kClosedWithoutAnswer when there was none.
  int status() const {
    if (received.rfind("HTTP/1.", 0) != 0 || received.size() < 12) return kClosedWithoutAnswer;
    return std::stoi(received.substr(9, 3));
  }
  std::string body() const {
    const std::size_t split = received.find("\r\n\r\n");
    return split == std::string::npos ? std::string() : received.substr(split + 4);
  }
};

Outcome outcome_of(const Client& client) {
  testing::Received received = client.receive_until_closed();
  return {received.closed, std::move(received.bytes)};
}

Outcome exchange(int port, std::string_view request, std::chrono::seconds limit = std::chrono::seconds(30)) {
  Client client(port, limit);
  if (!client.connected()) return {};
  client.send(request);
  return outcome_of(client);
}

std::string good_request(int port) {
  return "GET /hello.txt HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
}

// Fixed pseudo-random bytes, the same on every run.
std::string garbage(std::size_t size) {
  std::string bytes;
  std::uint32_t x = 2463534242u;
  for (std::size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    bytes.push_back(static_cast<char>(x));
  }
  return bytes;
}

std::string many_headers(std::size_t count) {
  std::string request = "GET /hello.txt HTTP/1.1\r\n";
  for (std::size_t i = 0; i < count; ++i) request += "X-" + std::to_string(i) + ": x\r\n";
  return request + "\r\n";
}

struct Hostile {
  const char* label;
  std::string request;
  std::set<int> outcomes;  // the statuses it may get; kClosedWithoutAnswer: a close without answer
};

// Everything here must end in an error answer or a closed connection. The server stops reading a
// request after 64 KiB, so an answer to a longer one may be lost to the reset of the connection.
const std::vector<Hostile>& hostile_requests() {
  static const std::vector<Hostile> table = {
      {"garbage_bytes", garbage(4096) + "\r\n\r\n", {400}},
      {"tls_hello_on_plain_http", "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03"s + garbage(64) + "\r\n\r\n", {400}},
      {"only_line_ends", "\r\n\r\n", {400}},
      {"unknown_method", "BREW /hello.txt HTTP/1.1\r\n\r\n", {400}},
      {"method_in_lower_case", "get /hello.txt HTTP/1.1\r\n\r\n", {400}},
      {"unknown_version", "GET /hello.txt HTTP/7.0\r\n\r\n", {400}},
      {"no_version", "GET /hello.txt\r\n\r\n", {400}},
      {"request_line_of_1_mib", "GET /" + std::string(1 << 20, 'a') + " HTTP/1.1\r\n\r\n", {414, kClosedWithoutAnswer}},
      {"header_line_of_1_mib",
       "GET /hello.txt HTTP/1.1\r\nX-Big: " + std::string(1 << 20, 'b') + "\r\n\r\n",
       {400, kClosedWithoutAnswer}},
      {"a_thousand_headers", many_headers(1000), {431}},
      {"ten_thousand_headers", many_headers(10000), {400, kClosedWithoutAnswer}},
      {"raw_nul_in_path", "GET /hello.txt\0/../../etc/passwd HTTP/1.1\r\n\r\n"s, {400}},
      {"nul_escape_in_path", "GET /hello.txt%00.html HTTP/1.1\r\n\r\n", {400}},
      {"nul_in_header", "GET /hello.txt HTTP/1.1\r\nHost: 127.0.0.1\0evil\r\n\r\n"s, {403}},
      {"parent_folder_path", "GET /../../../etc/passwd HTTP/1.1\r\n\r\n", {400}},
  };
  return table;
}

class HostileServerTest : public ::testing::Test {
 protected:
  // The good request is answered in full.
  void expect_good_answer(const char* after) const {
    const Outcome answer = exchange(server_.port(), good_request(server_.port()));
    EXPECT_EQ(answer.status(), 200) << "after " << after;
    EXPECT_EQ(answer.body(), kHello) << "after " << after;
  }

  ServerChild server_;
};

TEST_F(HostileServerTest, EachMalformedRequestGetsAnErrorOrAClosedConnectionAndTheNextIsAnswered) {
  for (const Hostile& c : hostile_requests()) {
    const Outcome outcome = exchange(server_.port(), c.request);
    EXPECT_TRUE(outcome.closed) << c.label << ": the server still holds the connection";
    EXPECT_TRUE(c.outcomes.count(outcome.status()) == 1)
        << c.label << ": answered " << outcome.status() << " (" << outcome.received.substr(0, 60) << ")";
    if (outcome.status() != kClosedWithoutAnswer) {
      const std::string head = outcome.received.substr(0, outcome.received.find("\r\n\r\n") + 2);
      EXPECT_NE(head.find("\r\nX-Content-Type-Options: nosniff\r\n"), std::string::npos)
          << c.label << ": " << outcome.received.substr(0, 200);
    }
    expect_good_answer(c.label);
  }
  EXPECT_TRUE(server_.alive());
}

TEST_F(HostileServerTest, AHundredHeadersAreStillAnsweredAndOneMoreIsRefused) {
  const std::string value(500, 'v');  // a hundred of them stay well below the 64 KiB read
  const auto with_headers = [&](std::size_t count) {
    std::string request = "GET /hello.txt HTTP/1.1\r\n";
    for (std::size_t i = 0; i < count; ++i) request += "X-" + std::to_string(i) + ": " + value + "\r\n";
    return exchange(server_.port(), request + "\r\n");
  };
  const Outcome hundred = with_headers(100);
  EXPECT_EQ(hundred.status(), 200);
  EXPECT_EQ(hundred.body(), kHello);
  EXPECT_EQ(with_headers(101).status(), 431);
}

TEST_F(HostileServerTest, ARequestThatNeverFinishesIsDroppedAndTheNextIsAnswered) {
  Client stalled(server_.port());
  ASSERT_TRUE(stalled.connected());
  stalled.send("GET /hello.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Half: ");  // and then nothing more
  const Outcome outcome = outcome_of(stalled);
  EXPECT_TRUE(outcome.closed) << "the server still holds a connection that sends nothing";
  EXPECT_TRUE(outcome.status() == 400 || outcome.status() == kClosedWithoutAnswer) << outcome.received;
  expect_good_answer("a request that never finished");
}

// How long the second client of the slow-client tests waits for its answer: far beyond the
// server's limits, so that a loaded machine does not fail the test, and far short of forever.
constexpr std::chrono::seconds kPatientWait{120};

// Whether the server has ended `client`'s connection within `timeout_ms`; what it sent before that
// is read and dropped.
bool ended_by_server(const Client& client, int timeout_ms) {
  pollfd entry{client.fd(), POLLIN, 0};
  if (::poll(&entry, 1, timeout_ms) <= 0) return false;
  char buffer[4096];
  const ssize_t n = ::recv(client.fd(), buffer, sizeof buffer, MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

// A client that sends its request one byte a second (so that each read of the server waits far
// less than its limit for the next byte) must not hold the server: the request's head as a whole
// has a deadline.
TEST_F(HostileServerTest, AClientThatTricklesItsRequestIsCutOffAndTheNextIsAnswered) {
  Client trickler(server_.port());
  ASSERT_TRUE(trickler.connected());
  trickler.send("GET /hello.txt HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server_.port()) + "\r\nX-Slow: ");
  std::atomic<bool> next_done{false};
  bool cut_off = false;
  std::thread trickling([&] {
    while (!next_done && !cut_off) {
      cut_off = ended_by_server(trickler, 1000);
      if (!cut_off) trickler.send("x");
    }
    // The server ends the trickling connection before it turns to the next one; what it sent
    // then may still be on its way.
    for (int i = 0; i < 10 && !cut_off; ++i) cut_off = ended_by_server(trickler, 1000);
  });
  const Outcome next = exchange(server_.port(), good_request(server_.port()), kPatientWait);
  next_done = true;
  trickling.join();
  EXPECT_EQ(next.status(), 200) << "the next client got no answer while the trickling one was served";
  EXPECT_EQ(next.body(), kHello);
  EXPECT_TRUE(cut_off) << "the server never ended the trickling connection";
}

// Clients that take their answer a little at a time, far too slowly to take a large file soon,
// must not hold the server: one that takes 64 KiB every half second (so that no write of the
// server waits long for it), and one that takes 256 KiB every half second (half the rate that the
// server asks of an answer).
TEST_F(HostileServerTest, AReaderThatTakesItsAnswerSlowlyIsCutOffAndTheNextIsAnswered) {
  for (const std::size_t step : {std::size_t{64} << 10, std::size_t{256} << 10}) {
    Client reader(server_.port(), kPatientWait);
    ASSERT_TRUE(reader.connected());
    reader.send("GET /big.bin HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server_.port()) + "\r\n\r\n");
    std::atomic<bool> started{false};
    std::atomic<bool> next_done{false};
    std::atomic<bool> finished{false};
    bool ended = false;  // the connection ended (at the end of the answer, or cut off)
    std::uint64_t received = 0;
    std::thread reading([&] {
      std::vector<char> buffer(step);
      for (std::size_t in_step = 0;;) {
        const ssize_t n = ::recv(reader.fd(), buffer.data(), step - in_step, 0);
        if (n <= 0) {
          ended = n == 0 || errno == ECONNRESET;
          break;
        }
        received += static_cast<std::uint64_t>(n);
        started = true;
        in_step += static_cast<std::size_t>(n);
        if (in_step < step) continue;
        in_step = 0;
        // Once the next client is done, the rest is taken as fast as it comes.
        if (!next_done) std::this_thread::sleep_for(std::chrono::milliseconds(500));
      }
      finished = true;
    });
    while (!started && !finished) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const Outcome next = exchange(server_.port(), good_request(server_.port()), kPatientWait);
    next_done = true;
    reading.join();
    EXPECT_EQ(next.status(), 200) << (step >> 10) << " KiB: the next client got no answer while the slow reader was";
    EXPECT_EQ(next.body(), kHello) << (step >> 10) << " KiB";
    EXPECT_TRUE(ended) << (step >> 10) << " KiB";
    EXPECT_LT(received, kBigFileBytes) << (step >> 10) << " KiB: the slow reader was sent the whole answer";
  }
}

// A request line without end: the server must stop reading it long before it fills its memory.
TEST_F(HostileServerTest, AnEndlessRequestLineIsCutOffWithoutFillingMemory) {
  const std::optional<long> peak_before = server_.memory_kib("VmHWM");
  ASSERT_TRUE(peak_before.has_value());
  constexpr std::size_t kOffered = 256u << 20;  // stops the client if the server never does
  const std::string chunk(1 << 20, 'a');
  Client client(server_.port());
  ASSERT_TRUE(client.connected());
  std::size_t sent = client.send("GET /");
  while (sent < kOffered) {
    const std::size_t n = client.send(chunk);
    sent += n;
    if (n < chunk.size()) break;
  }
  const Outcome outcome = outcome_of(client);
  EXPECT_LT(sent, kOffered) << "the server read 256 MiB of one request line";
  EXPECT_TRUE(outcome.closed);
  EXPECT_TRUE(outcome.status() == 414 || outcome.status() == kClosedWithoutAnswer) << outcome.status();
  const std::optional<long> peak_after = server_.memory_kib("VmHWM");
  ASSERT_TRUE(peak_after.has_value());
  EXPECT_LT(*peak_after - *peak_before, 32 * 1024)
      << "peak resident memory grew by " << *peak_after - *peak_before << " KiB";
  expect_good_answer("an endless request line");
}

// Freed memory can stay with the allocator; what must not happen is growth with the number of
// requests. AddressSanitizer's own bookkeeping grows too, even with its quarantine emptied, and
// levels off at some 45 MiB (the same after 10000 requests as after 30000).
#ifdef AMBER_TEST_UNDER_ASAN
constexpr long kAllowedGrowthKib = 64 * 1024;
#else
constexpr long kAllowedGrowthKib = 8 * 1024;
#endif

TEST_F(HostileServerTest, MemoryStaysFlatAcrossTenThousandMalformedRequests) {
  const std::vector<Hostile>& table = hostile_requests();
  for (const Hostile& c : table) exchange(server_.port(), c.request);  // the allocator's first growth
  const std::optional<long> before = server_.memory_kib("VmRSS");
  ASSERT_TRUE(before.has_value());
  unsigned closed = 0;
  for (unsigned i = 0; i < 10000; ++i) closed += exchange(server_.port(), table[i % table.size()].request).closed;
  const std::optional<long> after = server_.memory_kib("VmRSS");
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(closed, 10000u);
  EXPECT_LE(*after - *before, kAllowedGrowthKib) << "VmRSS " << *before << " KiB before, " << *after << " KiB after";
  std::printf("server VmRSS: %ld KiB before, %ld KiB after 10000 malformed requests\n", *before, *after);
  expect_good_answer("10000 malformed requests");
}

}  // namespace
}  // namespace amberlocker
