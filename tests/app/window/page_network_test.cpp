// Nothing that the page does reaches the network: in the real window (the test plugin), a page script
// and the real mouse try every way a page has of going somewhere (links clicked, opened in a new
// window, middle-clicked; navigations, forms, frames, prefetch and preconnect hints, beacons, sub-
// resources) towards a listener on loopback and towards host names; neither the listener sees a
// connection nor the resolver a name lookup. The web view would otherwise open connections and
// look names up ahead of its navigation policy. The port that the window sends them to instead is
// held, refuses connections, and cannot be taken by another socket.
//
// The test runs itself again in a network and mount namespace of its own (as root, or as the root
// of a user namespace of its own), where the system's resolver is a name server of this test on
// 127.0.0.1 and nothing else can reach its ports.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_window.h"
#include "tests/support/x_window.h"
#include "tests/support/xvfb_display.h"

namespace amberlocker {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

const auto* const xvfb = ::testing::AddGlobalTestEnvironment(new testing::XvfbEnvironment);

constexpr const char* INNER_RUN = "AMBER_TEST_PRIVATE_NETWORK";
constexpr const char* TITLE = "AmberLocker v1.0.0";

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A socket of `type` bound to 127.0.0.1:`port` (0: any free port), listening when it is a stream.
int bound_socket(int type, std::uint16_t port) {
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address = loopback(port);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      (type == SOCK_STREAM && ::listen(fd, 64) != 0)) {
    throw std::runtime_error("cannot bind 127.0.0.1:" + std::to_string(port));
  }
  return fd;
}

std::uint16_t port_of(int fd) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  return ntohs(address.sin_port);
}

bool readable(int fd) {
  pollfd entry{fd, POLLIN, 0};
  return ::poll(&entry, 1, 0) > 0;
}

// What arrived from outside this test's own process: connections to the listener on loopback (with
// the first bytes each sent), and the names asked of the name server (UDP and TCP on port 53).
class Observers {
 public:
  Observers()
      : listener_(bound_socket(SOCK_STREAM, 0)),
        dns_udp_(bound_socket(SOCK_DGRAM, 53)),
        dns_tcp_(bound_socket(SOCK_STREAM, 53)) {}
  Observers(const Observers&) = delete;
  Observers& operator=(const Observers&) = delete;
  ~Observers() {
    for (const int fd : {listener_, dns_udp_, dns_tcp_}) ::close(fd);
  }

  std::uint16_t port() const { return port_of(listener_); }

  // Takes in what has arrived since the last call.
  void collect() {
    while (readable(listener_)) {
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) break;
      char bytes[64] = {};
      pollfd entry{connection, POLLIN, 0};
      const ssize_t n = ::poll(&entry, 1, 200) > 0 ? ::read(connection, bytes, sizeof bytes) : 0;
      connections.push_back(printable(std::string(bytes, n > 0 ? static_cast<std::size_t>(n) : 0)));
      ::close(connection);
    }
    unsigned char datagram[1500];
    for (ssize_t n; (n = ::recv(dns_udp_, datagram, sizeof datagram, 0)) > 0;) {
      names.insert(question_name(datagram, static_cast<std::size_t>(n)));
    }
    while (readable(dns_tcp_)) {
      const int connection = ::accept4(dns_tcp_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) break;
      pollfd entry{connection, POLLIN, 0};
      const ssize_t n = ::poll(&entry, 1, 200) > 0 ? ::read(connection, datagram, sizeof datagram) : 0;
      if (n > 2) names.insert(question_name(datagram + 2, static_cast<std::size_t>(n - 2)));
      ::close(connection);
    }
  }

  std::vector<std::string> connections;
  std::set<std::string> names;

 private:
  static std::string printable(const std::string& bytes) {
    std::string text;
    for (const char c : bytes) text += (c >= 0x20 && c < 0x7f) ? c : '.';
    return text;
  }
  // The first question's name of a DNS message.
  static std::string question_name(const unsigned char* message, std::size_t size) {
    std::string name;
    for (std::size_t at = 12; at < size && message[at] != 0 && message[at] < 64;) {
      const std::size_t length = message[at];
      if (at + 1 + length > size) break;
      if (!name.empty()) name += '.';
      name.append(reinterpret_cast<const char*>(message + at + 1), length);
      at += 1 + length;
    }
    return name;
  }

  int listener_;
  int dns_udp_;
  int dns_tcp_;
};

// A page with one link over all of it, for the real mouse.
constexpr const char* PAGE = R"HTML(<!DOCTYPE html>
<html><head><style>
  html, body { margin: 0; height: 100%; }
  #whole { display: block; width: 100%; height: 100%; background: #204060; }
</style></head>
<body><a id="whole" href="about:blank">the whole page is a link</a></body></html>)HTML";

