// The page over a scripted bridge whose every call waits until the test answers or fails it: what
// the real operations cannot produce on demand. Failed calls, answers in another order than the
// calls, and polls that are still under way when mining stops or starts again.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/page/page_driver.h"
#include "tests/page/poll_timers.h"
#include "tests/support/xvfb_display.h"

namespace amberlocker {
namespace {

using json = nlohmann::ordered_json;
using testing::PageCall;
using testing::PageDriver;
using namespace std::chrono_literals;

const auto* const xvfb = ::testing::AddGlobalTestEnvironment(new testing::XvfbEnvironment);

using testing::DASHBOARD_ONLY;
using testing::LOCK_ONLY;
using testing::WALLET_TAB;

std::string stats(int hashes, int rate) { return json({{"hashes", hashes}, {"hps", rate}}).dump(); }
const std::string OK = R"({"ok":true})";

struct Held {
  std::string name;
  std::vector<std::string> args;
  PendingReply reply;
};

class ScriptedBridgeTest : public ::testing::Test {
 public:
  ScriptedBridgeTest() { testing::watch_poll_timers(page); }

  // The six operations of the page, each held until the test settles it, and one more that answers
  // at once: a call of it made after settling another has reached the page after that one.
  std::vector<Operation> operations() {
    std::vector<Operation> table;
    const std::pair<const char*, std::size_t> signatures[] = {
        {"unlock", 1}, {"create", 1}, {"start_mining", 1}, {"stop_mining", 0}, {"get_mining_stats", 0}, {"send", 3}};
    for (const auto& [name, arity] : signatures) {
      table.push_back(
          {name, arity, [this, op = std::string(name)](const std::vector<std::string>& args, PendingReply reply) {
             calls.push_back({op, args});
             held.push_back({op, args, std::move(reply)});
           }});
    }
    table.push_back(answered_at_once("round_trip", 0, [](const std::vector<std::string>&) { return OK; }));
    return table;
  }

  std::size_t held_count(const std::string& name) const { return testing::count_named(held, name); }
  std::size_t call_count(const std::string& name) const { return testing::count_named(calls, name); }

  // Waits for the oldest held call of `name` and hands over its reply.
  PendingReply take(const std::string& name) {
    EXPECT_TRUE(page.wait_until([&] { return held_count(name) > 0; })) << "no call of " << name;
    for (auto it = held.begin(); it != held.end(); ++it) {
      if (it->name == name) {
        PendingReply reply = std::move(it->reply);
        held.erase(it);
        return reply;
      }
    }
    throw std::runtime_error("no call of " + name);
  }

  // Returns once everything settled so far has reached the page and the page has acted on it.
  void round_trip() { page.eval("await amberlocker.round_trip(); await new Promise((r) => setTimeout(r, 0));"); }

  // Everything that the page shows or keeps.
  json snapshot() {
    return page.eval(R"JS(
      const value = (id) => document.getElementById(id).value;
      return {
        screens: __screens(),
        shownTabs: ["tab-wallet", "tab-send", "tab-mining"].filter((id) => __shown(document.getElementById(id))),
        marked: [...document.querySelectorAll(".nav button")].filter((b) => b.classList.contains("active"))
                    .map((b) => b.textContent),
        address: document.getElementById("address").textContent,
        miningState: document.getElementById("miningState").textContent,
        startShown: !document.getElementById("btnStartMine").classList.contains("hidden"),
        stopShown: !document.getElementById("btnStopMine").classList.contains("hidden"),
        pulsing: document.getElementById("minerStatus").classList.contains("mining-active"),
        hashes: document.getElementById("hashCount").textContent,
        rate: document.getElementById("hashrate").textContent,
        fields: ["unlockPass", "createPass", "createPass2", "sendCoin", "sendTo", "sendAmount"].map(value),
        walletData: walletData,
        alerts: __alerts.map((a) => a.text),
      };)JS");
  }

  void to_dashboard(const std::string& address = "0xfeed") {
    page.fill("unlockPass", "pass word");
    page.click("Unlock");
    take("unlock").resolve(json({{"ok", true}, {"address", address}}).dump());
    ASSERT_TRUE(page.wait_until([&] { return page.screens() == DASHBOARD_ONLY; }));
  }

