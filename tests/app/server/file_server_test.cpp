// The fallback file server, tested over real sockets on the loopback interface with real files.
#include "app/server/file_server.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app/server/request_log.h"
#include "tests/support/loopback.h"
#include "tests/support/other_user.h"
#include "tests/support/temp_dir.h"

namespace amberlocker {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testing::TempDir;
using testing::write_file;

// Requests are written as raw text and answers are read until the server closes, so the tests can
// check exact bytes, stray second answers and refused connections; only the large download uses an
// HTTP client. request() builds the text, roundtrip() exchanges it and answer_of() splits the
// reply. ServedTree puts this secret beside the served root, with links leading to it, and
// FileServerTest serves that tree on a second thread. Tests that read the server's log capture
// standard error first and call stop_serving() before looking, because joining the thread is what
// completes the log.
constexpr std::string_view kSecret = "amber-secret-5f1c9e";
constexpr std::string_view kHello = "hello, world\n";

using Connection = testing::LoopbackConnection;

// A reply taken apart. The status stays 0 when there was no connection or the text does not start
// like an HTTP/1 answer.
struct Answer {
  int status = 0;
  std::string head;  // status line and headers
  std::string body;
  // The untouched bytes, so that a search for the secret covers the headers as well.
  std::string raw;

  // Returns the value of the first field called `name`, whatever its case, or "" when there is
  // none. For "Allow" and the line "Allow: GET, HEAD" the colon stands at 5, the length of the
  // name, and the result is "GET, HEAD".
  std::string header(std::string_view name) const {
    std::size_t line = head.find("\r\n");
    while (line != std::string::npos && line + 2 < head.size()) {
      const std::size_t start = line + 2;
      // The last header has no line end after it, because the split removed it. `end` is then
      // npos, substr takes the rest of the text, and the loop stops after this field.
      const std::size_t end = head.find("\r\n", start);
      const std::string field = head.substr(start, end - start);
      const std::size_t colon = field.find(':');
      // Comparing the colon's position first means that a name which is only the beginning of a
      // longer one cannot match.
      if (colon == name.size() && ::strncasecmp(field.data(), name.data(), name.size()) == 0) {
        return field.substr(field.find_first_not_of(' ', colon + 1));
      }
      line = end;
    }
    return "";
  }
};

Answer answer_of(std::string raw) {
  Answer answer;
  answer.raw = std::move(raw);
  const std::size_t split = answer.raw.find("\r\n\r\n");
  answer.head = answer.raw.substr(0, split);
  // The 4 skips the blank-line separator. Without a separator everything counts as head and the
  // body stays empty.
  if (split != std::string::npos) answer.body = answer.raw.substr(split + 4);
  // In "HTTP/1.1 200 OK" the status takes up positions 9 to 11, after nine characters of version
  // and space.
  if (answer.raw.rfind("HTTP/1.", 0) == 0 && answer.raw.size() > 12) answer.status = std::stoi(answer.raw.substr(9, 3));
  return answer;
}

// Relies on the server closing the connection after its answer, since that is what ends the read.
Answer roundtrip(int port, std::string_view request) {
  Connection connection(port);
  if (!connection.connected()) return {};
  connection.send(request);
  return answer_of(connection.receive_until_closed().bytes);
}

// The answer to `request` sent from another account of this machine; nothing when the child that
// sends it could not become that account.
std::optional<Answer> roundtrip_as(uid_t uid, int port, std::string_view request) {
  // The child hands back only the raw text; it is parsed in this process.
  testing::AsUser child(uid, [&] { return roundtrip(port, request).raw; });
  std::optional<std::string> raw = child.result();
  // Nothing at all differs from an empty text, which would mean that the child did connect as the
  // other user but got no answer.
  if (!raw) return std::nullopt;
  return answer_of(std::move(*raw));
}

// The Host line always names this server, since others are refused. `extra` holds whole header
// lines, each with its own line end. `target` is sent exactly as given, neither cleaned up nor
// encoded.
std::string request(std::string_view method, std::string_view target, int port, std::string_view extra = "") {
  std::string text(method);
  text += ' ';
  text += target;
  text += " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
  text += extra;
  text += "\r\n";
  return text;
}

// ---- a deterministic byte pattern that changes with the offset, for the large file ----

std::uint64_t mix(std::uint64_t x) {
  // Unsigned arithmetic wraps around by definition, so the same input gives the same value on
  // every run and the reader can recompute what the writer wrote.
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

// Eight neighbouring bytes come from one mixed number, lowest byte first. Offset 19 uses mix(2)
// shifted right by 24 bits. Because the number changes with the offset, a block that was lost,
// repeated or moved shows up as a mismatch, which a constant fill would hide.
char pattern_byte(std::uint64_t offset) { return static_cast<char>(mix(offset / 8) >> (8 * (offset % 8))); }

void write_pattern_file(const fs::path& path, std::uint64_t size) {
  std::ofstream out(path, std::ios::binary);
  std::vector<char> block(1 << 20);
  for (std::uint64_t offset = 0; offset < size;) {
    // The last block may be shorter: for 40 MiB and 12,345 bytes there are 40 full blocks and then
    // one of 12,345.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - offset));
    for (std::size_t i = 0; i < n; ++i) block[i] = pattern_byte(offset + i);
    out.write(block.data(), static_cast<std::streamsize>(n));
    offset += n;
  }
}

// A file of `size` bytes that takes no room on disk (a hole).
void make_sparse_file(const fs::path& path, std::uint64_t size) {
  // resize_file works only on a file that exists, so an empty one is created first.
  write_file(path, "");
  fs::resize_file(path, size);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // The line end after the last line adds no empty entry, so the size of the result is the number
  // of lines logged.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// What the log's lines say of refused connections: a line of its own counts one, a sum the number
// it gives; `whose` are the accounts or reasons they name, `lines` how many lines they took.
struct Refusals {
  std::size_t count = 0;
  std::size_t lines = 0;
  std::set<std::string> whose;
  std::vector<std::string> others;  // the lines that are not about refusals
};

Refusals refusals_in(const std::vector<std::string>& lines) {
  constexpr std::string_view kOne = " \"- - -\" 403 0 refused: ";
  constexpr std::string_view kSum = "- \"- - -\" 403 0 refused ";
  Refusals refusals;
  for (const std::string& line : lines) {
    if (line.rfind(kSum, 0) == 0) {
      ++refusals.lines;
      std::size_t at = kSum.size();
      refusals.count += std::stoul(line.substr(at));
      const std::size_t end = line.find(';');
      at = line.find(": ", at) + 2;
      while (at < end) {  // "<n> of uid 65534, <n> whose owner is not known (...)"
        const std::size_t next = std::min(line.find(", ", at), end);
        const std::string group = line.substr(at, next - at);
        refusals.whose.insert(group.substr(group.find(' ') + 1));
        at = next + 2;
      }
    } else if (const std::size_t one = line.find(kOne); one != std::string::npos) {
      ++refusals.lines;
      ++refusals.count;
      const std::string note = line.substr(one + kOne.size());
      if (note.rfind("connection of ", 0) == 0) {
        refusals.whose.insert(note.substr(std::string_view("connection ").size(),
                                          note.find(',') - std::string_view("connection ").size()));
      } else {
        refusals.whose.insert("whose owner is not known" + note.substr(note.find(" (")));
      }
    } else {
      refusals.others.push_back(line);
    }
  }
  return refusals;
}

// ---- the folder tree that every server test serves ----

class ServedTree {
 public:
  ServedTree() {
    fs::create_directories(outside());
    // Any answer that contains this text proves that the server left its root.
    write_file(outside() / "secret.txt", std::string(kSecret));
    const fs::path r = root();
    fs::create_directories(r / "sub");
    fs::create_directories(r / "plain");
    fs::create_directories(r / "trap");
    write_file(r / "hello.txt", std::string(kHello));
    write_file(r / "page.html", "<p>page</p>");
    write_file(r / "data.json", "{}");
    // The upper-case extension checks that the content type is looked up without regard to case.
    write_file(r / "icon.PNG", "png");
    write_file(r / "blob.xyz", "xyz");
    write_file(r / "noext", "raw");
    write_file(r / "empty.txt", "");
    write_file(r / kOddName, "odd");
    write_file(r / "sub" / "index.html", "<p>sub index</p>");
    write_file(r / "sub" / "inner.txt", "inner");
    write_file(r / "plain" / "only.txt", "only");
    // Relative targets are resolved from the folder that holds the link. This one and the next two
    // stay inside the root and must be followed.
    fs::create_symlink("hello.txt", r / "link_in");
    fs::create_symlink(r / "hello.txt", r / "abs_link_in");
    fs::create_symlink("sub", r / "link_dir_in");
    // From here on the links lead outside: one to a file, one to a folder and one that poses as an
    // index page.
    fs::create_symlink("../outside/secret.txt", r / "link_out");
    fs::create_symlink(outside(), r / "link_dir_out");
    fs::create_symlink("../../outside/secret.txt", r / "trap" / "index.html");
    // Opening a FIFO for reading normally waits for a writer, so a server that simply opened every
    // name would hang on this one.
    if (::mkfifo((r / "fifo").c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  }

  fs::path root() const { return dir_.path() / "root"; }
  fs::path outside() const { return dir_.path() / "outside"; }

  // Contains characters that must be escaped in HTML as well as characters that must be
  // percent-encoded in a link.
  static constexpr const char* kOddName = "<b>&\"x'#?.txt";

 private:
  TempDir dir_;
};

// A server on an ephemeral port, serving on its own thread for the length of the test.
class FileServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Port 0 lets the system choose a free port, so tests running side by side do not collide.
    server_ = std::make_unique<FileServer>(tree_.root(), "127.0.0.1", 0);
    // Must come before port() is asked and before the thread starts: once the socket listens, a
    // client can connect even if serve() has not begun yet.
    server_->listen();
    port_ = server_->port();
    thread_ = std::thread([this] { server_->serve(); });
  }
  void TearDown() override { stop_serving(); }

  // Runs twice in the tests that read the log, once by hand and once from TearDown; joinable()
  // keeps the second call from joining a finished thread.
  void stop_serving() {
    server_->stop();
    if (thread_.joinable()) thread_.join();
  }

  Answer get(std::string_view target, std::string_view extra = "") const {
    return roundtrip(port_, request("GET", target, port_, extra));
  }

  // Declared before the server, so the files are removed only after the server has been destroyed.
  ServedTree tree_;
  std::unique_ptr<FileServer> server_;
  int port_ = 0;
  std::thread thread_;
};

TEST_F(FileServerTest, ListsTheRootWithEscapedNamesEncodedLinksAndOnlyWhatLeadsInside) {
  const Answer answer = get("/");
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(answer.header("Content-Type"), "text/html; charset=utf-8");
  const std::string& page = answer.body;
  EXPECT_THAT(page, HasSubstr("<a href=\"hello.txt\">hello.txt</a>"));
  EXPECT_THAT(page, HasSubstr("<a href=\"sub/\">sub/</a>"));
  EXPECT_THAT(page, HasSubstr("<a href=\"link_dir_in/\">link_dir_in/</a>"));
  EXPECT_THAT(page, HasSubstr("<a href=\"link_in\">link_in</a>"));
  // The same name is written in two ways: "<" becomes %3C in the link and &lt; in the visible
  // text. Mixing them up would break either the link or the page.
  EXPECT_THAT(page, HasSubstr("<a href=\"%3Cb%3E%26%22x%27%23%3F.txt\">&lt;b&gt;&amp;&quot;x&#39;#?.txt</a>"));
  EXPECT_THAT(page, Not(HasSubstr("<b>")));
  // Entries that lead outside or are neither file nor folder are left out altogether, so a listing
  // does not offer links that would answer 404.
  EXPECT_THAT(page, Not(HasSubstr("link_out")));
  EXPECT_THAT(page, Not(HasSubstr("link_dir_out")));
  EXPECT_THAT(page, Not(HasSubstr("fifo")));
  // The root has no parent to offer; a folder below it does, as the listing of /plain/ shows in
  // the next test.
  EXPECT_THAT(page, Not(HasSubstr("href=\"../\"")));
  // Names are listed in sorted order.
  EXPECT_LT(page.find("abs_link_in"), page.find("blob.xyz"));
  EXPECT_LT(page.find("blob.xyz"), page.find("hello.txt"));
  EXPECT_LT(page.find("hello.txt"), page.find("sub/"));

  // The link of the odd name leads back to that very file.
  const Answer odd = get("/%3Cb%3E%26%22x%27%23%3F.txt");
  EXPECT_EQ(odd.status, 200);
  EXPECT_EQ(odd.body, "odd");
}

TEST_F(FileServerTest, AnswersFoldersWithTheirIndexOrAListingAndRedirectsToTheSlashForm) {
  const Answer index = get("/sub/");
  EXPECT_EQ(index.status, 200);
  EXPECT_EQ(index.body, "<p>sub index</p>");
  EXPECT_EQ(index.header("Content-Type"), "text/html; charset=utf-8");

  const Answer listing = get("/plain/");
  EXPECT_EQ(listing.status, 200);
  EXPECT_THAT(listing.body, HasSubstr("<a href=\"only.txt\">only.txt</a>"));
  EXPECT_THAT(listing.body, HasSubstr("<a href=\"../\">../</a>"));

  // The query is dropped from the redirect, so "/plain?x=1" leads to "/plain/".
  const Answer redirect = get("/plain?x=1");
  EXPECT_EQ(redirect.status, 301);
  EXPECT_EQ(redirect.header("Location"), "/plain/");
  // A Location that starts with two slashes would be read by a browser as the name of another
  // host, so the doubled slash has to shrink to one.
  EXPECT_EQ(get("//link_dir_in").header("Location"), "/link_dir_in/");
}

TEST_F(FileServerTest, AnswersFilesWithContentTypeAndLengthAndHeadWithoutBody) {
  struct Case {
    std::string target, type, body;
  };
  const std::vector<Case> cases = {
      {"/hello.txt", "text/plain; charset=utf-8", std::string(kHello)},
      {"/page.html", "text/html; charset=utf-8", "<p>page</p>"},
      {"/data.json", "application/json", "{}"},
      {"/icon.PNG", "image/png", "png"},
      {"/blob.xyz", "application/octet-stream", "xyz"},
      {"/noext", "application/octet-stream", "raw"},
      {"/empty.txt", "text/plain; charset=utf-8", ""},
      {"/link_in", "text/plain; charset=utf-8", std::string(kHello)},
      {"/abs_link_in", "text/plain; charset=utf-8", std::string(kHello)},
      {"/link_dir_in/inner.txt", "text/plain; charset=utf-8", "inner"},
  };
  for (const Case& c : cases) {
    const Answer answer = get(c.target);
    EXPECT_EQ(answer.status, 200) << c.target;
    EXPECT_EQ(answer.header("Content-Type"), c.type) << c.target;
    // The empty file must say "0" rather than leave the header out: header() gives "" for a
    // missing field, and that would fail here.
    EXPECT_EQ(answer.header("Content-Length"), std::to_string(c.body.size())) << c.target;
    EXPECT_EQ(answer.body, c.body) << c.target;
  }

  const Answer head = roundtrip(port_, request("HEAD", "/hello.txt", port_));
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("Content-Length"), std::to_string(kHello.size()));
  EXPECT_EQ(head.header("Content-Type"), "text/plain; charset=utf-8");
  // The 4 bytes are the blank line that ends the head; anything beyond them would be a body.
  EXPECT_EQ(head.raw.size(), head.head.size() + 4) << "HEAD must send no body";
}

TEST_F(FileServerTest, AnswersNotFoundForWhatNamesNoFileOrFolder) {
  // These include a file asked for as if it were a folder, and a FIFO, which exists but is
  // neither.
  for (const char* target : {"/missing.txt", "/sub/missing", "/hello.txt/", "/fifo", "/missing/"}) {
    const Answer answer = get(target);
    EXPECT_EQ(answer.status, 404) << target;
    EXPECT_THAT(answer.body, HasSubstr("Not Found")) << target;
  }
}

// No answer lets a browser take what it gets for another type than the one it is given: every
// answer says nosniff, those that the library makes for requests it cannot read included.
TEST_F(FileServerTest, EveryAnswerSaysNosniff) {
  std::string hundred_and_one;
  for (int i = 0; i <= 100; ++i) hundred_and_one += "X-" + std::to_string(i) + ": x\r\n";
  struct Case {
    const char* label;
    std::string request;
    int status;
  };
  const std::vector<Case> cases = {
      {"a file", request("GET", "/hello.txt", port_), 200},
      {"an empty file", request("GET", "/empty.txt", port_), 200},
      {"HEAD of a file", request("HEAD", "/hello.txt", port_), 200},
      {"a folder's index", request("GET", "/sub/", port_), 200},
      {"a listing", request("GET", "/plain/", port_), 200},
      {"a range", request("GET", "/hello.txt", port_, "Range: bytes=0-3\r\n"), 206},
      {"a range outside the file", request("GET", "/hello.txt", port_, "Range: bytes=100-200\r\n"), 416},
      {"a folder without its slash", request("GET", "/plain", port_), 301},
      {"a path that names nothing", request("GET", "/missing", port_), 404},
      {"a path that leads outside", request("GET", "/../outside/secret.txt", port_), 400},
      {"another server's name", "GET /hello.txt HTTP/1.1\r\nHost: example.com\r\n\r\n", 403},
      {"two Host headers", request("GET", "/hello.txt", port_, "Host: 127.0.0.1\r\n"), 400},
      {"another method", request("DELETE", "/hello.txt", port_), 405},
      {"too many headers", request("GET", "/hello.txt", port_, hundred_and_one), 431},
      {"a request line that is no HTTP", "BREW /hello.txt HTTP/1.1\r\n\r\n", 400},
      {"a request line too long", "GET /" + std::string(16 * 1024, 'a') + " HTTP/1.1\r\n\r\n", 414},
  };
  for (const Case& c : cases) {
    const Answer answer = roundtrip(port_, c.request);
    EXPECT_EQ(answer.status, c.status) << c.label << ": " << answer.head;
    EXPECT_EQ(answer.header("X-Content-Type-Options"), "nosniff") << c.label << ": " << answer.head;
    EXPECT_EQ(answer.head.find("X-Content-Type-Options", answer.head.find("X-Content-Type-Options") + 1),
              std::string::npos)
        << c.label << ": said twice";
  }
}

// Two kinds of refusal are told apart. A path that climbs with "..", uses backslashes or contains
// a NUL is refused for its form with 400, in plain or percent-encoded spelling. A well-formed path
// whose links end outside gets 404, the same as a name that does not exist.
TEST_F(FileServerTest, NoRequestPathLeadsOutsideTheRoot) {
  struct Case {
    std::string target;
    int status;
  };
  const std::vector<Case> cases = {
      {"/../outside/secret.txt", 400},
      {"/sub/../../outside/secret.txt", 400},
      {"/%2e%2e/outside/secret.txt", 400},
      {"/%2E%2E/outside/secret.txt", 400},
      {"/.%2e/outside/secret.txt", 400},
      {"/..%2foutside%2fsecret.txt", 400},
      {"/sub%2f..%2f..%2foutside%2fsecret.txt", 400},
      {"/..\\outside\\secret.txt", 400},
      {"/%5c..%5coutside%5csecret.txt", 400},
      {"/hello.txt%00/../../outside/secret.txt", 400},
      {"http://127.0.0.1/../outside/secret.txt", 400},
      {"/" + (tree_.outside() / "secret.txt").string(), 404},
      {"/link_out", 404},
      {"/link_dir_out/secret.txt", 404},
      {"/link_dir_out/", 404},
      {"/trap/", 200},  // its index page links outside: listed instead, without that link
  };
  for (const Case& c : cases) {
    const Answer answer = get(c.target);
    EXPECT_EQ(answer.status, c.status) << c.target;
    EXPECT_THAT(answer.raw, Not(HasSubstr(kSecret))) << c.target;
    // For /trap/ the listing has to leave the outward index page out; in the other cases the name
    // has no reason to appear.
    EXPECT_THAT(answer.raw, Not(HasSubstr("index.html"))) << c.target;
  }
}

TEST_F(FileServerTest, RefusesHostHeadersThatDoNotNameThisServer) {
  const std::string port = std::to_string(port_);
  struct Case {
    std::string host_lines;
    int status;
  };
  const std::vector<Case> cases = {
      {"Host: 127.0.0.1:" + port + "\r\n", 200},
      {"Host: LocalHost:" + port + "\r\n", 200},
      {"", 200},
      {"Host: evil.example\r\n", 403},
      {"Host: evil.example:" + port + "\r\n", 403},
      {"Host: localhost\r\n", 403},
      {"Host: 127.0.0.1:" + std::to_string(port_ + 1) + "\r\n", 403},
      {"Host: localhost.evil.example:" + port + "\r\n", 403},
      {"Host: localhost:" + port + "\r\nHost: evil.example\r\n", 400},
  };
  for (const Case& c : cases) {
    // Written out by hand because request() would add a valid Host line of its own.
    const Answer answer = roundtrip(port_, "GET /hello.txt HTTP/1.1\r\n" + c.host_lines + "\r\n");
    EXPECT_EQ(answer.status, c.status) << c.host_lines;
    if (c.status != 200) {
      EXPECT_THAT(answer.body, Not(HasSubstr(kHello))) << c.host_lines;
    }
  }
}

TEST_F(FileServerTest, RefusesOtherMethodsAndChangesNothing) {
  for (const char* method : {"POST", "PUT", "DELETE", "PATCH", "OPTIONS"}) {
    // The three bytes of body match the announced length, so the method is the only reason left to
    // refuse the request.
    const Answer answer = roundtrip(port_, request(method, "/hello.txt", port_, "Content-Length: 3\r\n") + "abc");
    EXPECT_EQ(answer.status, 405) << method;
    EXPECT_EQ(answer.header("Allow"), "GET, HEAD") << method;
  }
  // A method the server does not know at all counts as a malformed request, not as one that is not
  // allowed.
  EXPECT_EQ(roundtrip(port_, request("BREW", "/hello.txt", port_)).status, 400);
  EXPECT_EQ(testing::read_file(tree_.root() / "hello.txt"), kHello);
}

// Both ends of a range are included: of the 13 bytes at offsets 0 to 12, "2-4" gives "llo" and
// "-3" gives the last three, offsets 10 to 12. A suffix longer than the file yields the whole
// file, still as 206. A start at 13 is past the end, and an end past the file, as in "2-100", is
// refused rather than shortened.
TEST_F(FileServerTest, AnswersRangesItCanServeExactlyAndRefusesTheRest) {
  struct Case {
    std::string range;
    int status;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"bytes=2-4", 206, "llo"},
      {"bytes=7-", 206, "world\n"},
      {"bytes=-3", 206, "ld\n"},
      {"bytes=-100", 206, std::string(kHello)},
      {"bytes=13-", 416, ""},
      {"bytes=100-", 416, ""},
      {"bytes=2-100", 416, ""},
      // Several ranges are not served as such: the whole file instead.
      {"bytes=0-1,4-5", 200, std::string(kHello)},
      {"bytes=0-1,5-6", 200, std::string(kHello)},
      {"bytes=-2,0-0,3-", 200, std::string(kHello)},
  };
  for (const Case& c : cases) {
    const Answer answer = get("/hello.txt", "Range: " + c.range + "\r\n");
    EXPECT_EQ(answer.status, c.status) << c.range;
    EXPECT_EQ(answer.body, c.body) << c.range;
    EXPECT_EQ(answer.header("Content-Length"), std::to_string(c.body.size())) << c.range;
    if (c.status == 416) {
      // With 416 the header carries no range, only the real size, from which a client can correct
      // its request.
      EXPECT_EQ(answer.header("Content-Range"), "bytes */13") << c.range;
    }
    if (c.status == 200) {
      EXPECT_EQ(answer.header("Content-Range"), "") << c.range;
      EXPECT_EQ(answer.header("Content-Type"), "text/plain; charset=utf-8") << c.range;
    }
  }
  // An empty file has no byte at offset 0, so even the widest range cannot be met.
  EXPECT_EQ(get("/empty.txt", "Range: bytes=0-\r\n").status, 416);
}

TEST_F(FileServerTest, ClosesEachConnectionAfterOneAnswer) {
  Connection connection(port_);
  ASSERT_TRUE(connection.connected());
  // The first request asks to keep the connection, and the second is already on its way, so a
  // server that reused connections would answer both.
  connection.send(request("GET", "/hello.txt", port_, "Connection: keep-alive\r\n") +
                  request("GET", "/page.html", port_));
  const std::string all = connection.receive_until_closed().bytes;
  EXPECT_THAT(all, HasSubstr("Connection: close\r\n"));
  EXPECT_EQ(all.find("HTTP/1.1"), 0U);
  // Searching from position 1 skips the start of the first answer.
  EXPECT_EQ(all.find("HTTP/1.1", 1), std::string::npos) << "a second answer on the same connection";
}

TEST_F(FileServerTest, AnIdleClientDoesNotHoldTheServer) {
  Connection idle(port_);
  ASSERT_TRUE(idle.connected());
  // The blank line that ends the headers is missing, so the server goes on waiting for the rest of
  // this request.
  idle.send("GET /hello.txt HTTP/1.1\r\n");  // and then nothing more
  const Answer answer = get("/hello.txt");   // answered once the idle one has timed out
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, kHello);
  EXPECT_TRUE(idle.receive_until_closed().closed) << "the server still holds the idle connection";
}

