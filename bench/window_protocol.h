/*
 * What the two window programs of the start-up benchmark (ours and the bare GTK + WebKit one) say
 * to the benchmark that starts them, and the script that times bridge calls in their pages. Plain
 * C, so that the bare program can use it too.
 *
 * Each program, started fresh:
 *  1. opens its window with the page and iterates the GUI loop in steps of WINDOW_POLL_MS until
 *     the page has finished loading, then writes
 *        "loaded <CLOCK_MONOTONIC in ns> <1 if the web process is sandboxed, else 0>\n";
 *  2. goes on iterating the GUI loop, so that the window draws the page as it would for a user,
 *     until one line arrives on standard input (the benchmark lets the window settle for
 *     WINDOW_SETTLE_MS and then reads its memory meanwhile);
 *  3. runs TIMED_CALLS_SCRIPT with its own call in the page, noting CLOCK_MONOTONIC each time the
 *     call reaches its handler, writes
 *        "bridge <the script's answer> <n> <n intervals between successive calls in ns>\n"
 *     on one line, and ends with status 0.
 *
 * The calls are sequential, so the time from one call reaching the handler to the next one doing
 * so is one whole round trip: the handler, the answer's way back, the page's promise, and the
 * next call's way there. That is what is timed per call: the page's own clock (performance.now())
 * is coarsened to a millisecond by the web view, too coarse for a single call, so the page only
 * times the whole series, which checks the sum.
 */
#ifndef AMBERLOCKER_BENCH_WINDOW_PROTOCOL_H
#define AMBERLOCKER_BENCH_WINDOW_PROTOCOL_H

#include <poll.h>
#include <time.h>

/* The step in which both programs look whether the page has loaded. */
#define WINDOW_POLL_MS 1u

/* How long the benchmark lets a loaded window draw its page before it reads the memory. */
#define WINDOW_SETTLE_MS 1000u

/* How long a program waits for its page before it gives up (status 3). */
#define WINDOW_LOAD_LIMIT_MS 60000u

/* The number of round trips timed; the page makes one call more. */
#define TIMED_CALL_COUNT 1000

/*
 * The body of an async function in the page: CALL (an expression giving a Promise) awaited
 * TIMED_CALL_COUNT + 1 times in a row; answers the time of the whole series in ms.
 */
#define WINDOW_PROTOCOL_TEXT_(x) #x
#define WINDOW_PROTOCOL_TEXT(x) WINDOW_PROTOCOL_TEXT_(x)
#define TIMED_CALLS_SCRIPT(CALL)                                                      \
  "const start = performance.now();\n"                                                \
  "for (let i = 0; i <= " WINDOW_PROTOCOL_TEXT(TIMED_CALL_COUNT) "; ++i) await " CALL \
                                                                 ";\n"                \
                                                                 "return performance.now() - start;\n"

/* Whether a line (or the end) waits on standard input, without reading it. */
static inline int window_protocol_input_waiting(void) {
  struct pollfd input = {0, POLLIN, 0};
  return poll(&input, 1, 0) > 0;
}

/* CLOCK_MONOTONIC in ns: the clock of the "loaded" line and of the arrivals. */
static inline long long window_protocol_clock_ns(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000000LL + now.tv_nsec;
}

#endif /* AMBERLOCKER_BENCH_WINDOW_PROTOCOL_H */
