// The real window of the host library under a private Xvfb display, with a table of stand-in
// operations.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/support/bytes.h"
#include "tests/support/child_process.h"
#include "tests/support/process_tree.h"
#include "tests/support/test_window.h"
#include "tests/support/xvfb_display.h"
#include "vault/hex.h"

namespace amberlocker {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// GoogleTest takes ownership of the environment and runs its SetUp before the first test, provided
// it is registered before RUN_ALL_TESTS. Initialising a namespace-scope constant gets the call
// made that early; the pointer itself is not used again.
const auto* const xvfb = ::testing::AddGlobalTestEnvironment(new testing::XvfbEnvironment);

// The document's title differs from the one in the window settings, so a window that took its
// title from the page would fail ShowsGivenTitleAndSize. The marker paragraph is what
// ShowsTheDocumentHandedOverAsText reads back.
constexpr const char* PAGE = R"HTML(<!DOCTYPE html>
<html><head><title>The document's own title</title></head>
<body><p id="marker">page from text</p></body></html>)HTML";

// Hex keeps an answer plain ASCII when the argument is not valid UTF-8: json's dump() throws on
// such text, so the bytes could not be sent back as they are.
std::string hex_of(const std::string& bytes) { return to_hex(testing::bytes(bytes)); }

// Fixture for one window per test. Inside this namespace a plain testing:: means the project's own
// support code, so GoogleTest's names need the leading ::. A test calls open() first, then drives
// the page through eval(), while the operations record what reached the host in call_threads_ and
// later_.
class WindowTest : public ::testing::Test {
 protected:
  WindowTest() : plugin_(testing::load_test_plugin()) {}

  // The stand-in operations, in the order in which the bridge object must list them.
  std::vector<Operation> operations() {
    // The lambdas that capture this write into the fixture's members, so the fixture has to
    // outlive the window that holds them. BridgeObjectIsFrozenAndHoldsExactlyTheOperations lists
    // these names in the same order; adding, renaming or moving an entry means changing that list
    // too.
    return {
        answered_at_once("echo", 1,
                         [this](const std::vector<std::string>& args) {
                           // Recorded so that a test can check which thread the host calls
                           // operations on. The vector has no lock, which fits calls arriving on
                           // the test's own thread.
                           call_threads_.push_back(std::this_thread::get_id());
                           return json{{"z", 1}, {"a", 2}, {"text", args[0]}}.dump();
                         }),
        answered_at_once("nested", 0,
                         [](const std::vector<std::string>&) {
                           // The keys are out of alphabetical order on purpose: a step that sorted
                           // the members would turn z, a, m, s into a, m, s, z and show up in the
                           // comparison.
                           return std::string(R"({"z":1,"a":2,"m":[3,{"y":true,"b":null}],"s":"x"})");
                         }),
        answered_at_once("bytes", 1,
                         [](const std::vector<std::string>& args) {
                           return json{{"hex", hex_of(args[0])}}.dump();
                         }),
        answered_at_once(
            "fail", 0,
            [](const std::vector<std::string>&) -> std::string { throw std::runtime_error("the vault is sealed"); }),
        {"later", 1,
         [this](const std::vector<std::string>& args, PendingReply reply) {
           // The reply is kept rather than answered, so the page's promise stays pending until a
           // test resolves, rejects or destroys the stored entry. The argument is kept beside it
           // to tell the calls apart.
           later_.emplace_back(args[0], std::move(reply));
         }},
        answered_at_once("pair", 2,
                         [](const std::vector<std::string>& args) {
                           return json{{"first", args[0]}, {"second", args[1]}}.dump();
                         }),
    };
  }

  // Returns once the first load is complete, so scripts can run straight away. The reference
  // points into window_ and dies with it, on window_.reset() or at the end of the test.
  testing::TestWindow& open(std::string html = PAGE) {
    WindowSettings settings = testing::window_settings("AmberLocker v1.0.0", std::move(html));
    window_ = std::make_unique<testing::TestWindow>(plugin_, std::move(settings), operations());
    window_->wait_loaded();
    return *window_;
  }

  // Needs open() first, since window_ is empty until then. Scripts may use return and await at
  // their top level. The answer comes back as JSON text, and json::parse throws on anything else,
  // which fails the test.
  json eval(const std::string& script) { return json::parse(window_->evaluate(script)); }