TEST_F(FileServerTest, StreamsALargeFileExactly) {
  const std::uint64_t size = (40ULL << 20) + 12345;
  write_pattern_file(tree_.root() / "big.bin", size);

  // Read as it comes, so that 40 MiB need not be held: the head first, then each byte of the body
  // checked against the pattern.
  Connection connection(port_);
  ASSERT_TRUE(connection.connected());
  connection.send(request("GET", "/big.bin", port_));
  std::string head;
  std::uint64_t received = 0;
  std::uint64_t first_mismatch = UINT64_MAX;
  const auto check = [&](const char* data, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
      if (data[i] != pattern_byte(received + i) && first_mismatch == UINT64_MAX) first_mismatch = received + i;
    }
    received += length;
  };
  std::vector<char> buffer(1 << 16);
  bool ended_cleanly = false;
  for (;;) {
    const ssize_t n = ::recv(connection.fd(), buffer.data(), buffer.size(), 0);
    if (n <= 0) {
      ended_cleanly = n == 0;
      break;
    }
    const auto length = static_cast<std::size_t>(n);
    if (head.find("\r\n\r\n") != std::string::npos) {
      check(buffer.data(), length);
      continue;
    }
    head.append(buffer.data(), length);
    if (const std::size_t split = head.find("\r\n\r\n"); split != std::string::npos) {
      check(head.data() + split + 4, head.size() - split - 4);
      head.resize(split + 4);
    }
  }
  const Answer answer = answer_of(head);
  EXPECT_TRUE(ended_cleanly) << "the connection failed after " << received << " bytes of the body";
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.header("Content-Length"), std::to_string(size));
  EXPECT_EQ(answer.header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(received, size);
  EXPECT_EQ(first_mismatch, UINT64_MAX) << "first wrong byte at offset " << first_mismatch;
}

