/*
 * Runs the page in a real test window by sending it small scripts and reading back their results
 * as JSON. The constructor loads the page and then defines helpers in its global scope; the later
 * clicks and reads of screens, tabs and messages depend on those helpers. Actions go through the
 * page's own buttons and events, so their effects may come later, and callers wait by running the
 * window's loop. Calls that reach the host can be logged by wrapping the operations before they
 * are handed to the window.
 */
#include "tests/page/page_driver.h"

#include <stdexcept>
#include <utility>

#include "page/html.h"

namespace amberlocker::testing {
namespace {

using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// Helpers defined in the page's global scope for the driver's own scripts, and the recorder of the
// messages; the page's script never sees or calls the helpers.
constexpr const char* RECORDER = R"JS(
  window.__shown = (element) =>
      getComputedStyle(element).display !== "none" && element.getClientRects().length > 0;
  window.__screens = () => ({
    lock: __shown(document.getElementById("lockScreen")),
    create: __shown(document.getElementById("createScreen")),
    dashboard: __shown(document.getElementById("dashboard")),
  });
  window.__alerts = [];
  return true;)JS";

// Needs RECORDER's globals when a message comes. The screens and address are read inside the call,
// so a later change of the page does not alter the record.
constexpr const char* ALERT_RECORDER = R"JS(
  window.alert = (message) => {
    __alerts.push({ text: String(message), screens: __screens(),
                    address: document.getElementById("address").textContent });
  };
  return true;)JS";

}  // namespace

// JSON quoting also escapes quotes, backslashes and line breaks, so a"b becomes "a\"b" and cannot
// end the literal early. Text that is not valid UTF-8 makes dump() throw.
std::string js_string(std::string_view text) { return json(std::string(text)).dump(); }

std::vector<Operation> logged(std::vector<Operation> operations, std::vector<PageCall>& log) {
  for (Operation& operation : operations) {
    // The captures are built before the assignment, so the old function is moved out before its
    // place is overwritten. The name is copied because the operation keeps its own.
    operation.run = [&log, name = operation.name, run = std::move(operation.run)](const Operation::Arguments& args,
                                                                                  PendingReply reply) {
      log.push_back({name, args});
      run(args, std::move(reply));
    };
  }
  return operations;
}

PageDriver::PageDriver(std::vector<Operation> operations, Messages messages) {
  WindowSettings settings = testing::window_settings(PAGE_WINDOW_TITLE, make_html("1.0.0"));
  window_ = std::make_unique<TestWindow>(load_test_plugin(), std::move(settings), std::move(operations));
  window_->wait_loaded();
  // Installed in both modes, since click(), screens() and tabs() need it; with Messages::shown,
  // alerts() just stays empty.
  eval(RECORDER);
  if (messages == Messages::recorded) eval(ALERT_RECORDER);
}

json PageDriver::eval(std::string_view script) { return json::parse(window_->evaluate(script)); }

// Setting value from a script fires no events, so both are sent by hand. The field may refuse the
// text: "twelve" leaves a number field empty.
void PageDriver::fill(std::string_view id, std::string_view text) {
  eval("const field = document.getElementById(" + js_string(id) + ");\n" +
       "if (!field) throw new Error('no field ' + " + js_string(id) + ");\n" + "field.value = " + js_string(text) +
       ";\n" + "field.dispatchEvent(new Event('input', { bubbles: true }));\n" +
       "field.dispatchEvent(new Event('change', { bubbles: true }));");
}

// Leaving out .nav matters where captions repeat: "Send" names both a tab button and the form's
// button.
void PageDriver::click(std::string_view caption) {
  eval("const caption = " + js_string(caption) + ";\n" + R"JS(
    const found = [...document.querySelectorAll("button")].filter(
        (b) => !b.closest(".nav") && b.textContent.trim() === caption && __shown(b));
    if (found.length !== 1) throw new Error(found.length + " buttons on screen read " + caption);
    found[0].click();)JS");
}

void PageDriver::click_nav(std::string_view caption) {
  eval("const caption = " + js_string(caption) + ";\n" + R"JS(
    const found = [...document.querySelectorAll(".nav button")].filter(
        (b) => b.textContent.trim() === caption && __shown(b));
    if (found.length !== 1) throw new Error(found.length + " navigation buttons on screen read " + caption);
    found[0].click();)JS");
}

std::string PageDriver::text(std::string_view id) {
  return eval("return document.getElementById(" + js_string(id) + ").textContent;").get<std::string>();
}

std::string PageDriver::value(std::string_view id) {
  return eval("return document.getElementById(" + js_string(id) + ").value;").get<std::string>();
}

json PageDriver::screens() { return eval("return __screens();"); }

// A tab inside a hidden dashboard has no boxes and is left out of visible, while marked reads the
// class alone.
json PageDriver::tabs() {
  return eval(R"JS(
    return {
      visible: ["tab-wallet", "tab-send", "tab-mining"].filter((id) => __shown(document.getElementById(id))),
      marked: [...document.querySelectorAll(".nav button")].filter((b) => b.classList.contains("active"))
                  .map((b) => b.textContent.trim()),
    };)JS");
}

// The buttons are judged by their hidden class, not by __shown, so the answer stays the same while
// another tab covers them.
json PageDriver::mining() {
  return eval(R"JS(
    const id = (name) => document.getElementById(name);
    const carries = (name, cls) => id(name).classList.contains(cls);
    return {
      state: id("miningState").textContent,
      start: !carries("btnStartMine", "hidden"),
      stop: !carries("btnStopMine", "hidden"),
      pulsing: carries("minerStatus", "mining-active"),
      hashes: id("hashCount").textContent,
      rate: id("hashrate").textContent,
    };)JS");
}

std::vector<std::string> PageDriver::alerts() {
  return eval("return __alerts.map((a) => a.text);").get<std::vector<std::string>>();
}

json PageDriver::alert_log() { return eval("return __alerts;"); }

bool PageDriver::wait_until(const std::function<bool()>& condition, std::chrono::seconds limit) {
  return window_->wait_until(condition, limit);
}

// Gives unwanted events time to appear; a zero or negative time runs no iteration.
void PageDriver::iterate_for(std::chrono::milliseconds time) {
  const auto end = std::chrono::steady_clock::now() + time;
  while (std::chrono::steady_clock::now() < end) window_->iterate(10ms);
}

}  // namespace amberlocker::testing
