// schedstat.h - an idle process's cost as a benchmark's figures, from the kernel's schedstat
// (cpu_use.h): exact where utime and stime count 10 ms ticks.
#ifndef BENCH_LIB_SCHEDSTAT_H
#define BENCH_LIB_SCHEDSTAT_H

#include <benchmark/benchmark.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "cpu_use.h"

namespace bench {

using mvtest::CpuUse;
using mvtest::cpuUse;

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