  // From the dashboard: the mining tab, mining started and its first poll answered.
  void to_running() {
    to_dashboard();
    page.click_nav("Mining");
    page.click("▶ Start Mining");
    take("start_mining").resolve(OK);
    take("get_mining_stats").resolve(stats(5, 1500000));
    ASSERT_TRUE(page.wait_until([&] { return page.mining()["rate"] == "1500000"; }));
  }

  // Clicks stop and answers it; returns once the page shows "Stopped".
  void stop() {
    page.click("⬛ Stop Mining");
    take("stop_mining").resolve(OK);
    ASSERT_TRUE(page.wait_until([&] { return page.mining()["state"] == "Stopped"; }));
  }

  // After "Stopped" shows: answers every poll that is held or still comes, with hash counts 100,
  // 101, ... and rate 0, and starts every poll timer that is held, until no poll waits at the host
  // and every poll timer that was set has run to its end (a poll comes only from a timer, so none
  // can come after that); a page that never stops polling is given up on after 20 answers.
  // Answers how many polls were answered.
  int drain_polls() {
    int answered = 0;
    for (;;) {
      round_trip();  // every poll asked for so far has reached the host
      if (held_count("get_mining_stats") > 0) {
        if (answered == 20) {
          ADD_FAILURE() << "the polls do not end";
          break;
        }
        take("get_mining_stats").resolve(stats(100 + answered, 0));
        ++answered;
        continue;
      }
      if (testing::release_poll_timers(page) > 0) continue;
      const json timers = testing::poll_timers(page);
      if (timers["waiting"] == 0 && timers["running"] == 0) break;
      page.window().iterate(10ms);  // a timer on its way
    }
    return answered;
  }

