// A console reporter that also keeps one counter of every run, by benchmark
// name, so that a benchmark's main can print the ratio it exists to report.
// With repetitions the median of the runs is kept. Every counter of the
// same runs is kept too, for benchmarks that report more than one figure.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace miravo::bench {

class CounterReporter : public benchmark::ConsoleReporter {
 public:
  explicit CounterReporter(std::string counter) : counter_(std::move(counter)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const bool aggregate = run.run_type == Run::RT_Aggregate;
      if (aggregate && run.aggregate_name != "median") continue;
      auto it = run.counters.find(counter_);
      if (it != run.counters.end()) values[run.run_name.function_name] = it->second.value;
      for (const auto& [name, counter] : run.counters) all[run.run_name.function_name][name] = counter.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  std::map<std::string, double> values;                      // benchmark name -> the counter
  std::map<std::string, std::map<std::string, double>> all;  // benchmark name -> every counter by name

 private:
  std::string counter_;
};

}  // namespace miravo::bench