  WindowPlugin plugin_;
  std::vector<std::thread::id> call_threads_;
  std::vector<std::pair<std::string, PendingReply>> later_;
  // Declared last so that it is destroyed first: the window goes while the members its operations
  // write to, and the plugin it came from, still exist. Replies left in later_ are then dropped
  // after the window has gone.
  std::unique_ptr<testing::TestWindow> window_;
};

TEST_F(WindowTest, ShowsGivenTitleAndSize) {
  auto& window = open();
  EXPECT_EQ(window.title(), "AmberLocker v1.0.0");
  const amber_window_facts facts = window.facts();
  EXPECT_TRUE(facts.visible);
  EXPECT_EQ(facts.width, 700);
  EXPECT_EQ(facts.height, 800);
  // The page sees the same 700 by 800 as the window facts report, so nothing else takes up room
  // inside the window.
  EXPECT_EQ(eval("return [innerWidth, innerHeight];"), json::parse("[700, 800]"));
}

TEST_F(WindowTest, ShowsTheDocumentHandedOverAsText) {
  open();
  EXPECT_EQ(eval("return document.getElementById('marker').textContent;"), "page from text");
  EXPECT_EQ(eval("return location.href;"), "amberlocker://app/");
}

// The body is empty and sets no background, so the sampled colour has to come from behind the
// page.
TEST_F(WindowTest, PaintsTheBackgroundColourBehindThePage) {
  auto& window = open("<!DOCTYPE html><html><body></body></html>");
  // The inner callback runs one frame after the outer one, so by the time the promise resolves the
  // page has been through a full frame.
  eval("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));");
  std::optional<unsigned> pixel;
  // Drawing may reach the display later than the page's own frame, so the pixel is polled: up to
  // 100 rounds of 20 ms, about two seconds. An empty optional compares unequal to the colour, so a
  // sample that is not available yet also leads to another round. The point (350, 400) is the
  // middle of the window.
  for (int tries = 0; tries < 100 && pixel != 0x0f0c29u; ++tries) {
    window.iterate(20ms);
    pixel = window.pixel(350, 400);
  }
  ASSERT_TRUE(pixel.has_value());
  EXPECT_EQ(*pixel, 0x0f0c29u);
}

TEST_F(WindowTest, PageIsASecureContextWithClipboard) {
  open();
  // Browsers expose navigator.clipboard to secure contexts only. The && keeps a missing clipboard
  // from throwing, so a failure shows up as "undefined" in the compared list.
  EXPECT_EQ(eval("return [isSecureContext, typeof navigator.clipboard, "
                 "typeof (navigator.clipboard && navigator.clipboard.writeText)];"),
            json::parse(R"([true, "object", "function"])"));
}

TEST_F(WindowTest, BridgeObjectIsFrozenAndHoldsExactlyTheOperations) {
  open();
  // Writing to a frozen object throws in strict code and does nothing in sloppy code. The empty
  // catch blocks accept both, and the facts gathered afterwards decide the test.
  // getOwnPropertyNames also lists members that are not enumerable, so a hidden extra would be
  // seen.
  const json facts = eval(R"JS(
    const bridge = window.amberlocker;
    const before = bridge.echo;
    try { bridge.echo = null; } catch (e) {}
    try { bridge.extra = () => 1; } catch (e) {}
    try { window.amberlocker = {}; } catch (e) {}
    return {
      names: Object.getOwnPropertyNames(bridge),
      frozen: Object.isFrozen(bridge),
      same: window.amberlocker === bridge && bridge.echo === before,
      functions: Object.values(bridge).every((f) => typeof f === "function"),
      promise: bridge.echo("x") instanceof Promise,
    };)JS");
  EXPECT_EQ(facts["names"], json::parse(R"(["echo","nested","bytes","fail","later","pair"])"));
  EXPECT_EQ(facts["frozen"], true);
  EXPECT_EQ(facts["same"], true);
  EXPECT_EQ(facts["functions"], true);
  EXPECT_EQ(facts["promise"], true);
}

