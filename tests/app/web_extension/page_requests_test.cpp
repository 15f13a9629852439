// The page asks a listener on loopback for something in every way a page can: in the real window
// (the test plugin, with the web process guard beside it) none of the requests reaches it, and the
// guard alone already refuses each one that passes through the page's process.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtk/gtk.h>
#include <signal.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/loopback.h"
#include "tests/support/process_tree.h"
#include "tests/support/test_window.h"
#include "tests/support/xvfb_display.h"

namespace amberlocker {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

const auto* const xvfb = ::testing::AddGlobalTestEnvironment(new testing::XvfbEnvironment);

// A TCP listener on 127.0.0.1 that accepts nothing by itself: a connection waits in its queue
// until the test takes it.
class Listener {
 public:
  Listener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      throw std::runtime_error("cannot listen on loopback");
    }
    port_ = ntohs(address.sin_port);
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener() { ::close(fd_); }

  int port() const { return port_; }

  // Whether a connection waits to be taken.
  bool has_connection() const {
    pollfd entry{fd_, POLLIN, 0};
    return ::poll(&entry, 1, 0) > 0;
  }

  // Takes a waiting connection and answers the first line of what it sent (what the page asked for).
  std::string first_line_of_connection() const {
    const int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return "";
    std::string received;
    char c = 0;
    pollfd entry{connection, POLLIN, 0};
    while (received.size() < 200 && ::poll(&entry, 1, 5000) > 0 && ::read(connection, &c, 1) == 1 && c != '\r') {
      received += c;
    }
    ::close(connection);
    return received;
  }

 private:
  int fd_;
  int port_ = 0;
};

// The ways in which a page asks for something, each a function of the listener's base address that
// answers a Promise of how the page heard it end: "failed" (the page's error callback; a WebSocket
// that the web view blocks reports an error and no close) or "answered".
constexpr const char* WAYS_OF_ASKING = R"JS(
  const ways = {
    "fetch": (base) => fetch(`${base}/fetch`).then(() => "answered", () => "failed"),
    "xhr": (base) => new Promise((settle) => {
      const request = new XMLHttpRequest();
      request.onload = () => settle("answered");
      request.onerror = () => settle("failed");
      request.open("GET", `${base}/xhr`);
      request.send();
    }),
    "image": (base) => new Promise((settle) => {
      const image = new Image();
      image.onload = () => settle("answered");
      image.onerror = () => settle("failed");
      image.src = `${base}/image.png`;
    }),
    "style sheet": (base) => new Promise((settle) => {
      const sheet = document.createElement("link");
      sheet.rel = "stylesheet";
      sheet.onload = () => settle("answered");
      sheet.onerror = () => settle("failed");
      sheet.href = `${base}/style.css`;
      document.head.append(sheet);
    }),
    "event source": (base) => new Promise((settle) => {
      const events = new EventSource(`${base}/events`);
      events.onopen = () => settle("answered");
      events.onerror = () => { events.close(); settle("failed"); };
    }),
    "web socket": (base) => new Promise((settle) => {
      const socket = new WebSocket(`${base.replace("http:", "ws:")}/socket`);
      socket.onopen = () => settle("answered");
      socket.onerror = () => settle("failed");
      socket.onclose = () => settle("failed");
    }),
  };
  window.outcomes = {};
  for (const name of names) {
    Promise.resolve().then(() => ways[name](`http://127.0.0.1:${port}`))
      .then((how) => { outcomes[name] = how; }, () => { outcomes[name] = "failed"; });
  }
  return null;)JS";

// Starts every way of asking in `names` towards the listener, then runs the GUI loop until the page
// has heard each of them end, or the listener has a connection; answers what the page heard.
json ask_every_way(Listener& listener, const std::vector<std::string>& names,
                   const std::function<std::string(const std::string&)>& evaluate,
                   const std::function<bool(const std::function<bool()>&)>& wait_until) {
  evaluate("const port = " + std::to_string(listener.port()) + ";\nconst names = " + json(names).dump() + ";\n" +
           WAYS_OF_ASKING);
  json outcomes;
  bool reached = false;
  const bool ended = wait_until([&] {
    reached = listener.has_connection();
    outcomes = json::parse(evaluate("return outcomes;"));
    return reached || outcomes.size() == names.size();
  });
  if (reached) ADD_FAILURE() << "the listener was reached: " << listener.first_line_of_connection();
  if (!ended) ADD_FAILURE() << "the page did not hear of every request's end: " << outcomes.dump();
  // The listener sees a connection when one is made.
  const testing::LoopbackConnection control(listener.port());
  EXPECT_TRUE(control.connected() && wait_until([&] { return listener.has_connection(); }));
  return outcomes;
}

