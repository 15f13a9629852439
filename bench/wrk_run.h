#pragma once
// One load run of wrk against a loopback server: a fixed duration, a fixed number of connections,
// every request with "Connection: close", the latency distribution on.
#include <string>

namespace amberlocker::bench {

struct WrkFigures {
  double requests_per_second = 0;
  double p50_ms = 0;
  double p99_ms = 0;
  unsigned long long requests = 0;
  unsigned long long errors = 0;  // socket errors (connect, read, write, timeout) and non-2xx/3xx answers
};

// Runs `wrk -t<connections> -c<connections> -d<seconds>s --timeout 5s --latency
// -H "Connection: close" <url>`; throws std::runtime_error when wrk fails or says nothing usable.
WrkFigures run_wrk(const std::string& url, int connections, int seconds);

}  // namespace amberlocker::bench
