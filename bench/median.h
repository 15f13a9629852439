#pragma once
// The median of a benchmark's repeated measurements.
#include <algorithm>
#include <stdexcept>
#include <vector>

namespace amberlocker::bench {

inline double median(std::vector<double> values) {
  if (values.empty()) throw std::runtime_error("median of no values");
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

}  // namespace amberlocker::bench
