#pragma once
// The timers on which the page sets its next poll of the mining statistics, seen from the test's
// script: setTimeout is wrapped in the page, and every timer whose function is the page's `update`
// is recorded with the delay it asks for and whether it has run and finished. Other timers go
// through untouched. While polls are held, such a timer does not start at all until the test
// releases it, so a test decides when the next poll leaves instead of racing its timer.
#include <cstddef>

#include <nlohmann/json.hpp>

#include "tests/page/page_driver.h"

namespace amberlocker::testing {

// Puts the wrapper in place; once is enough for the page's life, and a second call changes nothing.
inline void watch_poll_timers(PageDriver& page) {
  page.eval(R"JS(
    if (window.__polls) return true;
    const schedule = window.setTimeout.bind(window);
    window.__polls = { hold: false, timers: [], held: [] };
    window.setTimeout = function (callback, delay, ...rest) {
      if (typeof callback !== "function" || callback.name !== "update") return schedule(callback, delay, ...rest);
      const timer = { delay: delay, ran: false, done: false };
      __polls.timers.push(timer);
      const run = () => {
        timer.ran = true;
        Promise.resolve(callback(...rest)).finally(() => { timer.done = true; });
      };
      if (__polls.hold) {
        __polls.held.push(run);
        return 0;
      }
      return schedule(run, delay);
    };
    return true;)JS");
}

// From now on, poll timers wait for release_poll_timers().
inline void hold_poll_timers(PageDriver& page) { page.eval("__polls.hold = true;"); }

// Starts every held poll timer at once (each as a timer of its own) and stops holding; answers
// how many there were.
inline std::size_t release_poll_timers(PageDriver& page) {
  return page
      .eval(R"JS(
    __polls.hold = false;
    const held = __polls.held.splice(0);
    for (const run of held) setTimeout(run, 0);
    return held.length;)JS")
      .get<std::size_t>();
}

// {"delays": [the delay of each poll timer set so far, in order], "waiting": timers that have not
// run yet (held or on their way), "running": polls started by a timer that have not finished}.
inline nlohmann::ordered_json poll_timers(PageDriver& page) {
  return page.eval(R"JS(
    return {
      delays: __polls.timers.map((t) => t.delay),
      waiting: __polls.timers.filter((t) => !t.ran).length,
      running: __polls.timers.filter((t) => t.ran && !t.done).length,
    };)JS");
}

// Runs the page's deferred work to its end: two animation frames and a timer after them. The page
// defers nothing else (the seed's message waits for one frame and a timer), so a message it would
// still show has shown by the time this returns.
inline void settle(PageDriver& page) {
  page.eval("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 0))));");
}

}  // namespace amberlocker::testing