TEST_F(FileServerTest, LogsOneLinePerAnswerOnStandardErrorOnly) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const Answer found = get("/hello.txt");
  const Answer missing = get("/missing");
  const Answer head = roundtrip(port_, request("HEAD", "/hello.txt", port_));
  stop_serving();  // every answer has been logged once serve() has returned
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "");
  EXPECT_EQ(err,
            "127.0.0.1 \"GET /hello.txt HTTP/1.1\" 200 13\n"
            "127.0.0.1 \"GET /missing HTTP/1.1\" 404 14\n"  // the body "404 Not Found\n"
            "127.0.0.1 \"HEAD /hello.txt HTTP/1.1\" 200 0\n");
  EXPECT_EQ(found.status, 200);
  EXPECT_EQ(missing.body, "404 Not Found\n");
}

TEST_F(FileServerTest, LogsThePeerOfMalformedRequestsToo) {
  ::testing::internal::CaptureStderr();
  const Answer unknown_method = roundtrip(port_, "BREW /hello.txt HTTP/1.1\r\n\r\n");
  // Not a request line in any form, so there is no method or path to log, but the peer's address
  // must still be there.
  const Answer garbage = roundtrip(port_, "\x16\x03\x01\x02\r\n\r\n");
  stop_serving();
  const std::vector<std::string> lines = lines_of(::testing::internal::GetCapturedStderr());
  EXPECT_EQ(unknown_method.status, 400);
  EXPECT_EQ(garbage.status, 400);
  ASSERT_EQ(lines.size(), 2U);
  for (const std::string& line : lines) {
    EXPECT_THAT(line, StartsWith("127.0.0.1 \"")) << line;
    EXPECT_THAT(line, HasSubstr("\" 400 ")) << line;
  }
}