  std::vector<PageCall> calls;
  std::deque<Held> held;
  PageDriver page{operations()};
};

// A failed call ends its function there: nothing is shown and nothing changes (a failed create
// says why: below).
struct FailureCase {
  const char* name;
  std::function<void(ScriptedBridgeTest&)> prepare;
  std::function<void(ScriptedBridgeTest&)> act;  // makes the call that fails
  const char* operation;
  std::function<void(ScriptedBridgeTest&)> after;  // what else holds after the failure
};
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class FailedCallTest : public ScriptedBridgeTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailedCallTest, EndsTheFunctionSilentlyWithNothingChanged) {
  const FailureCase& c = GetParam();
  c.prepare(*this);
  if (HasFatalFailure()) return;
  const json before = snapshot();
  const std::size_t calls_before = call_count(c.operation);
  if (c.act) c.act(*this);
  take(c.operation).reject("the host failed");
  round_trip();
  EXPECT_EQ(call_count(c.operation), calls_before + 1);
  EXPECT_EQ(snapshot(), before);
  if (c.after) c.after(*this);
}

INSTANTIATE_TEST_SUITE_P(
    Functions, FailedCallTest,
    ::testing::Values(FailureCase{"Unlock",
                                  [](ScriptedBridgeTest& fx) { fx.page.fill("unlockPass", "pass word"); },
                                  [](ScriptedBridgeTest& fx) { fx.page.click("Unlock"); },
                                  "unlock",
                                  {}},
                      FailureCase{"StartMining",
                                  [](ScriptedBridgeTest& fx) {
                                    fx.to_dashboard();
                                    fx.page.click_nav("Mining");
                                  },
                                  [](ScriptedBridgeTest& fx) { fx.page.click("▶ Start Mining"); }, "start_mining",
                                  [](ScriptedBridgeTest& fx) {
                                    // The first poll is asked for at once, so it would have come
                                    // before the round trip; and no timer is set for a later one.
                                    EXPECT_EQ(fx.call_count("get_mining_stats"), 0u) << "no polling begins";
                                    EXPECT_EQ(testing::poll_timers(fx.page)["delays"], json::array())
                                        << "no polling begins";
                                  }},
                      FailureCase{"StopMining", [](ScriptedBridgeTest& fx) { fx.to_running(); },
                                  [](ScriptedBridgeTest& fx) { fx.page.click("⬛ Stop Mining"); }, "stop_mining",
                                  [](ScriptedBridgeTest& fx) {  // still running: the polling goes on
                                    fx.take("get_mining_stats").resolve(stats(6, 1500000));
                                    EXPECT_TRUE(fx.page.wait_until([&] { return fx.page.mining()["hashes"] == "6"; }));
                                    fx.take("get_mining_stats").resolve(stats(7, 1500000));
                                    EXPECT_TRUE(fx.page.wait_until([&] { return fx.page.mining()["hashes"] == "7"; }));
                                  }},
                      FailureCase{"PollOfTheStatistics",
                                  [](ScriptedBridgeTest& fx) { fx.to_running(); },
                                  {},  // the chain's next poll comes by itself and fails
                                  "get_mining_stats",
                                  [](ScriptedBridgeTest& fx) {  // the chain has ended; the display still shows mining
                                    // Its one timer has run to its end and set no other.
                                    EXPECT_EQ(testing::poll_timers(fx.page),
                                              json({{"delays", json::array({1000})}, {"waiting", 0}, {"running", 0}}));
                                    EXPECT_EQ(fx.held_count("get_mining_stats"), 0u);
                                    EXPECT_EQ(fx.call_count("get_mining_stats"), 2u);
                                    EXPECT_EQ(fx.page.mining()["state"], "Mining Active");
                                  }},
                      FailureCase{"Send",
                                  [](ScriptedBridgeTest& fx) {
                                    fx.to_dashboard();
                                    fx.page.click_nav("Send");
                                    fx.page.fill("sendCoin", "BTC");
                                    fx.page.fill("sendTo", "0xabc");
                                    fx.page.fill("sendAmount", "1.5");
                                  },
                                  [](ScriptedBridgeTest& fx) { fx.page.click("Send"); },
                                  "send",
                                  {}}),
    testing::case_name<FailureCase>);

// An answer whose `ok` is not true: unlock shows its own text whatever the answer's error says, send
// shows "Failed: " and the answer's error, and create shows nothing and stays on its screen. Nothing
// else changes: no screen, no field, no walletData.
struct NotOkCase {
  const char* name;
  std::function<void(ScriptedBridgeTest&)> prepare;  // fills the form
  const char* button;
  const char* operation;
  const char* answer;
  std::vector<std::string> shown;
};
void PrintTo(const NotOkCase& c, std::ostream* out) { *out << c.name; }

class NotOkAnswerTest : public ScriptedBridgeTest, public ::testing::WithParamInterface<NotOkCase> {};

TEST_P(NotOkAnswerTest, ShowsOnlyItsOwnMessageAndChangesNothingElse) {
  const NotOkCase& c = GetParam();
  c.prepare(*this);
  if (HasFatalFailure()) return;
  json expected = snapshot();
  const std::size_t calls_before = call_count(c.operation);
  page.click(c.button);
  take(c.operation).resolve(c.answer);
  round_trip();
  testing::settle(page);  // a message that the page defers would have shown by now
  for (const std::string& text : c.shown) expected["alerts"].push_back(text);
  EXPECT_EQ(snapshot(), expected);
  EXPECT_EQ(call_count(c.operation), calls_before + 1);
}

INSTANTIATE_TEST_SUITE_P(Answers, NotOkAnswerTest,
                         ::testing::Values(NotOkCase{"Unlock",
                                                     [](ScriptedBridgeTest& fx) {
                                                       fx.page.fill("unlockPass", "pass word");
                                                     },
                                                     "Unlock",
                                                     "unlock",
                                                     R"({"ok":false,"error":"the host's own words"})",
                                                     {"Invalid password"}},
                                           NotOkCase{"Send",
                                                     [](ScriptedBridgeTest& fx) {
                                                       fx.to_dashboard();
                                                       fx.page.click_nav("Send");
                                                       fx.page.fill("sendCoin", "SOL");
                                                       fx.page.fill("sendTo", "0xabc");
                                                       fx.page.fill("sendAmount", "2.5");
                                                     },
                                                     "Send",
                                                     "send",
                                                     R"({"ok":false,"error":"Insufficient funds"})",
                                                     {"Failed: Insufficient funds"}},
                                           NotOkCase{"Create",
                                                     [](ScriptedBridgeTest& fx) {
                                                       fx.page.click("Create New Wallet");
                                                       fx.page.fill("createPass", "correct horse");
                                                       fx.page.fill("createPass2", "correct horse");
                                                     },
                                                     "Create Wallet",
                                                     "create",
                                                     R"({"ok":false,"error":"no keys today"})",
                                                     {}}),
                         testing::case_name<NotOkCase>);

// A create that fails says so in one message with the failure's text, and the create screen stays
// with the fields as typed; a failure because a wallet is already there leads to the lock screen
// instead, where that wallet can be unlocked. Nothing else changes.
struct CreateFailureCase {
  const char* name;
  const char* failure;  // the text of the failed call
  const char* shown;
  bool to_lock_screen;
};
void PrintTo(const CreateFailureCase& c, std::ostream* out) { *out << c.name; }

class FailedCreateTest : public ScriptedBridgeTest, public ::testing::WithParamInterface<CreateFailureCase> {};

TEST_P(FailedCreateTest, SaysWhyOnceAndKeepsTheFields) {
  const CreateFailureCase& c = GetParam();
  page.click("Create New Wallet");
  page.fill("createPass", "correct horse");
  page.fill("createPass2", "correct horse");
  json expected = snapshot();
  page.click("Create Wallet");
  take("create").reject(c.failure);
  round_trip();
  testing::settle(page);  // a second message, which must not come, would have shown by now
  expected["alerts"].push_back(c.shown);
  if (c.to_lock_screen) expected["screens"] = LOCK_ONLY;
  EXPECT_EQ(snapshot(), expected);
  EXPECT_EQ(call_count("create"), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FailedCreateTest,
    ::testing::Values(CreateFailureCase{"ReadOnlyFolder", "cannot create vault.dat: Read-only file system",
                                        "Could not create the wallet: cannot create vault.dat: Read-only file system",
                                        false},
                      CreateFailureCase{"FullDisk", "cannot write vault.dat: No space left on device",
                                        "Could not create the wallet: cannot write vault.dat: No space left on device",
                                        false},
                      CreateFailureCase{"NoText", "", "Could not create the wallet: ", false},
                      CreateFailureCase{"WalletAlreadyThere", "a wallet already exists in vault.dat",
                                        "A wallet already exists here. Unlock it instead.", true}),
    testing::case_name<CreateFailureCase>);

TEST_F(ScriptedBridgeTest, EachTabMarksItsOwnButtonAlsoWithoutAClick) {
  to_dashboard();
  for (const auto& [name, caption] : {std::pair{"send", "Send"}, std::pair{"mining", "Mining"},
                                      std::pair{"wallet", "Wallet"}, std::pair{"mining", "Mining"}}) {
    SCOPED_TRACE(name);
    page.eval(std::string("showTab('") + name + "');");
    EXPECT_EQ(page.tabs(), json({{"visible", {std::string("tab-") + name}}, {"marked", {caption}}}));
  }
}

TEST_F(ScriptedBridgeTest, DoubleClickedUnlockKeepsTheAnswerThatArrivedLast) {
  page.fill("unlockPass", "pass word");
  page.click("Unlock");
  page.click("Unlock");
  ASSERT_TRUE(page.wait_until([&] { return held_count("unlock") == 2; }));
  EXPECT_EQ(calls, (std::vector<PageCall>{{"unlock", {"pass word"}}, {"unlock", {"pass word"}}}));
  EXPECT_EQ(page.screens(), LOCK_ONLY) << "nothing changes before an answer";

  PendingReply first = take("unlock");
  PendingReply second = take("unlock");
  second.resolve(R"({"ok":true,"address":"0xsecond"})");
  ASSERT_TRUE(page.wait_until([&] { return page.text("address") == "0xsecond"; }));
  EXPECT_EQ(page.screens(), DASHBOARD_ONLY);
  EXPECT_EQ(page.eval("return walletData;"), json::parse(R"({"ok":true,"address":"0xsecond"})"));

  first.resolve(R"({"ok":true,"address":"0xfirst"})");
  ASSERT_TRUE(page.wait_until([&] { return page.text("address") == "0xfirst"; }));
  EXPECT_EQ(page.eval("return walletData;"), json::parse(R"({"ok":true,"address":"0xfirst"})"));
  EXPECT_EQ(page.screens(), DASHBOARD_ONLY);
  EXPECT_EQ(page.tabs(), WALLET_TAB);
  EXPECT_TRUE(page.alerts().empty());
  EXPECT_EQ(calls.size(), 2u);
}

// The window's content once the page has drawn its present state and nothing changes any more.
testing::WindowPixels settled_content(PageDriver& page) {
  page.eval("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));");
  testing::WindowPixels last = page.window().capture();
  for (int tries = 0; tries < 100; ++tries) {
    page.iterate_for(50ms);
    testing::WindowPixels now = page.window().capture();
    if (now.rgb == last.rgb) return now;
    last = std::move(now);
  }
  ADD_FAILURE() << "the window's content does not settle";
  return last;
}

// While mining runs, the status box pulses as a whole: its animation runs over cycles of 2 s, and
// at each phase the window shows all of the box, shield and text included, at one opacity (every
// pixel the same blend of the box at rest and of what lies behind it): full at the start of a
// cycle, half at its middle, and in between on the way down and back up. The animation is paused
// and set to each phase before the window is read, so nothing here depends on when it is read.
TEST_F(ScriptedBridgeTest, ThePulseFadesTheWholeStatusBox) {
  to_running();
  if (HasFatalFailure()) return;
  ASSERT_EQ(page.mining()["pulsing"], true);
  const json box = page.eval(R"JS(
    const r = document.getElementById("minerStatus").getBoundingClientRect();
    return [Math.ceil(r.left * devicePixelRatio), Math.ceil(r.top * devicePixelRatio),
            Math.floor(r.right * devicePixelRatio), Math.floor(r.bottom * devicePixelRatio)];)JS");
  // Corners are left out: there the box's rounding blends with what lies behind it anyway.
  const int left = box[0].get<int>() + 10, top = box[1].get<int>() + 10;
  const int right = box[2].get<int>() - 10, bottom = box[3].get<int>() - 10;
  ASSERT_GT(right - left, 100);
  ASSERT_GT(bottom - top, 40);

  const json animations = page.eval(R"JS(
    const box = document.getElementById("minerStatus");
    const found = document.getAnimations().filter((a) => a.effect && a.effect.target === box);
    window.__pulse = found[0];
    return found.map((a) => ({ name: a.animationName, state: a.playState,
                               duration: a.effect.getComputedTiming().duration,
                               iterations: String(a.effect.getComputedTiming().iterations) }));)JS");
  ASSERT_EQ(animations,
            json::parse(R"([{"name": "pulse", "state": "running", "duration": 2000, "iterations": "Infinity"}])"));

  // The box at each phase, with the opacity that the page gives it there.
  struct Frame {
    int at_ms;
    double opacity;
    testing::WindowPixels pixels;
  };
  std::vector<Frame> frames;
  page.eval("__pulse.pause();");
  for (const int at_ms : {0, 500, 1000, 1500}) {
    const double opacity =
        page.eval("__pulse.currentTime = " + std::to_string(at_ms) +
                  "; return Number(getComputedStyle(document.getElementById('minerStatus')).opacity);")
            .get<double>();
    frames.push_back({at_ms, opacity, settled_content(page)});
  }
  EXPECT_DOUBLE_EQ(frames[0].opacity, 1.0) << "the start of a cycle";
  EXPECT_DOUBLE_EQ(frames[2].opacity, 0.5) << "the middle of a cycle";
  for (const Frame* between : {&frames[1], &frames[3]}) {
    EXPECT_GT(between->opacity, 0.55) << between->at_ms << " ms";
    EXPECT_LT(between->opacity, 0.95) << between->at_ms << " ms";
  }

  // The box at rest (its animation taken away) and what lies behind it (the box hidden).
  page.eval("document.getElementById('minerStatus').style.animation = 'none';");
  const testing::WindowPixels rest = settled_content(page);
  page.eval("document.getElementById('minerStatus').style.visibility = 'hidden';");
  const testing::WindowPixels behind = settled_content(page);
  page.eval("const s = document.getElementById('minerStatus'); s.style.visibility = ''; s.style.animation = '';");

  const auto channel = [](unsigned rgb, int shift) { return static_cast<double>((rgb >> shift) & 0xffu); };
  // The comparison means something only where the box stands out from what lies behind it (its
  // shield and its text do; its background, nearly clear, hardly does): there half its opacity is
  // far outside the tolerance below.
  std::size_t standing_out = 0;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      for (const int shift : {16, 8, 0}) {
        if (std::abs(channel(rest.at(x, y), shift) - channel(behind.at(x, y), shift)) > 40) {
          ++standing_out;
          break;
        }
      }
    }
  }
  ASSERT_GT(standing_out, 500u) << "the box hardly differs from what lies behind it";