// Each way, started towards `url` (http: or https:, with an address or a host name); none waits for
// anything. Every way runs from a click-free script but "mouse", which the test clicks itself.
constexpr const char* WAYS = R"JS(
  const anchor = (url, set) => {
    const a = document.createElement("a");
    a.href = url;
    a.textContent = "link";
    set(a);
    document.body.append(a);
    return a;
  };
  const hint = (rel, url, as) => {
    const link = document.createElement("link");
    link.rel = rel;
    link.href = url;
    if (as) link.as = as;
    document.head.append(link);
  };
  const ways = {
    "link": (url) => anchor(url, () => {}).click(),
    "link-blank": (url) => anchor(url, (a) => { a.target = "_blank"; }).click(),
    "link-noopener": (url) => anchor(url, (a) => { a.target = "_blank"; a.rel = "noopener noreferrer"; }).click(),
    "link-middle": (url) => {
      const a = anchor(url, () => {});
      for (const type of ["mousedown", "mouseup", "auxclick", "click"]) {
        a.dispatchEvent(new MouseEvent(type, { button: 1, buttons: 4, bubbles: true, cancelable: true }));
      }
    },
    "link-ping": (url) => anchor(url, (a) => { a.ping = url + "ping"; }).click(),
    "link-download": (url) => anchor(url, (a) => { a.download = "x"; }).click(),
    "location": (url) => { location.href = url; },
    "window-open": (url) => { window.open(url); },
    "form-get": (url) => {
      const form = document.createElement("form");
      form.action = url;
      document.body.append(form);
      form.submit();
    },
    "form-post-blank": (url) => {
      const form = document.createElement("form");
      form.action = url;
      form.method = "post";
      form.target = "_blank";
      document.body.append(form);
      form.submit();
    },
    "frame": (url) => {
      const frame = document.createElement("iframe");
      frame.src = url;
      document.body.append(frame);
    },
    "refresh": (url) => {
      const meta = document.createElement("meta");
      meta.httpEquiv = "refresh";
      meta.content = "0; url=" + url;
      document.head.append(meta);
    },
    "prefetch": (url) => hint("prefetch", url),
    "preconnect": (url) => hint("preconnect", url),
    "dns-prefetch": (url) => hint("dns-prefetch", url),
    "prerender": (url) => hint("prerender", url),
    "preload": (url) => hint("preload", url, "fetch"),
    "modulepreload": (url) => hint("modulepreload", url),
    "beacon": (url) => navigator.sendBeacon(url, "x"),
    "fetch-keepalive": (url) => fetch(url, { keepalive: true, mode: "no-cors" }).catch(() => {}),
    "image": (url) => { new Image().src = url; },
    "script": (url) => {
      const script = document.createElement("script");
      script.src = url;
      document.head.append(script);
    },
    "font": (url) => {
      const style = document.createElement("style");
      style.textContent = `@font-face { font-family: away; src: url("${url}"); } body { font-family: away; }`;
      document.head.append(style);
    },
    "web-socket": (url) => { try { new WebSocket(url.replace(/^http/, "ws")); } catch (e) {} },
    "event-source": (url) => { try { new EventSource(url); } catch (e) {} },
  };
  for (const [way, url] of targets) {
    try { ways[way](url); } catch (e) {}
  }
  return Object.keys(ways).length;)JS";

std::vector<std::string> way_names() {
  return {"link",          "link-blank", "link-noopener", "link-middle", "link-ping",
          "link-download", "location",   "window-open",   "form-get",    "form-post-blank",
          "frame",         "refresh",    "prefetch",      "preconnect",  "dns-prefetch",
          "prerender",     "preload",    "modulepreload", "beacon",      "fetch-keepalive",
          "image",         "script",     "font",          "web-socket",  "event-source"};
}

// The name that a way's request to a host name asks for: one name each, so that what arrives tells
// which way let it out.
std::string host_of(const std::string& way, const std::string& scheme) { return way + "-" + scheme + ".example.test"; }

// Runs the loop for a while, taking in what arrives meanwhile. A way that reached out did so
// within a few tens of milliseconds (measured without the window's guards); the time is a bound
// on how long the test looks, not a figure that it checks.
void watch(testing::TestWindow& window, Observers& observers, std::chrono::milliseconds time) {
  const auto end = std::chrono::steady_clock::now() + time;
  while (std::chrono::steady_clock::now() < end) {
    window.iterate(20ms);
    observers.collect();
  }
}

// The ports of 127.0.0.1 that this process holds bound without listening on them, and not
// connected: the window's closed port (the window runs in this process).
std::vector<std::uint16_t> closed_ports_held_here() {
  std::vector<std::uint16_t> ports;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    int type = 0;
    int listening = 0;
    socklen_t size = sizeof type;
    sockaddr_in address{};
    socklen_t address_size = sizeof address;
    sockaddr_in peer{};
    socklen_t peer_size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM) continue;
    size = sizeof listening;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || listening != 0) continue;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &address_size) != 0 || address.sin_family != AF_INET ||
        address.sin_addr.s_addr != htonl(INADDR_LOOPBACK) || address.sin_port == 0) {
      continue;
    }
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) == 0) continue;
    ports.push_back(ntohs(address.sin_port));
  }
  return ports;
}

// Whether another socket can take `port`, as one that asks to share it would.
bool can_bind(std::uint32_t address, std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
  sockaddr_in at = loopback(port);
  at.sin_addr.s_addr = htonl(address);
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
  ::close(fd);
  return bound;
}