TEST_F(WindowTest, ResolvesWithTheAnswerMembersInOrder) {
  open();
  // Compares the raw text from evaluate() rather than parsed values, so member order and exact
  // form both count.
  EXPECT_EQ(window_->evaluate("return await amberlocker.nested();"),
            R"({"z":1,"a":2,"m":[3,{"y":true,"b":null}],"s":"x"})");
  EXPECT_EQ(window_->evaluate(R"(return await amberlocker.echo("h\u00e9llo \"q\" </script>");)"),
            R"({"z":1,"a":2,"text":"héllo \"q\" </script>"})");
  // Calls run on the GUI thread, which is this test's thread.
  ASSERT_EQ(call_threads_.size(), 1u);
  // One entry is expected although two calls were made, because nested does not record its thread.
  EXPECT_EQ(call_threads_[0], std::this_thread::get_id());
}

// The argument's value is "}); window.ran = true; ({" with its quotes. Pasted unescaped into
// script text, it could close a string and an object and run the assignment. The test wants
// window.ran still false and the same text back unchanged.
TEST_F(WindowTest, AnswerIsDataNeverRunAsScript) {
  open();
  EXPECT_EQ(eval(R"JS(
    window.ran = false;
    const answer = await amberlocker.echo("\"}); window.ran = true; ({\"");
    return [window.ran, answer.text];)JS"),
            json::parse(R"([false, "\"}); window.ran = true; ({\""])"));
}

// The exception thrown in the operation's C++ code must surface as a JavaScript Error carrying the
// same text, and the echo afterwards shows that the bridge still answers.
TEST_F(WindowTest, FailedOperationRejectsWithItsMessageAndLaterCallsWork) {
  open();
  EXPECT_EQ(eval(R"JS(
    try { await amberlocker.fail(); return "resolved"; }
    catch (e) { return [e instanceof Error, e.message]; })JS"),
            json::parse(R"([true, "the vault is sealed"])"));
  EXPECT_EQ(eval("return (await amberlocker.echo('after')).text;"), "after");
}

// One row of the refusal table. The label also becomes the test's name suffix, so it must be
// unique and hold only letters, digits and underscores.
struct BadCall {
  const char* label;
  const char* call;     // script expression that makes the call; TOKEN stands for the bridge token
  const char* message;  // a part of the rejection's message
};

// GoogleTest finds this by argument-dependent lookup. Without it a failing parameter would be
// printed as the raw bytes of the struct, which are just pointers.
void PrintTo(const BadCall& c, std::ostream* out) { *out << c.label; }

class WindowRefusesCall : public WindowTest, public ::testing::WithParamInterface<BadCall> {};

TEST_P(WindowRefusesCall, RejectsAndKeepsServing) {
  open();
  std::string call = GetParam().call;
  const auto at = call.find("TOKEN");
  // Replaces the first TOKEN, five characters long, with the real token as a quoted JavaScript
  // string. Rows without the placeholder go through unchanged, among them those meant to be
  // refused for a wrong or absent token.
  if (at != std::string::npos) call.replace(at, 5, "\"" + window_->bridge_token() + "\"");
  // The await has to sit inside the try, or a rejected promise would escape the catch. A call that
  // wrongly succeeds yields the plain string 'resolved', which the is_array check below catches.
  const json outcome = eval("try { await " + call +
                            "; return 'resolved'; } catch (e) { return [e instanceof Error, String(e.message)]; }");
  ASSERT_TRUE(outcome.is_array()) << outcome.dump();
  EXPECT_EQ(outcome[0], true);
  EXPECT_THAT(outcome[1].get<std::string>(), HasSubstr(GetParam().message));
  EXPECT_EQ(eval("return (await amberlocker.echo('still')).text;"), "still");
}