  for (const Frame& frame : frames) {
    std::size_t off = 0;
    std::string first_off;
    for (int y = top; y < bottom; ++y) {
      for (int x = left; x < right; ++x) {
        for (const int shift : {16, 8, 0}) {
          const double b = channel(behind.at(x, y), shift);
          const double expected = frame.opacity * channel(rest.at(x, y), shift) + (1 - frame.opacity) * b;
          if (std::abs(channel(frame.pixels.at(x, y), shift) - expected) > 8) {
            if (off++ == 0) {
              char text[200];
              std::snprintf(text, sizeof text, "(%d,%d): at rest %06x, behind %06x, in the frame %06x", x, y,
                            rest.at(x, y), behind.at(x, y), frame.pixels.at(x, y));
              first_off = text;
            }
            break;
          }
        }
      }
    }
    EXPECT_EQ(off, 0u) << "at " << frame.at_ms << " ms, opacity " << frame.opacity << ": pixels off the blend; first "
                       << first_off;
  }
}

// A stop while the chain's next poll is under way at the host, or already set on its timer. The
// timer is held until the test releases it, so each case happens as named, however fast the
// machine is.
struct PendingPollCase {
  const char* name;
  bool in_flight;
};
void PrintTo(const PendingPollCase& c, std::ostream* out) { *out << c.name; }

