// cpu_use.h - what a process has cost the CPU, from /proc/PID/task/*/schedstat: nanoseconds on
// a CPU and times it was run (each one a wake-up, for a process that sleeps between them),
// summed over its threads.
#ifndef MV_TESTS_SUPPORT_CPU_USE_H
#define MV_TESTS_SUPPORT_CPU_USE_H

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace mvtest {

struct CpuUse {
  unsigned long long ns = 0;
  unsigned long long runs = 0;
  bool ok = false;  // false when the kernel keeps no schedstat, or the process is gone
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

}  // namespace mvtest

#endif