// The number logged for an answer that the client broke off is what was handed to the system
// before that, not the length that the answer would have had.
TEST_F(FileServerTest, LogsTheBytesReallySentForAnAnswerCutShort) {
  // 1 GiB is far more than the socket buffers can take in, so the server cannot have handed over
  // everything by the time the client leaves.
  constexpr std::uint64_t kSize = 1ULL << 30;
  make_sparse_file(tree_.root() / "huge.bin", kSize);
  ::testing::internal::CaptureStderr();
  std::size_t body_received = 0;
  {
    Connection reader(port_);
    ASSERT_TRUE(reader.connected());
    reader.send(request("GET", "/huge.bin", port_));
    std::string received;
    char buffer[65536];
    std::size_t head_end = std::string::npos;
    // Reads on until the head is complete and at least 1 MiB of body has followed, so the answer
    // is broken off in the middle of the file.
    while (head_end == std::string::npos || received.size() - head_end < (1U << 20)) {
      const ssize_t n = ::recv(reader.fd(), buffer, sizeof buffer, 0);
      if (n <= 0) break;
      received.append(buffer, static_cast<std::size_t>(n));
      if (head_end == std::string::npos && received.find("\r\n\r\n") != std::string::npos) {
        // Points at the first byte of the body, just behind the blank line.
        head_end = received.find("\r\n\r\n") + 4;
      }
    }
    ASSERT_NE(head_end, std::string::npos);
    body_received = received.size() - head_end;
  }  // closed with the rest unread: the connection is reset and the server's next write fails
  EXPECT_EQ(get("/hello.txt").status, 200);  // answered once the broken-off answer has been logged
  stop_serving();
  const std::vector<std::string> lines = lines_of(::testing::internal::GetCapturedStderr());
  ASSERT_EQ(lines.size(), 2U);
  const std::string prefix = "127.0.0.1 \"GET /huge.bin HTTP/1.1\" 200 ";
  ASSERT_THAT(lines[0], StartsWith(prefix));
  // stoull stops at the first character that is not a digit, so only the byte count is read.
  const std::uint64_t logged = std::stoull(lines[0].substr(prefix.size()));
  EXPECT_LT(logged, kSize);
  // The server may have handed over more than the client read, since some of it was still in the
  // buffers, but never less.
  EXPECT_GE(logged, body_received);
}

