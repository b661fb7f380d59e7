// ratio_reporter.h - console output plus, per group, the ratio of each subject to the group's
// baseline measured in the same run. Benchmarks are named "<group>/<subject>", the baseline's
// subject is given to the reporter. A benchmark run with repetitions is counted by its median.
#ifndef BENCH_LIB_RATIO_REPORTER_H
#define BENCH_LIB_RATIO_REPORTER_H

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(std::set<std::string> baselines) : baselines_(std::move(baselines)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      if (r.error_occurred) continue;
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (r.run_type != Run::RT_Iteration && !median) continue;
      // The name as registered, without the iteration and repetition marks the run adds.
      const std::string name =
          r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args);
      const size_t slash = name.rfind('/');
      if (slash == std::string::npos) continue;
      const std::string group = name.substr(0, slash), subject = name.substr(slash + 1);
      if (median) medians_[group].insert(subject);
      // One repetition's time never overrides the median of all of them.
      if (median || !medians_[group].count(subject))
        groups_[group][subject] = r.GetAdjustedRealTime();
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nRatios against the baseline of the same run (subject time / baseline time):\n");
    for (const auto& [group, subjects] : groups_)
      for (const auto& [base, baseTime] : subjects)
        if (baselines_.count(base))
          for (const auto& [subject, time] : subjects)
            if (subject != base)
              std::printf("  %-28s %s / %s = %.2f%s\n", group.c_str(), subject.c_str(),
                          base.c_str(), time / baseTime,
                          medians_[group].count(subject) ? " (medians)" : "");
  }

 private:
  std::set<std::string> baselines_;
  std::map<std::string, std::map<std::string, double>> groups_;
  std::map<std::string, std::set<std::string>> medians_;
};

// Runs every registered benchmark with the ratio reporter.
inline int runWithRatios(int argc, char** argv, std::set<std::string> baselines) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter(std::move(baselines));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench

#endif