json all_failed(const std::vector<std::string>& names) {
  json outcomes = json::object();
  for (const std::string& name : names) outcomes[name] = "failed";
  return outcomes;
}

const std::vector<std::string> EVERY_WAY = {"fetch", "xhr", "image", "style sheet", "event source", "web socket"};

// The window as the program shows it: fresh, and once more after its page's process died and the
// page was loaded again in a new one.
class PageRequestsTest : public ::testing::TestWithParam<bool> {};

TEST_P(PageRequestsTest, NoRequestOfThePageReachesALoopbackListener) {
  const bool after_restart = GetParam();
  Listener listener;
  WindowPlugin plugin = testing::load_test_plugin();
  testing::TestWindow window(plugin, testing::window_settings("AmberLocker v1.0.0", "<!DOCTYPE html><p>page</p>"), {});
  window.wait_loaded();
  if (after_restart) {
    const std::vector<pid_t> pages = testing::web_processes_below(::getpid());
    ASSERT_FALSE(pages.empty());
    for (const pid_t page : pages) ::kill(page, SIGKILL);
    window.wait_loaded(2);
  }
  const auto evaluate = [&](const std::string& script) { return window.evaluate(script); };
  const auto wait_until = [&](const std::function<bool()>& condition) { return window.wait_until(condition); };
  EXPECT_EQ(ask_every_way(listener, EVERY_WAY, evaluate, wait_until), all_failed(EVERY_WAY));
}

INSTANTIATE_TEST_SUITE_P(Window, PageRequestsTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "AfterItsProcessDied" : "Fresh";
                         });

// The guard alone, in a plain web view of a context of its own (no content filter, no bridge): its
// pages' requests for anything but their own document are refused before they leave the page's
// process. (The handshake of a WebSocket does not pass there; the window's content filter stops it.)
class GuardOnlyView {
 public:
  explicit GuardOnlyView(const char* page_uri) {
    if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("no display");
    context_ = webkit_web_context_new_ephemeral();
    webkit_web_context_register_uri_scheme(context_, "guard-test", answer_nothing, nullptr, nullptr);
    webkit_web_context_set_web_extensions_directory(context_, AMBER_WEB_EXTENSION_FOLDER);
    // The guard's data: the page's address and the user namespace that its process must share.
    const std::string user_namespace = std::filesystem::read_symlink("/proc/self/ns/user").string();
    webkit_web_context_set_web_extensions_initialization_user_data(
        context_, g_variant_new("(ss)", page_uri, user_namespace.c_str()));
    view_ = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new_with_context(context_)));
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), &loaded_);
    webkit_web_view_load_html(view_, "<!DOCTYPE html><p>page</p>", page_uri);
    if (!wait_until([this] { return loaded_; })) throw std::runtime_error("the page did not load");
  }
  GuardOnlyView(const GuardOnlyView&) = delete;
  GuardOnlyView& operator=(const GuardOnlyView&) = delete;
  ~GuardOnlyView() {
    g_object_unref(view_);
    g_object_unref(context_);
  }

  std::string evaluate(const std::string& script) {
    struct Evaluation {
      bool done = false;
      std::string text;
    } evaluation;
    const std::string body = "return JSON.stringify(await (async () => {\n" + script + "\n})());";
    webkit_web_view_call_async_javascript_function(
        view_, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
          auto* settled = static_cast<Evaluation*>(data);
          GError* error = nullptr;
          JSCValue* value =
              webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
          if (value != nullptr) {
            gchar* text = jsc_value_to_string(value);
            settled->text = text;
            g_free(text);
            g_object_unref(value);
          } else {
            settled->text = std::string("failed: ") + error->message;
            g_clear_error(&error);
          }
          settled->done = true;
        },
        &evaluation);
    while (!evaluation.done) g_main_context_iteration(nullptr, TRUE);
    return evaluation.text;
  }

  static bool wait_until(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end) return false;
      g_main_context_iteration(nullptr, FALSE);
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

 private:
  static void answer_nothing(WebKitURISchemeRequest* request, gpointer) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not available");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  }
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer loaded) {
    if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(loaded) = true;
  }

  WebKitWebContext* context_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool loaded_ = false;
};

TEST(WebProcessGuard, AloneRefusesEveryRequestButTheOneForThePagesDocument) {
  Listener listener;
  GuardOnlyView view("guard-test://page/");
  EXPECT_EQ(view.evaluate("return location.href;"), "\"guard-test://page/\"") << "the page's own document loads";
  const std::vector<std::string> names = {"fetch", "xhr", "image", "style sheet", "event source"};
  const auto evaluate = [&](const std::string& script) { return view.evaluate(script); };
  EXPECT_EQ(ask_every_way(listener, names, evaluate, GuardOnlyView::wait_until), all_failed(names));
}

}  // namespace
}  // namespace amberlocker