// ---- who may connect ----

TEST_F(FileServerTest, AnswersOnlyConnectionsOfTheUserThatRunsIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to connect as another account (uid 65534)";
  const fs::path vault = tree_.root() / "vault.dat";
  write_file(vault, std::string(kSecret));
  fs::permissions(vault, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  const std::string port = std::to_string(port_);

  const Answer own = get("/vault.dat");
  EXPECT_EQ(own.status, 200);
  EXPECT_EQ(own.body, kSecret);
  EXPECT_EQ(get("/").status, 200);

  struct Case {
    const char* label;
    std::string request;
  };
  const std::vector<Case> cases = {
      {"a file", request("GET", "/vault.dat", port_)},
      {"a listing", request("GET", "/", port_)},
      {"HEAD of a file", request("HEAD", "/vault.dat", port_)},
      {"a path that names nothing", request("GET", "/missing", port_)},
      {"a folder without its slash", request("GET", "/plain", port_)},
      {"a range", request("GET", "/vault.dat", port_, "Range: bytes=0-3\r\n")},
      {"an unreadable range", request("GET", "/vault.dat", port_, "Range: bytes=x\r\n")},
      {"a range list that is half readable", request("GET", "/vault.dat", port_, "Range: bytes=0-1,5-3\r\n")},
      {"a request that waits for 100 Continue", request("GET", "/vault.dat", port_, "Expect: 100-continue\r\n")},
      {"another method", request("DELETE", "/vault.dat", port_)},
      {"a malformed request", "BREW /vault.dat HTTP/1.1\r\n\r\n"},
  };
  ::testing::internal::CaptureStderr();
  // Whatever it asks, the request is not read: one 403 without a body (so also right for HEAD).
  for (const Case& c : cases) {
    const std::optional<Answer> answer = roundtrip_as(testing::kNobody, port_, c.request);
    ASSERT_TRUE(answer.has_value()) << c.label << ": the child could not become uid 65534";
    EXPECT_EQ(answer->status, 403) << c.label << ": " << answer->raw.substr(0, 80);
    EXPECT_EQ(answer->header("Content-Length"), "0") << c.label;
    EXPECT_EQ(answer->header("X-Content-Type-Options"), "nosniff") << c.label;
    EXPECT_EQ(answer->body, "") << c.label;
    EXPECT_EQ(answer->raw.find("HTTP/1.1", 1), std::string::npos) << c.label << ": more than one answer";
  }
  // The server goes on serving its own user.
  const Answer after = get("/vault.dat");
  stop_serving();
  const std::vector<std::string> lines = lines_of(::testing::internal::GetCapturedStderr());
  EXPECT_EQ(after.status, 200);
  EXPECT_EQ(after.body, kSecret);
  // The first refusal has a line of its own, saying whose connection it was (nothing of its
  // request is known); the rest are summed up, and the log counts every one of them.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "127.0.0.1 \"- - -\" 403 0 refused: connection of uid 65534, the server runs as uid 0");
  const Refusals refusals = refusals_in(lines);
  EXPECT_EQ(refusals.count, cases.size());
  EXPECT_EQ(refusals.whose, std::set<std::string>{"of uid 65534"});
  ASSERT_EQ(refusals.others.size(), 1U);
  EXPECT_THAT(refusals.others[0], StartsWith("127.0.0.1 \"GET /vault.dat HTTP/1.1\" 200 "));
}

// Connections of another account are answered and closed as soon as they are taken, without
// waiting for their requests: fifty that send nothing each get their 403 and the end of the
// connection, and the owner's request, queued behind all of them, is answered while they still
// hold their sockets open. (Were their requests waited for, the owner would wait fifty times the
// server's read limit, 5 s, far beyond the waits here.)
TEST_F(FileServerTest, IdleConnectionsOfAnotherAccountDoNotHoldTheServer) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to connect as another account (uid 65534)";
  constexpr int kForeign = 50;
  int report[2];   // the other account's child: 'c' when all are connected, 'r' when all are answered
  int release[2];  // closed by the test when the child may close its connections
  ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(release, O_CLOEXEC), 0);
  ::testing::internal::CaptureStderr();
  testing::AsUser others(testing::kNobody, [&] {
    ::close(release[1]);
    ::close(report[0]);
    std::vector<std::unique_ptr<Connection>> connections;
    for (int i = 0; i < kForeign; ++i) {
      connections.push_back(std::make_unique<Connection>(port_, std::chrono::seconds(60)));
      if (!connections.back()->connected()) return "connection " + std::to_string(i) + " failed";
    }
    if (::write(report[1], "c", 1) != 1) return std::string("cannot report");
    std::string outcomes;
    for (const auto& connection : connections) {
      std::string received;
      char buffer[512];
      ssize_t n = 0;
      while ((n = ::recv(connection->fd(), buffer, sizeof buffer, 0)) > 0) received.append(buffer, std::size_t(n));
      const Answer answer = answer_of(received);
      outcomes += std::to_string(answer.status) + (n == 0 ? " end" : " error " + std::to_string(errno)) +
                  (answer.body.empty() ? "" : " with a body") + "\n";
    }
    if (::write(report[1], "r", 1) != 1) return std::string("cannot report");
    char byte = 0;
    [[maybe_unused]] const ssize_t released = ::read(release[0], &byte, 1);  // until the test closes its end
    return outcomes;
  });
  ::close(release[0]);
  ::close(report[1]);
  // The test's waits: generous, so that only a server that waits for those clients misses them.
  const auto child_reports = [&](char expected) {
    pollfd entry{report[0], POLLIN, 0};
    char byte = 0;
    return ::poll(&entry, 1, 120000) == 1 && ::read(report[0], &byte, 1) == 1 && byte == expected;
  };
  const bool connected = child_reports('c');
  const Answer own = connected ? get("/hello.txt") : Answer{};
  const bool all_answered = connected && child_reports('r');
  ::close(release[1]);  // only now may the other account's connections close
  // A child still waiting for answers is killed rather than waited for.
  const std::optional<std::string> outcomes = all_answered ? others.result() : std::nullopt;
  ::close(report[0]);
  stop_serving();
  const std::vector<std::string> lines = lines_of(::testing::internal::GetCapturedStderr());

  EXPECT_TRUE(connected) << "the child could not become uid 65534 or connect";
  EXPECT_EQ(own.status, 200) << "the owner's request was not answered";
  EXPECT_EQ(own.body, kHello);
  ASSERT_TRUE(all_answered) << "the connections of uid 65534 were not all answered";
  ASSERT_TRUE(outcomes.has_value());
  std::string expected;
  for (int i = 0; i < kForeign; ++i) expected += "403 end\n";
  EXPECT_EQ(*outcomes, expected);
  const Refusals refusals = refusals_in(lines);
  EXPECT_EQ(refusals.count, std::size_t{kForeign});
  EXPECT_EQ(refusals.whose, std::set<std::string>{"of uid 65534"});
  ASSERT_EQ(refusals.others.size(), 1U);
  EXPECT_THAT(refusals.others[0], StartsWith("127.0.0.1 \"GET /hello.txt HTTP/1.1\" 200 "));
}

