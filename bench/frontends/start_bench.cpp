// window_start: the window front end's start, from the spawn of xcenter to its bar's first
// pixels on an X server of its own (Xvfb), with the real Master Volume widget. Each iteration
// also runs a C program that only starts and exits (minimal_ms, ratio_to_minimal) and, when
// XCENTER_BASELINE names another build's xcenter (e.g. main's), that program's start the same way
// (baseline_ms, ratio_to_baseline), so that every ratio comes from one run.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "gui_support.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kBarGrey = 0xCCCCCC;

double seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Until the pixel is (or is no longer) the bar's; false after 10 s.
bool waitForBar(const gui::Xvfb& xvfb, bool shown) {
  for (auto start = Clock::now(); seconds(start) < 10;) {
    if ((xvfb.pixel(0, 767) == kBarGrey) == shown) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return false;
}

// Seconds from the spawn to the bar on the screen; -1 when it never showed.
double startOnce(const gui::Xvfb& xvfb, const std::string& xcenter) {
  gui::Home home(xcenter, 75);
  auto start = Clock::now();
  gui::Child bar(home.command({"--frontend", "window", "--scale", "1"}), home.env(xvfb.name()));
  bool shown = waitForBar(xvfb, true);
  double s = seconds(start);
  bar.terminate();
  waitForBar(xvfb, false);
  return shown ? s : -1;
}

double minimalOnce() {
  auto start = Clock::now();
  gui::Child minimal({MINIMAL_BIN}, {});
  minimal.wait();
  return seconds(start);
}

void window_start(benchmark::State& state) {
  if (!gui::onPath("Xvfb")) return state.SkipWithError("Xvfb is needed");
  gui::Xvfb xvfb;
  if (!xvfb.ok()) return state.SkipWithError("Xvfb did not start");
  const char* env = std::getenv("XCENTER_BASELINE");
  const std::string baseline = env && access(env, X_OK) == 0 ? env : "";
  double mine = 0, minimal = 0, theirs = 0;
  for (auto _ : state) {
    double m = startOnce(xvfb, XCENTER_BIN);
    if (m < 0) return state.SkipWithError("the bar did not show");
    double b = baseline.empty() ? 0 : startOnce(xvfb, baseline);
    if (b < 0) return state.SkipWithError("the baseline's bar did not show");
    minimal += minimalOnce();
    mine += m;
    theirs += b;
    state.SetIterationTime(m);
  }
  double n = double(state.iterations());
  state.counters["minimal_ms"] = 1000 * minimal / n;
  state.counters["ratio_to_minimal"] = minimal > 0 ? mine / minimal : 0;
  if (!baseline.empty()) {
    state.counters["baseline_ms"] = 1000 * theirs / n;
    state.counters["ratio_to_baseline"] = mine / theirs;
  }
}

}  // namespace

BENCHMARK(window_start)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
