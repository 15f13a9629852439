#pragma once
// When to kill a program in tests that kill it at moments spread over a whole run.
#include <chrono>

namespace amberlocker::testing {

// The moment for run `run` of `runs` of a program whose whole run takes `duration`: three quarters
// of the kills spread evenly over 1.1 times the duration; the rest sweep closely the stretch from
// `from` to `from + width` (fractions of the duration), where the program's file is written and
// put in place.
inline std::chrono::microseconds kill_moment(int run, int runs, std::chrono::microseconds duration, double from,
                                             double width) {
  const int even = runs * 3 / 4;
  const double at = run < even ? 1.1 * run / even : from + width * (run - even) / (runs - even);
  return std::chrono::microseconds(static_cast<long>(at * static_cast<double>(duration.count())));
}

}  // namespace amberlocker::testing