INSTANTIATE_TEST_SUITE_P(
    Table, WindowRefusesCall,
    ::testing::Values(
        BadCall{"too_few_arguments", "amberlocker.pair('a')", "\"pair\" takes 2 arguments, got 1"},
        BadCall{"too_many_arguments", "amberlocker.echo('a', 'b')", "\"echo\" takes 1 argument, got 2"},
        BadCall{"no_arguments", "amberlocker.echo()", "takes 1 argument, got 0"},
        BadCall{"number_argument", "amberlocker.echo(5)", "argument 1 of \"echo\" is not text"},
        BadCall{"undefined_argument", "amberlocker.pair('a', undefined)", "argument 2 of \"pair\" is not text"},
        BadCall{"object_argument", "amberlocker.echo({})", "is not text"},
        BadCall{"unsendable_argument", "amberlocker.echo(1n)", "cannot be sent"},
        BadCall{"unknown_name",
                "window.webkit.messageHandlers.amberlocker.postMessage({t: TOKEN, n: 'bogus', a: '[]'})",
                "unknown operation \"bogus\""},
        BadCall{"malformed_arguments",
                "window.webkit.messageHandlers.amberlocker.postMessage({t: TOKEN, n: 'echo', a: '[\"x\"'})",
                "malformed arguments"},
        BadCall{"wrong_token",
                "window.webkit.messageHandlers.amberlocker.postMessage({t: 'guess', n: 'echo', a: '[\"x\"]'})",
                "bridge call refused"},
        BadCall{"no_token", "window.webkit.messageHandlers.amberlocker.postMessage({n: 'echo', a: '[\"x\"]'})",
                "bridge call refused"},
        BadCall{"not_an_object", "window.webkit.messageHandlers.amberlocker.postMessage('echo')",
                "bridge call refused"},
        BadCall{"arguments_not_text",
                "window.webkit.messageHandlers.amberlocker.postMessage({t: TOKEN, n: 'echo', a: ['x']})",
                "bridge call refused"}),
    [](const auto& test) { return std::string(test.param.label); });

