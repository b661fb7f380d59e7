// schedstat.h - what a process has cost the CPU, from /proc/PID/task/*/schedstat: nanoseconds
// on a CPU and times it was run (each one a wake-up, for a process that sleeps between them),
// summed over its threads. Exact where utime and stime count 10 ms ticks.
#ifndef BENCH_LIB_SCHEDSTAT_H
#define BENCH_LIB_SCHEDSTAT_H

#include <benchmark/benchmark.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace bench {

struct CpuUse {
  unsigned long long ns = 0;
  unsigned long long runs = 0;
  bool ok = false;
};

inline CpuUse cpuUse(pid_t pid) {
  CpuUse use;
  std::error_code ec;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
    std::ifstream in(task.path() / "schedstat");
    unsigned long long ns = 0, waited = 0, runs = 0;
    if (!(in >> ns >> waited >> runs)) continue;
    use.ns += ns;
    use.runs += runs;
    use.ok = true;
  }
  return use;
}

// One iteration of an idle measurement: what pid costs over the next `seconds`, as manual time
// and counters cpu_us, wakeups, start_cpu_us (before, to show the reading works) and
// ratio_to_wall. False (the run marked as an error) when there is nothing to read.
inline bool measureIdle(benchmark::State& state, pid_t pid, int seconds) {
  const CpuUse before = cpuUse(pid);
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const CpuUse after = cpuUse(pid);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!before.ok || !after.ok) {
    state.SkipWithError("no schedstat for the process (gone, or a kernel without schedstats)");
    return false;
  }
  const double cpu = double(after.ns - before.ns) * 1e-9;
  state.SetIterationTime(cpu);
  state.counters["cpu_us"] = cpu * 1e6;
  state.counters["wakeups"] = double(after.runs - before.runs);
  state.counters["start_cpu_us"] = double(before.ns) * 1e-3;
  state.counters["ratio_to_wall"] = cpu / wall;
  return true;
}

}  // namespace bench

#endif