// Four processes of another account connect as fast as the server takes them for 10 s, each one
// connection at a time that waits for its answer and one more that it closes at once (so that its
// owner is no longer known when the server looks), while the owner asks for a file again and again.
// Each of the owner's requests is answered while the flood runs; the log counts every refused
// connection, in at most a line per second and a few more. The flooders are forked before the
// server's thread starts (a child forked while another thread holds a lock, the sanitizers' own
// included, can wait for it for ever).
TEST(FileServerFlood, AFloodOfAnotherAccountsConnectionsNeitherHoldsTheOwnerNorFillsTheLog) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to connect as another account (uid 65534)";
  constexpr int kFlooders = 4;
  constexpr auto kFlood = std::chrono::seconds(10);
  ServedTree tree;
  FileServer server(tree.root(), "127.0.0.1", 0);
  server.listen();
  const int port = server.port();
  ::testing::internal::CaptureStderr();
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + kFlood;
  std::vector<std::unique_ptr<testing::AsUser>> flooders;
  flooders.reserve(kFlooders);
  for (int i = 0; i < kFlooders; ++i) {
    flooders.push_back(std::make_unique<testing::AsUser>(testing::kNobody, [&] {
      std::size_t made = 0;
      std::size_t answered = 0;
      while (std::chrono::steady_clock::now() < end) {
        Connection waiting(port);
        if (waiting.connected()) ++made;
        {
          Connection gone(port);
          if (gone.connected()) ++made;
        }
        if (waiting.connected() && answer_of(waiting.receive_until_closed().bytes).status == 403) ++answered;
      }
      return std::to_string(made) + " " + std::to_string(answered);
    }));
  }
  std::thread serving([&] { server.serve(); });
  const auto get = [&] { return roundtrip(port, request("GET", "/hello.txt", port)); };
  std::size_t owner_asked = 0;
  std::size_t owner_answered = 0;
  while (std::chrono::steady_clock::now() < end) {
    const Answer own = get();
    ++owner_asked;
    if (own.status == 200 && own.body == kHello) ++owner_answered;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::size_t made = 0;
  std::size_t waited_for = 0;
  bool all_reported = true;
  for (const auto& flooder : flooders) {
    const std::optional<std::string> counts = flooder->result();
    if (!counts) {
      all_reported = false;
      continue;
    }
    std::istringstream fields(*counts);
    std::size_t n = 0;
    std::size_t answered = 0;
    fields >> n >> answered;
    made += n;
    waited_for += answered;
  }
  const Answer after = get();  // queued behind every connection of the flood
  server.stop();
  serving.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::string log = ::testing::internal::GetCapturedStderr();
  const Refusals refusals = refusals_in(lines_of(log));

  ASSERT_TRUE(all_reported) << "a flooder could not become uid 65534";
  EXPECT_GT(owner_asked, 0U);
  EXPECT_EQ(owner_answered, owner_asked) << "of the owner's requests during the flood";
  EXPECT_EQ(after.status, 200);
  EXPECT_GT(waited_for, 0U);
  EXPECT_EQ(refusals.count, made) << "the log counts every refused connection";
  // Whose they were, or that it was not known any more (how the system answers for a socket that
  // its process has just closed varies).
  EXPECT_EQ(refusals.whose.count("of uid 65534"), 1U);
  for (const std::string& whose : refusals.whose) {
    if (whose != "of uid 65534") {
      EXPECT_THAT(whose, StartsWith("whose owner is not known (")) << whose;
    }
  }
  EXPECT_LE(refusals.lines, static_cast<std::size_t>(seconds) + 2) << made << " refusals in " << seconds << " s";
  EXPECT_EQ(refusals.others.size(), owner_asked + 1);
  EXPECT_LE(log.size(), (refusals.lines + refusals.others.size()) * 256) << "lines of more than 256 bytes";
}

