// The headless bar sleeps while nothing is due: idle without a script, or in the middle of a
// script's wait, its threads are not run at all until something comes. Counted from the
// kernel's own tally of the times each thread was run (/proc/PID/task/*/schedstat); a bar that
// polls runs hundreds of times a second.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "cpu_use.h"
#include "child.h"
#include "e2e_support.h"

namespace {

// Times the threads of pid were run so far; -1 when the kernel does not say.
long long timesRun(pid_t pid) {
  const mvtest::CpuUse use = mvtest::cpuUse(pid);
  return use.ok ? static_cast<long long>(use.runs) : -1;
}

struct Case {
  const char* name;
  const char* script;  // "" = none: the bar runs until it is told to end
};

TEST(HeadlessSleep, NothingRunsWhileNoStepIsDue) {
  const Case cases[] = {
      {"idle without a script", ""},
      {"in a long wait", "move 30 3\nwait 600000\n"},
  };
  for (const Case& c : cases) {
    e2e::Sandbox s;
    pid_t pid = s.spawn({"--headless"}, c.script);
    ASSERT_GT(pid, 0) << c.name;
    gui::eventually([&] { return !s.traceLines().empty(); });  // widget created
    // The start settled, and the tooltip that the pointer's rest brings after 0.5 s has come.
    usleep(1200000);
    const long long before = timesRun(pid);
    if (before < 0) {
      kill(pid, SIGTERM);
      s.wait(pid);
      GTEST_SKIP() << "this kernel keeps no schedstat";
    }
    usleep(1000000);
    const long long ran = timesRun(pid) - before;
    EXPECT_LE(ran, 2) << c.name << ": times the bar was run in one second of nothing due";
    kill(pid, SIGTERM);
    e2e::Result r = s.wait(pid);
    EXPECT_EQ(r.exitCode, 128 + SIGTERM) << c.name << ": " << r.err;
  }
}

}  // namespace
