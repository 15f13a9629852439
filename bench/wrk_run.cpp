/*
 * Starts wrk as a child process, reads its whole printed report and turns that text into
 * WrkFigures. run_wrk builds the command line and judges the exit status before parse_wrk_report
 * sees the text. The parser picks lines by their first word, leaving durations to to_ms and error
 * counts to sum_of_counts.
 */
#include "bench/wrk_run.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "bench/spawned_process.h"

namespace amberlocker::bench {
namespace {

// wrk writes durations as 12.34us, 1.23ms, 1.23s or 1.23m.
double to_ms(const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // strtod stops where the number ends, so the rest is the unit: "1.23ms" splits into 1.23 and
  // "ms".
  const std::string unit(end);
  if (unit == "us") return value / 1000;
  if (unit == "ms") return value;
  if (unit == "s") return value * 1000;
  if (unit == "m") return value * 60000;
  throw std::runtime_error("wrk: unknown duration " + text);
}

// The numbers after each "name value" pair in a line such as
// "  Socket errors: connect 0, read 0, write 0, timeout 0".
unsigned long long sum_of_counts(const std::string& text) {
  unsigned long long total = 0;
  std::istringstream words(text);
  for (std::string word; words >> word;) {
    char* end = nullptr;
    const unsigned long long n = std::strtoull(word.c_str(), &end, 10);
    // Digits must fill the word up to its end or a comma: "0," counts, while "connect" and "3xx"
    // do not.
    if (end != word.c_str() && (*end == '\0' || *end == ',')) total += n;
  }
  return total;
}

// The figures from wrk's printed report.
WrkFigures parse_wrk_report(const std::string& report) {
  WrkFigures figures;
  bool has_rate = false, has_p99 = false;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string first;
    fields >> first;
    if (first == "Requests/sec:") {
      fields >> figures.requests_per_second;
      has_rate = true;
    } else if (first == "50%") {
      std::string value;
      fields >> value;
      figures.p50_ms = to_ms(value);
    } else if (first == "99%") {
      std::string value;
      fields >> value;
      figures.p99_ms = to_ms(value);
      has_p99 = true;
    } else if (first == "Socket" || first == "Non-2xx") {
      // Without a colon, npos + 1 wraps to 0 and the whole line is read. Both kinds of line add to
      // the same total.
      figures.errors += sum_of_counts(line.substr(line.find(':') + 1));
    } else if (line.find(" requests in ") != std::string::npos) {
      figures.requests = std::strtoull(first.c_str(), nullptr, 10);
    }
  }
  // A missing 50% line is no failure; p50_ms then stays 0.
  if (!has_rate || !has_p99) throw std::runtime_error("wrk said nothing usable:\n" + report);
  return figures;
}

}  // namespace

WrkFigures run_wrk(const std::string& url, int connections, int seconds) {
  SpawnOptions options;
  const std::string n = std::to_string(connections);
  // One thread for each connection.
  options.argv = {"wrk",
                  "-t" + n,
                  "-c" + n,
                  "-d" + std::to_string(seconds) + "s",
                  "--timeout",
                  "5s",
                  "--latency",
                  "-H",
                  "Connection: close",
                  url};
  SpawnedProcess wrk(options);
  const auto limit = std::chrono::seconds(seconds + 15);
  const std::string report = wrk.read_all(limit);
  std::optional<int> status = wrk.wait(std::chrono::seconds(5));
  // With no status after the wait, the result of stop takes its place, so the check below has a
  // value to judge.
  if (!status) status = wrk.stop(SIGKILL);
  if (*status != 0) throw std::runtime_error("wrk ended with status " + std::to_string(*status) + ":\n" + report);
  return parse_wrk_report(report);
}

}  // namespace amberlocker::bench