// A connection whose other end is already closed when the server takes it (so that the system
// can no longer tell whose it was) is refused, and the log says why. The server is busy with a
// connection of its own user, waiting for its request, while the other one comes and goes.
TEST_F(FileServerTest, RefusesAConnectionWhoseOwnerItCannotTellAndSaysWhy) {
  ::testing::internal::CaptureStderr();
  Connection holder(port_);  // taken first: the server turns to the next one only after answering it
  ASSERT_TRUE(holder.connected());
  {
    Connection gone(port_);
    ASSERT_TRUE(gone.connected());
    gone.send(request("GET", "/hello.txt", port_));
  }
  holder.send(request("GET", "/hello.txt", port_));
  const Answer held = answer_of(holder.receive_until_closed().bytes);
  const Answer after = get("/hello.txt");
  stop_serving();
  const std::vector<std::string> lines = lines_of(::testing::internal::GetCapturedStderr());
  EXPECT_EQ(held.status, 200);
  EXPECT_EQ(after.status, 200);
  ASSERT_EQ(lines.size(), 3U);
  EXPECT_THAT(lines[0], StartsWith("127.0.0.1 \"GET /hello.txt HTTP/1.1\" 200 "));
  // Nothing of its request was read.
  EXPECT_THAT(lines[1], StartsWith("127.0.0.1 \"- - -\" 403 "));
  EXPECT_THAT(lines[1], HasSubstr("refused: the connection's owner is not known (the other end's socket is closed)"));
  EXPECT_THAT(lines[2], StartsWith("127.0.0.1 \"GET /hello.txt HTTP/1.1\" 200 "));
}

// Standard error into a pipe for the length of a scope, so that a test reads the log as it is
// written.
class StderrPipe {
 public:
  StderrPipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(fds[1], STDERR_FILENO);
    ::close(fds[1]);
    read_end_ = fds[0];
  }
  StderrPipe(const StderrPipe&) = delete;
  StderrPipe& operator=(const StderrPipe&) = delete;
  ~StderrPipe() {
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    ::close(read_end_);
  }
  // Reads until what was written so far satisfies `done`, for at most `limit`.
  bool wait_until(const std::function<bool(const std::string&)>& done, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done(written_)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd entry{read_end_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) != 1) return false;
      char buffer[4096];
      const ssize_t n = ::read(read_end_, buffer, sizeof buffer);
      if (n <= 0) return false;
      written_.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }
  const std::string& written() const { return written_; }

 private:
  int saved_ = -1;
  int read_end_ = -1;
  std::string written_;
};

// A burst of refusals is summed up once it is over, also when no other connection comes: three
// connections that are gone before the server takes them (it is busy with one of its own user
// meanwhile), whose owners it therefore cannot tell.
TEST_F(FileServerTest, TheSumOfABurstOfRefusalsIsWrittenOnceItIsOverWithoutAnotherConnection) {
  StderrPipe log;
  {
    Connection holder(port_);  // taken first: the server turns to the next ones only after answering it
    ASSERT_TRUE(holder.connected());
    for (int i = 0; i < 3; ++i) {
      Connection gone(port_);
      ASSERT_TRUE(gone.connected());
    }
    holder.send(request("GET", "/hello.txt", port_));
    EXPECT_EQ(answer_of(holder.receive_until_closed().bytes).status, 200);
  }
  // All three counted, the first on a line of its own and the others in a sum (two sums on a
  // machine so slow that a second passes between them).
  EXPECT_TRUE(log.wait_until([](const std::string& text) { return refusals_in(lines_of(text)).count == 3; },
                             std::chrono::seconds(30)))
      << log.written();
  const std::vector<std::string> lines = lines_of(log.written());
  ASSERT_GE(lines.size(), 3U);
  EXPECT_THAT(lines[1], HasSubstr(" 403 0 refused: the connection's owner is not known")) << log.written();
  EXPECT_THAT(lines[2], StartsWith("- \"- - -\" 403 0 refused ")) << log.written();
}

TEST(RequestLog, WritesRequestFieldsSoTheyCannotForgeLines) {
  EXPECT_EQ(format_request_log_line("127.0.0.1", "GET", "/a b", "HTTP/1.1", 200, "5"),
            "127.0.0.1 \"GET /a b HTTP/1.1\" 200 5");
  // Line ends, quotes, control characters and backslashes come out as \x and two hex digits. The
  // only bare quotes and line ends in the log are then the log's own, and since the backslash is
  // escaped too, a written "\x0a" in a path cannot pass for a real line end.
  EXPECT_EQ(format_request_log_line("127.0.0.1", "GET", "/x\n1.2.3.4 \"GET /\" 200\x1b[0m\\", "HTTP/1.1", 404, "9"),
            "127.0.0.1 \"GET /x\\x0a1.2.3.4 \\x22GET /\\x22 200\\x1b[0m\\x5c HTTP/1.1\" 404 9");
  // Empty fields become "-", which keeps the number of columns the same.
  EXPECT_EQ(format_request_log_line("", "", "", "", 400, ""), "- \"- - -\" 400 -");
  // The trailing note is escaped like the request fields.
  EXPECT_EQ(format_request_log_line("127.0.0.1", "GET", "/", "HTTP/1.1", 403, "14", "refused: why\n"),
            "127.0.0.1 \"GET / HTTP/1.1\" 403 14 refused: why\\x0a");
}

