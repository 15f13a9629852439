#pragma once
// A console reporter that also keeps the median real time (in each benchmark's own unit) of every
// benchmark run with repetitions, so that a program can print ratios measured in the same run.
#include <benchmark/benchmark.h>

#include <map>
#include <stdexcept>
#include <string>

namespace amberlocker::bench {

class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        medians_[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  double median(const std::string& name) const {
    const auto it = medians_.find(name);
    if (it == medians_.end()) throw std::runtime_error("no median for " + name);
    return it->second;
  }

 private:
  std::map<std::string, double> medians_;
};

}  // namespace amberlocker::bench