class StopWithPendingPollTest : public ScriptedBridgeTest, public ::testing::WithParamInterface<PendingPollCase> {};

TEST_P(StopWithPendingPollTest, WritesAtMostThatOneAnswerAndSetsNoFurtherPoll) {
  testing::hold_poll_timers(page);
  to_running();
  if (HasFatalFailure()) return;
  ASSERT_EQ(testing::poll_timers(page)["waiting"], 1) << "the next poll is set on its timer";
  if (GetParam().in_flight) {
    ASSERT_EQ(testing::release_poll_timers(page), 1u);
    ASSERT_TRUE(page.wait_until([&] { return held_count("get_mining_stats") == 1; }));
  } else {
    ASSERT_EQ(held_count("get_mining_stats"), 0u);
  }
  stop();
  EXPECT_EQ(page.mining(), json({{"state", "Stopped"},
                                 {"start", true},
                                 {"stop", false},
                                 {"pulsing", false},
                                 {"hashes", "5"},
                                 {"rate", "1500000"}}));
  const std::size_t polls_at_stop = call_count("get_mining_stats");
  const int answered = drain_polls();
  EXPECT_LE(answered, 1);
  EXPECT_EQ(held_count("get_mining_stats"), 0u);
  // The one late answer, if any, is written as the host gave it.
  const bool late = answered == 1;
  EXPECT_EQ(page.mining(), json({{"state", "Stopped"},
                                 {"start", true},
                                 {"stop", false},
                                 {"pulsing", false},
                                 {"hashes", late ? "100" : "5"},
                                 {"rate", late ? "0" : "1500000"}}));
  if (GetParam().in_flight) {
    EXPECT_EQ(answered, 1) << "the poll under way at the stop is answered and written";
    EXPECT_EQ(call_count("get_mining_stats"), polls_at_stop) << "and no new poll follows it";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, StopWithPendingPollTest,
                         ::testing::Values(PendingPollCase{"PollUnderWay", true},
                                           PendingPollCase{"PollOnItsTimer", false}),
                         testing::case_name<PendingPollCase>);

// The first poll of a start is asked for at once; each answer, once written, sets the next poll on
// a timer of 1000 ms, and no timer is set while a poll waits for its answer.
TEST_F(ScriptedBridgeTest, EachAnswerSetsTheNextPollOnATimerOfOneSecond) {
  testing::hold_poll_timers(page);
  to_dashboard();
  page.click_nav("Mining");
  page.click("▶ Start Mining");
  take("start_mining").resolve(OK);
  PendingReply first = take("get_mining_stats");
  round_trip();
  EXPECT_EQ(testing::poll_timers(page)["delays"], json::array()) << "a timer before the first answer";
  first.resolve(stats(5, 1500000));
  ASSERT_TRUE(page.wait_until([&] { return page.mining()["hashes"] == "5"; }));
  EXPECT_EQ(testing::poll_timers(page)["delays"], json::array({1000}));

  EXPECT_EQ(testing::release_poll_timers(page), 1u);
  PendingReply second = take("get_mining_stats");
  round_trip();
  EXPECT_EQ(testing::poll_timers(page)["delays"], json::array({1000})) << "a timer before the second answer";
  second.resolve(stats(6, 1500000));
  ASSERT_TRUE(page.wait_until([&] { return page.mining()["hashes"] == "6"; }));
  EXPECT_EQ(testing::poll_timers(page)["delays"], json::array({1000, 1000}));
}

// Two chains of polls: a start before the poll pending at a stop has run, or two starts before the
// host answers. Both chains poll; one stop ends both.
struct TwoChainCase {
  const char* name;
  std::function<void(ScriptedBridgeTest&)> start_twice;
};
void PrintTo(const TwoChainCase& c, std::ostream* out) { *out << c.name; }

class TwoChainsTest : public ScriptedBridgeTest, public ::testing::WithParamInterface<TwoChainCase> {};

TEST_P(TwoChainsTest, BothPollAndTheNextStopEndsBoth) {
  GetParam().start_twice(*this);
  if (HasFatalFailure()) return;
  ASSERT_EQ(page.mining()["state"], "Mining Active");
  // Each chain holds one poll at a time, so two held polls are two chains.
  ASSERT_TRUE(page.wait_until([&] { return held_count("get_mining_stats") == 2; }));
  // Each chain waits for the answer of its poll, and no poll timer is left to start a third.
  round_trip();
  EXPECT_EQ(held_count("get_mining_stats"), 2u) << "no third chain";
  EXPECT_EQ(testing::poll_timers(page)["waiting"], 0) << "no third chain";
  for (int round = 0; round < 2; ++round) {
    take("get_mining_stats").resolve(stats(20 + round, 1500000));
    take("get_mining_stats").resolve(stats(20 + round, 1500000));
    ASSERT_TRUE(page.wait_until([&] { return held_count("get_mining_stats") == 2; })) << "both chains go on";
    EXPECT_EQ(page.mining()["hashes"], std::to_string(20 + round));
  }
  stop();
  EXPECT_LE(drain_polls(), 2) << "at most one more answer per chain";
  EXPECT_EQ(held_count("get_mining_stats"), 0u);
  EXPECT_EQ(page.mining()["state"], "Stopped");
}

INSTANTIATE_TEST_SUITE_P(Cases, TwoChainsTest,
                         ::testing::Values(TwoChainCase{"StopThenStartBeforeThePendingPollRuns",
                                                        [](ScriptedBridgeTest& fx) {
                                                          // The chain's next poll waits on its timer,
                                                          // held until the start has been answered.
                                                          testing::hold_poll_timers(fx.page);
                                                          fx.to_running();
                                                          fx.stop();
                                                          fx.page.click("▶ Start Mining");
                                                          fx.take("start_mining").resolve(OK);
                                                          ASSERT_TRUE(fx.page.wait_until([&] {
                                                            return fx.page.mining()["state"] == "Mining Active";
                                                          }));
                                                          ASSERT_EQ(testing::release_poll_timers(fx.page), 1u);
                                                        }},
                                           TwoChainCase{"StartClickedTwiceBeforeTheHostAnswers",
                                                        [](ScriptedBridgeTest& fx) {
                                                          fx.to_dashboard();
                                                          fx.page.click_nav("Mining");
                                                          fx.page.click("▶ Start Mining");
                                                          fx.page.click("▶ Start Mining");
                                                          ASSERT_TRUE(fx.page.wait_until(
                                                              [&] { return fx.held_count("start_mining") == 2; }));
                                                          fx.take("start_mining").resolve(OK);
                                                          fx.take("start_mining").resolve(OK);
                                                          ASSERT_TRUE(fx.page.wait_until([&] {
                                                            return fx.page.mining()["state"] == "Mining Active";
                                                          }));
                                                        }}),
                         testing::case_name<TwoChainCase>);

}  // namespace
}  // namespace amberlocker