TEST_F(WindowTest, DeferredRepliesSettleTheirOwnPromisesInAnyOrder) {
  open();
  // Both outcomes are handled in track, so a rejected call does not reject Promise.all, and done
  // resolves once all three have settled.
  eval(R"JS(
    window.settled = [];
    const track = (name, promise) => promise.then(
        (answer) => { settled.push([name, "resolved", answer]); },
        (error) => { settled.push([name, "rejected", error.message]); });
    window.done = Promise.all([track("one", amberlocker.later("one")),
                               track("two", amberlocker.later("two")),
                               track("three", amberlocker.later("three"))]);
    await amberlocker.echo("round trip");  // all three calls have reached the host by now)JS");
  ASSERT_EQ(later_.size(), 3u);
  EXPECT_EQ(later_[0].first, "one");
  EXPECT_EQ(later_[2].first, "three");
  EXPECT_EQ(eval("return settled;"), json::array());

  // The second call is answered first, to show that a reply belongs to its own promise and not to
  // the oldest one waiting.
  later_[1].second.resolve(R"({"n":"two"})");
  // The echo round trip gives the earlier answer time to reach the page before settled is read.
  // The other two calls must still be pending, so one entry is expected.
  EXPECT_EQ(eval("await amberlocker.echo('x'); return settled;"),
            json::parse(R"([["two", "resolved", {"n": "two"}]])"));
  later_[0].second.reject("answered late");
  later_[0].second.resolve(R"({"n":"one"})");  // a second answer is ignored
  later_.erase(later_.begin() + 2);            // dropped unanswered: rejected
  eval("await done;");
  EXPECT_EQ(eval("return settled;"), json::parse(R"([["two", "resolved", {"n": "two"}],
                                                    ["one", "rejected", "answered late"],
                                                    ["three", "rejected", "the call was dropped without an answer"]])"));
}

TEST_F(WindowTest, AnswerThatIsNotAnObjectRejects) {
  open();
  // The catch is attached at once, so p resolves to the error's message. The echo makes sure the
  // call has reached later_ before the host looks there.
  eval("window.p = amberlocker.later('x').catch((e) => e.message); await amberlocker.echo('y');");
  ASSERT_EQ(later_.size(), 1u);
  later_[0].second.resolve("[1, 2");
  EXPECT_EQ(eval("return await p;"), "the operation answered something that is not a JSON object");
}

TEST_F(WindowTest, ReplySettledAfterTheWindowClosedIsHarmless) {
  open();
  // The later call is deliberately not awaited: nothing answers it yet, so the script would not
  // finish.
  eval("amberlocker.later('x'); await amberlocker.echo('y');");
  ASSERT_EQ(later_.size(), 1u);
  // The counter is read before and after closing. No change shows the reply outlived the window
  // unanswered, and the step of one further down shows that resolve() still completes.
  const unsigned settled = testing::settled_replies();
  window_.reset();
  ASSERT_EQ(testing::settled_replies(), settled) << "closing the window settled the call";
  later_[0].second.resolve(R"({"late":true})");  // reaches no page, and does no harm
  EXPECT_EQ(testing::settled_replies(), settled + 1);
}

TEST_F(WindowTest, LoneSurrogateArrivesAsGeneralizedUtf8) {
  open();
  // In the raw literal the escape is decoded by JavaScript, not C++. U+D800 alone is no valid
  // character, yet it is encoded by the usual three-byte pattern: ed a0 80. In the next case the
  // lone U+DC00 gives ed b0 80, while the proper pair that follows it joins into one four-byte
  // character, f0 9f 98 80.
  EXPECT_EQ(eval(R"(return (await amberlocker.bytes("\ud800")).hex;)"), "eda080");
  EXPECT_EQ(eval(R"(return (await amberlocker.bytes("a\udc00\ud83d\ude00")).hex;)"), "61edb080f09f9880");
}

// A page served on the loopback interface while the object lives, to navigate to. The server
// looks at its stop flag between short waits, so that a connection that stays open (the web view
// may connect ahead of a navigation) does not hold it up.
class LoopbackPage {
 public:
  // The zeroed address leaves the port at 0, so the kernel picks a free one and parallel runs do
  // not collide; getsockname reads it back for url(). The thread starts last, once the members it
  // uses are set.
  LoopbackPage() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(listener_, 8) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      throw std::runtime_error("cannot listen on the loopback interface");
    }
    port_ = ntohs(address.sin_port);
    server_ = std::thread([this] { serve(); });
  }
  // Not copyable: the object owns a descriptor and a thread, and that thread holds a pointer to
  // this very object.
  LoopbackPage(const LoopbackPage&) = delete;
  LoopbackPage& operator=(const LoopbackPage&) = delete;
  // The order matters. The flag ends the waits, within about 20 ms, and the join makes sure the
  // thread is done with the listener before it is closed; closing first could leave the thread
  // polling a descriptor number already reused elsewhere.
  ~LoopbackPage() {
    stop_ = true;
    server_.join();
    close(listener_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  // Waits until fd is readable; false once the server is asked to stop.
  bool wait_readable(int fd) const {
    pollfd entry{fd, POLLIN, 0};
    while (!stop_) {
      // A timeout (0) and an error (-1) both lead to another look at the flag. A hang-up also
      // counts as readable, and the caller's recv then returns 0 or less.
      if (poll(&entry, 1, 20) > 0) return true;
    }
    return false;
  }

  // Handles one connection at a time. The request is read but not parsed, so every path gets the
  // same page.
  void serve() {
    while (wait_readable(listener_)) {
      const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      char request[2048];
      if (wait_readable(client) && recv(client, request, sizeof request, 0) > 0) {
        // No Content-Length is sent; in HTTP/1.0 closing the connection marks the end of the body.
        static constexpr char ANSWER[] =
            "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n"
            "<p>another page</p>";
        // MSG_NOSIGNAL matters because the client may have gone already, and the SIGPIPE raised
        // without it would end the whole test process. The -1 leaves out the literal's terminating
        // zero.
        [[maybe_unused]] const ssize_t sent = send(client, ANSWER, sizeof ANSWER - 1, MSG_NOSIGNAL);
      }
      close(client);
    }
  }

  int listener_ = -1;
  int port_ = 0;
  // Atomic because the destructor sets it on the test's thread while the server thread reads it.
  std::atomic<bool> stop_{false};
  std::thread server_;
};

// One way for a page to try to leave. The script may use LOOPBACK_URL, which the test defines in
// the page beforehand.
struct Navigation {
  const char* label;
  const char* script;
};

void PrintTo(const Navigation& c, std::ostream* out) { *out << c.label; }

class WindowRefusesNavigation : public WindowTest, public ::testing::WithParamInterface<Navigation> {};

TEST_P(WindowRefusesNavigation, AndThePageStaysOurs) {
  const LoopbackPage other;
  auto& window = open();
  // A global variable lives as long as its document. That is what exposes a reload, after which
  // the address would look the same but stillHere would be gone.
  eval("window.stillHere = 'yes'; window.LOOPBACK_URL = '" + other.url() + "';");
  const unsigned before = window.facts().refused_navigations;
  eval(GetParam().script);
  // The refusal is counted by the host some time after the script has run, so the test waits for
  // the counter to move from its earlier value.
  ASSERT_TRUE(window.wait_until([&] { return window.facts().refused_navigations != before; }));
  // A navigation that had been let through would have replaced the page by now.
  window.iterate(300ms);
  EXPECT_EQ(eval("return [location.href, window.stillHere, typeof amberlocker.echo];"),
            json::parse(R"(["amberlocker://app/", "yes", "function"])"));
}

// Targets that would load if they were let through: a blank document, and a page served on the
// loopback interface by this test (LOOPBACK_URL stands for its address).
INSTANTIATE_TEST_SUITE_P(
    Table, WindowRefusesNavigation,
    ::testing::Values(Navigation{"location_to_blank", "location.href = 'about:blank';"},
                      Navigation{"location_to_http", "location.href = LOOPBACK_URL;"},
                      Navigation{"location_to_own_scheme", "location.href = 'amberlocker://app/other';"},
                      Navigation{"reload", "location.reload();"},
                      Navigation{"link", R"(const a = document.createElement('a'); a.href = LOOPBACK_URL;
                              document.body.append(a); a.click();)"},
                      Navigation{"link_to_new_window", R"(const a = document.createElement('a');
                              a.href = 'about:blank'; a.target = '_blank';
                              document.body.append(a); a.click();)"},
                      Navigation{"form_submit", R"(const f = document.createElement('form');
                              f.action = 'about:blank'; document.body.append(f); f.submit();)"}),
    [](const auto& test) { return std::string(test.param.label); });

TEST_F(WindowTest, ScriptCannotOpenWindows) {
  open();
  // window.open returns null when no window was made. The pause afterwards leaves time for a
  // navigation of the existing page to show itself.
  EXPECT_EQ(eval("return window.open('about:blank') === null;"), true);
  window_->iterate(300ms);
  EXPECT_EQ(eval("return location.href;"), "amberlocker://app/");
}

TEST_F(WindowTest, ClosingTheWindowEndsTheLoopWithoutFailure) {
  auto& window = open();
  // The close is asked for before the loop starts, so run() has to notice it and return instead of
  // waiting. An empty result means an ordinary end; DeadPageIsReportedAndReloadedUntilItKeepsDying
  // covers the other outcome.
  window.request_close();
  EXPECT_EQ(window.run(), std::nullopt);
  EXPECT_FALSE(window.facts().visible);
}

// Runs a command (no shell) to its end and answers its exit status, or -1; its output is kept
// for a failure's message.
int run_command(const std::vector<std::string>& argv, std::string* output = nullptr) {
  testing::ChildOptions options;
  options.argv = argv;
  testing::ChildProcess child(options);
  // A wait that yields no exit status within 120 seconds becomes -1, which callers comparing with
  // 0 treat as failure.
  const int status = child.wait(std::chrono::seconds(120)).value_or(-1);
  if (output != nullptr) *output = child.out() + child.err();
  return status;
}

// Tries the real thing: a trivial command in new process, host name and network namespaces. Exit
// status 0 means that bubblewrap could create them all here.
bool bubblewrap_works_here() {
  return run_command({"/usr/bin/bwrap", "--ro-bind", "/", "/", "--unshare-pid", "--unshare-uts", "--unshare-net",
                      "--die-with-parent", "--", "true"}) == 0;
}

// The page's process shares the window's namespaces, even where bubblewrap could build the web
// view component's sandbox: that sandbox would put it in a user namespace of its own, where the
// user's other processes hold every capability (the web process guard confines it instead).
TEST_F(WindowTest, PageRunsInTheWindowsOwnNamespacesEvenWhereBubblewrapWorks) {
  auto& window = open();
  const auto processes = testing::web_processes_below(getpid());
  // Without this check an empty list would skip the loop below and pass without testing anything.
  ASSERT_FALSE(processes.empty());
  EXPECT_FALSE(window.facts().sandboxed);
  for (const pid_t page : processes) {
    for (const char* kind : {"user", "pid", "net", "mnt"}) {
      std::error_code closed;
      // A namespace link reads like "user:[4026531837]", and two processes share a namespace when
      // these texts are equal. The error_code form turns a refused read into a value instead of an
      // exception.
      const fs::path theirs = fs::read_symlink("/proc/" + std::to_string(page) + "/ns/" + kind, closed);
      if (closed) {
        // Only root may look into the page's process (it is not dumpable), so a user of its own
        // namespace would be refused nothing.
        EXPECT_NE(getuid(), 0u) << kind;
        continue;
      }
      EXPECT_EQ(theirs, fs::read_symlink(std::string("/proc/self/ns/") + kind)) << kind;
    }
  }
}

// Where bubblewrap cannot build a sandbox (here: a user namespace that may not create namespaces,
// as for users whom the system forbids them), the web view component would end the whole program
// if its sandbox were on. The window must work without it. The test runs itself again in such a
// namespace; the inner run checks the window there.
TEST_F(WindowTest, WithoutAUsableSandboxThePageStillRunsUnsandboxed) {
  // This branch must come before the root check. The inner run has user ID 1000, so it would
  // otherwise skip, and a skipped test exits with 0, which the outer run would take for success.
  if (std::getenv("AMBER_TEST_SANDBOX_UNUSABLE") != nullptr) {
    ASSERT_FALSE(bubblewrap_works_here()) << "the inner run was meant to have no usable bubblewrap";
    auto& window = open();
    EXPECT_FALSE(window.facts().sandboxed);
    EXPECT_EQ(eval("return (await amberlocker.echo('unsandboxed')).text;"), "unsandboxed");
    return;
  }
  // Reached by the outer run only. Without a working bubblewrap it could not build the restricted
  // namespace for the inner run.
  if (getuid() != 0 || !bubblewrap_works_here()) GTEST_SKIP() << "needs root and a working bubblewrap";
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  // --disable-userns is what makes bubblewrap unusable inside. The program's path is resolved here
  // because within the command /proc/self/exe would name another program, and the filter limits
  // the inner run to this one test.
  const std::vector<std::string> command = {
      "/usr/bin/bwrap",
      "--dev-bind",
      "/",
      "/",
      "--unshare-user",
      "--uid",
      "1000",
      "--gid",
      "1000",
      "--disable-userns",
      "--setenv",
      "HOME",
      "/tmp",
      "--setenv",
      "MESA_SHADER_CACHE_DISABLE",
      "true",
      "--setenv",
      "AMBER_TEST_SANDBOX_UNUSABLE",
      "1",
      "--",
      fs::read_symlink("/proc/self/exe").string(),
      std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()};
  std::string output;
  EXPECT_EQ(run_command(command, &output), 0) << output;
}

TEST_F(WindowTest, DeadPageIsReportedAndReloadedUntilItKeepsDying) {
  auto& window = open();
  // Deaths one and two must each bring a notice and a fresh load; the third must end in a failure
  // instead.
  for (unsigned death = 1; death <= 3; ++death) {
    // Looked up afresh in each round, because a reloaded page runs in a new process with a new ID.
    const auto processes = testing::web_processes_below(getpid());
    ASSERT_FALSE(processes.empty()) << "death " << death;
    for (const pid_t pid : processes) kill(pid, SIGKILL);
    ASSERT_TRUE(window.wait_until([&] { return window.facts().page_terminations >= death; })) << "death " << death;
    if (death < 3) {
      ASSERT_EQ(window.notices().size(), death);
      EXPECT_THAT(window.notices().back(), StartsWith("the page's web process crashed"));
      // The first load counts as 1, so after death 1 the test waits for load 2, and after death 2
      // for load 3.
      window.wait_loaded(death + 1);
      EXPECT_EQ(eval("return [(await amberlocker.echo('back')).text, location.href];"),
                json::parse(R"(["back", "amberlocker://app/"])"));
    }
  }
  // After the third death no reload is awaited. The loop must hand back a failure that names the
  // count.
  const auto failure = window.run();
  ASSERT_TRUE(failure.has_value());
  EXPECT_THAT(*failure, HasSubstr("3 times"));
}

}  // namespace
}  // namespace amberlocker