// Inside the private namespaces: loopback up, with an address of a local network and the default
// routes on it (so that the machine looks connected: the resolver is not asked for names at all on a
// machine with loopback alone), and the system's resolver pointed at 127.0.0.1.
void set_up_private_network(const fs::path& folder) {
  for (const std::vector<std::string>& command : {std::vector<std::string>{"ip", "link", "set", "lo", "up"},
                                                  {"ip", "address", "add", "10.9.9.2/24", "dev", "lo"},
                                                  {"ip", "route", "add", "default", "dev", "lo"},
                                                  {"ip", "-6", "route", "add", "default", "dev", "lo"}}) {
    ASSERT_EQ(testing::run_command(command).status, 0) << command[1] << " " << command[2];
  }
  testing::write_file(folder / "resolv.conf", "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n");
  testing::write_file(folder / "nsswitch.conf", "passwd: files\ngroup: files\nshadow: files\nhosts: files dns\n");
  for (const char* name : {"resolv.conf", "nsswitch.conf"}) {
    const fs::path over = fs::path("/etc") / name;
    ASSERT_EQ(::mount((folder / name).c_str(), over.c_str(), nullptr, MS_BIND, nullptr), 0) << over;
  }
}

TEST(PageNetworkTest, NoConnectionAndNoNameLookupLeavesForAnythingThePageDoes) {
  if (std::getenv(INNER_RUN) == nullptr) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::vector<std::string> command = {"/usr/bin/unshare", "--net", "--mount"};
    if (::geteuid() != 0) command.insert(command.begin() + 1, "--map-root-user");
    command.insert(command.end(),
                   {"--", "/usr/bin/env", std::string(INNER_RUN) + "=1", fs::read_symlink("/proc/self/exe").string(),
                    std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()});
    const testing::CommandResult inner = testing::run_command(command);
    EXPECT_EQ(inner.status, 0) << inner.out << inner.err;
    return;
  }

  testing::TempDir folder;
  set_up_private_network(folder.path());
  if (HasFatalFailure()) return;
  Observers observers;

  // The observers see what comes: a connection made here, a name looked up here.
  {
    const int control = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(observers.port());
    EXPECT_EQ(::connect(control, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(control);
    addrinfo* found = nullptr;
    EXPECT_NE(::getaddrinfo("control.example.test", "80", nullptr, &found), 0);
    if (found != nullptr) ::freeaddrinfo(found);
    observers.collect();
    EXPECT_EQ(observers.connections.size(), 1u);
    EXPECT_EQ(observers.names, (std::set<std::string>{"control.example.test"}));
    observers.connections.clear();
    observers.names.clear();
  }

  WindowPlugin plugin = testing::load_test_plugin();
  testing::TestWindow window(plugin, testing::window_settings(TITLE, PAGE), {});
  window.wait_loaded();

  const std::string port = std::to_string(observers.port());
  json targets = json::array();
  for (const std::string& way : way_names()) {
    for (const std::string scheme : {"http", "https"}) {
      for (const std::string& host : {std::string("127.0.0.1"), host_of(way, scheme)}) {
        std::string url = scheme;
        url += "://";
        url += host;
        url += ":";
        url += port;
        url += "/";
        url += way;
        targets.push_back({way, url});
      }
    }
  }
  std::string script = "const targets = ";
  script += targets.dump();
  script += ";\n";
  script += WAYS;
  EXPECT_EQ(window.evaluate(script), std::to_string(way_names().size()));
  watch(window, observers, 1500ms);

  // The real mouse over the page's one link: hovering, a click, a middle click.
  const std::optional<std::string> id = testing::find_window(TITLE, [&] { window.iterate(10ms); });
  ASSERT_TRUE(id.has_value());
  for (const std::string& host : {std::string("127.0.0.1"), std::string("mouse.example.test")}) {
    std::string link = "document.getElementById('whole').href = 'http://";
    link += host;
    link += ":";
    link += port;
    link += "/mouse';";
    window.evaluate(link);
    for (const char* button : {"1", "2"}) {
      EXPECT_EQ(testing::xdotool({"mousemove", "--window", *id, "350", "400", "click", button},
                                 [&] { window.iterate(10ms); }),
                0);
      watch(window, observers, 300ms);
    }
  }
  watch(window, observers, 1000ms);

  EXPECT_EQ(observers.connections, std::vector<std::string>{}) << "connections reached the listener";
  EXPECT_EQ(observers.names, std::set<std::string>{}) << "names reached the resolver";
  EXPECT_EQ(window.evaluate("return location.href;"), "\"amberlocker://app/\"");

  // The closed port: held, refusing, and nobody else's to take.
  const std::vector<std::uint16_t> held = closed_ports_held_here();
  ASSERT_EQ(held.size(), 1u);
  EXPECT_FALSE(can_bind(INADDR_LOOPBACK, held[0]));
  EXPECT_FALSE(can_bind(INADDR_ANY, held[0]));
  const int attempt = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = loopback(held[0]);
  EXPECT_NE(::connect(attempt, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(errno, ECONNREFUSED);
  ::close(attempt);
}

}  // namespace
}  // namespace amberlocker
