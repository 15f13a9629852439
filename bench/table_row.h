#pragma once
// One row of the benchmark table that `make bench` prints: a figure, ours and its baseline measured
// in the same run, their ratio, the target and whether it is met. Rows start with "| " so that the
// table can be collected from several programs' output.
#include <cstdio>

namespace amberlocker::bench {

inline void print_row(const char* figure, const char* ours_name, double ours, const char* unit,
                      const char* baseline_name, double baseline, const char* target, bool met) {
  std::printf("| %s | %s %.3f %s | %s %.3f %s | %.3f | %s | %s |\n", figure, ours_name, ours, unit, baseline_name,
              baseline, unit, ours / baseline, target, met ? "met" : "MISSED");
  (void)std::fflush(stdout);
}

// A row that is reported beside the rows with targets but has no target of its own.
inline void print_figure(const char* figure, const char* ours_name, double ours, const char* unit,
                         const char* baseline_name, double baseline) {
  std::printf("| %s | %s %.3f %s | %s %.3f %s | %.3f | - | - |\n", figure, ours_name, ours, unit, baseline_name,
              baseline, unit, ours / baseline);
  (void)std::fflush(stdout);
}

}  // namespace amberlocker::bench
