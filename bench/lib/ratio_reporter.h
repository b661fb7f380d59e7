// ratio_reporter.h - console output plus, per group, the ratio of each subject to the group's
// baseline measured in the same run. Benchmarks are named "<group>/<subject>", the baseline's
// subject is given to the reporter.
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
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      const std::string name = r.benchmark_name();
      const size_t slash = name.rfind('/');
      if (slash == std::string::npos) continue;
      groups_[name.substr(0, slash)][name.substr(slash + 1)] = r.GetAdjustedRealTime();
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
              std::printf("  %-28s %s / %s = %.2f\n", group.c_str(), subject.c_str(), base.c_str(),
                          time / baseTime);
  }

 private:
  std::set<std::string> baselines_;
  std::map<std::string, std::map<std::string, double>> groups_;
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