// The log of refusals on a clock of the test's own: the first refusal after a quiet second has its
// own line, the rest are summed up at most once a second and when serving ends, naming at most
// eight accounts or reasons.
TEST(RefusalLog, TheFirstRefusalHasALineAndTheRestAreSummedUpOnceASecond) {
  using std::chrono::milliseconds;
  std::vector<std::string> lines;
  RefusalLog log([&](std::string line) { lines.push_back(std::move(line)); }, "uid 1000");
  const RefusalLog::Clock::time_point t0 = RefusalLog::Clock::time_point{} + std::chrono::hours(1);
  const std::string closed = "the other end's socket is closed";
  log.refused("127.0.0.1", "uid 65534", "", t0);
  log.refused("127.0.0.1", "uid 65534", "", t0 + milliseconds(10));
  log.refused("::1", "", closed, t0 + milliseconds(20));
  log.refused("127.0.0.1", "uid 65534", "", t0 + milliseconds(30));
  log.tick(t0 + milliseconds(999));
  EXPECT_EQ(lines, std::vector<std::string>{
                       "127.0.0.1 \"- - -\" 403 0 refused: connection of uid 65534, the server runs as uid 1000"});
  log.tick(t0 + milliseconds(1200));
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(lines[1],
            "- \"- - -\" 403 0 refused 3 more connections in 1.2 s: 2 of uid 65534, 1 whose owner is not known (the "
            "other end's socket is closed); the server runs as uid 1000");

  // Less than a second after that sum, the next one is counted; a quiet second later, the next
  // one has its own line again.
  log.refused("::1", "", closed, t0 + milliseconds(1300));
  log.tick(t0 + milliseconds(5000));
  ASSERT_EQ(lines.size(), 3U);
  EXPECT_EQ(lines[2],
            "- \"- - -\" 403 0 refused 1 more connection in 3.8 s: 1 whose owner is not known (the other "
            "end's socket is closed); the server runs as uid 1000");
  log.refused("::1", "", closed, t0 + milliseconds(6000));
  ASSERT_EQ(lines.size(), 4U);
  EXPECT_EQ(lines[3],
            "::1 \"- - -\" 403 0 refused: the connection's owner is not known (the other end's socket is "
            "closed)");

  // Ten thousand refusals of twelve accounts over three seconds, the first less than a second after
  // the last line: a sum each second and the last when serving ends, each naming eight accounts
  // and counting the others together.
  lines.clear();
  for (int i = 0; i < 10000; ++i) {
    log.refused("127.0.0.1", "uid " + std::to_string(2000 + i % 12), "", t0 + milliseconds(6100 + i * 3 / 10));
  }
  log.flush(t0 + milliseconds(9100));
  EXPECT_EQ(lines.size(), 4U);
  std::size_t counted = 0;
  for (const std::string& line : lines) {
    EXPECT_THAT(line, HasSubstr(" of other accounts or reasons; the server runs as uid 1000")) << line;
    std::size_t named = 0;
    for (std::size_t at = line.find(" of uid "); at != std::string::npos; at = line.find(" of uid ", at + 1)) ++named;
    EXPECT_EQ(named, RefusalLog::kListed) << line;
    counted += std::stoul(line.substr(std::string_view("- \"- - -\" 403 0 refused ").size()));
  }
  EXPECT_EQ(counted, 10000U);
  log.flush(t0 + milliseconds(9200));
  EXPECT_EQ(lines.size(), 4U) << "nothing more to sum up";
}

// ---- the server's life: listening, serving, stopping ----// ---- the server's life: listening, serving, stopping ----

std::atomic<FileServer*> g_signalled_server{nullptr};

// A handler receives nothing but the signal number, so the server is passed through the global. A
// null pointer turns the signal into a no-op. stop() runs inside the handler here, so it may do
// only what is allowed in a signal handler.
extern "C" void stop_signalled_server(int) {
  if (FileServer* server = g_signalled_server.load()) server->stop();
}

// Installs `handler` for `signal` for the length of a scope.
class SignalHandler {
 public:
  SignalHandler(int signal, void (*handler)(int)) : signal_(signal) {
    // Cleared to zero, so SA_RESTART is not set and a blocking call interrupted by the signal can
    // return with EINTR instead of simply going on.
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal_, &action, &previous_);
  }
  SignalHandler(const SignalHandler&) = delete;
  SignalHandler& operator=(const SignalHandler&) = delete;
  // Puts back the action that sigaction stored in previous_ when the handler was installed.
  ~SignalHandler() { ::sigaction(signal_, &previous_, nullptr); }

 private:
  int signal_;
  struct sigaction previous_ {};
};

TEST(FileServerLifecycle, ListenReportsAPortInUseAndAMissingRoot) {
  ServedTree tree;
  FileServer first(tree.root(), "127.0.0.1", 0);
  // Keeps holding the port while the second server tries to take it.
  first.listen();
  FileServer second(tree.root(), "127.0.0.1", first.port());
  try {
    second.listen();
    ADD_FAILURE() << "a second server listened on a port in use";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "port " + std::to_string(first.port()) + " is in use");
  }
  // A missing root is accepted by the constructor and reported only by listen().
  FileServer nowhere(tree.root() / "missing", "127.0.0.1", 0);
  EXPECT_THROW(nowhere.listen(), std::runtime_error);
}

TEST(FileServerLifecycle, StopFromASignalHandlerEndsServeAndClosesTheSocket) {
  ServedTree tree;
  FileServer server(tree.root(), "127.0.0.1", 0);
  server.listen();
  const int port = server.port();
  // Set before the handler is installed, so that the handler finds a server from the first signal
  // on.
  g_signalled_server = &server;
  SignalHandler handler(SIGUSR1, stop_signalled_server);
  std::thread serving([&] { server.serve(); });
  // A complete answer proves that serve() is running when the signal is sent; otherwise this would
  // be the same case as the next test.
  EXPECT_EQ(roundtrip(port, request("GET", "/hello.txt", port)).status, 200);
  ::pthread_kill(serving.native_handle(), SIGUSR1);
  // If the signal did not end serve(), the test would hang here instead of failing.
  serving.join();
  // Cleared while the server still exists, so a late signal cannot reach a destroyed object.
  g_signalled_server = nullptr;
  Connection refused(port);
  EXPECT_FALSE(refused.connected());
  // Refused, not merely unanswered: the listening socket is gone once serve() has returned.
  EXPECT_EQ(refused.error(), ECONNREFUSED);
}

// A stop that arrives early has to be remembered. serve() runs on the test's own thread here, so
// if the stop were lost, nothing would ever end it.
TEST(FileServerLifecycle, StopBeforeServeMakesServeReturnAtOnce) {
  ServedTree tree;
  FileServer server(tree.root(), "127.0.0.1", 0);
  server.listen();
  server.stop();
  server.serve();
  // The port number is still available after serving, but nothing listens on it any more.
  EXPECT_FALSE(Connection(server.port()).connected());
}

}  // namespace
}  // namespace amberlocker
