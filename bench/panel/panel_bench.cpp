// The window bar from its start to its first present, and its memory once it shows.
//
//   start_to_present/this: xcenter of this build, started on an X server of its own (Xvfb) until
//     the widget's grey is on the screen (XGetImage of one pixel, polled). Counter rss_kb: VmRSS
//     of the bar once it shows.
//   start_to_present/xlib_client: the floor: a minimal Xlib client (xlib_client.cpp, built
//     beside this benchmark) that maps a window along the bottom edge and puts the widget's grey
//     into it, timed the same way. Counter rss_kb as above.
//   start_to_present/baseline: the same for the xcenter that MV_BASELINE_XCENTER names (e.g. one
//     built from the main branch in a temporary folder); skipped when it is not set.
//   Counters of /this: ratio_to_xlib_client and rss_ratio_to_xlib_client (against the floor),
//     ratio_to_baseline and rss_ratio_to_baseline (mean start time and RSS / the baseline's),
//     all measured in this run, one after the other.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "gui_support.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Sample {
  double seconds = 0;
  double rssKb = 0;
};

double rssKb(pid_t pid) {
  const std::string status = gui::readFile("/proc/" + std::to_string(pid) + "/status");
  size_t at = status.find("VmRSS:");
  return at == std::string::npos ? 0 : std::atof(status.c_str() + at + 6);
}

// One start of bin on xvfb, until the widget's first pixel is on the screen; false when it never
// shows.
bool startOnce(const std::string& bin, gui::Xvfb& xvfb, Sample* s) {
  gui::Home home(bin, 75);
  auto t0 = Clock::now();
  // No --scale: the start looks the scale up as a user's does.
  gui::Child bar(home.command({"--frontend", "window"}), home.env(xvfb.name()));
  bool shown = false;
  while (Clock::now() - t0 < std::chrono::seconds(20))
    if ((shown = xvfb.pixel(0, 767) == 0xCCCCCC)) break;
  s->seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  s->rssKb = rssKb(bar.pid());
  bar.terminate();
  // The next start begins on an empty screen.
  gui::eventually([&] { return xvfb.pixel(0, 767) != 0xCCCCCC; });
  return shown;
}

struct Totals {
  double seconds = 0, rssKb = 0;
  int n = 0;
};
Totals g_this, g_base, g_client;

const char* baseline() {
  const char* b = std::getenv("MV_BASELINE_XCENTER");
  return b && *b ? b : nullptr;
}

void run(benchmark::State& state, const std::string& bin, Totals* totals) {
  if (!gui::onPath("Xvfb")) {
    state.SkipWithError("Xvfb is needed");
    return;
  }
  gui::Xvfb xvfb;
  if (!xvfb.ok()) {
    state.SkipWithError("Xvfb did not start");
    return;
  }
  for (auto _ : state) {
    Sample s;
    if (!startOnce(bin, xvfb, &s)) {
      state.SkipWithError(("the bar of " + bin + " did not show").c_str());
      return;
    }
    state.SetIterationTime(s.seconds);
    totals->seconds += s.seconds;
    totals->rssKb += s.rssKb;
    ++totals->n;
  }
  state.counters["rss_kb"] = totals->rssKb / totals->n;
}

void start_to_present_baseline(benchmark::State& state) {
  if (!baseline()) {
    state.SkipWithError("MV_BASELINE_XCENTER names no baseline xcenter");
    return;
  }
  run(state, baseline(), &g_base);
}

void start_to_present_client(benchmark::State& state) { run(state, XLIB_CLIENT_BIN, &g_client); }

void start_to_present_this(benchmark::State& state) {
  run(state, XCENTER_BIN, &g_this);
  if (g_client.n && g_this.n) {
    state.counters["ratio_to_xlib_client"] =
        (g_this.seconds / g_this.n) / (g_client.seconds / g_client.n);
    state.counters["rss_ratio_to_xlib_client"] =
        (g_this.rssKb / g_this.n) / (g_client.rssKb / g_client.n);
  }
  if (g_base.n && g_this.n) {
    state.counters["ratio_to_baseline"] = (g_this.seconds / g_this.n) / (g_base.seconds / g_base.n);
    state.counters["rss_ratio_to_baseline"] = (g_this.rssKb / g_this.n) / (g_base.rssKb / g_base.n);
  }
}

}  // namespace

// The floor and the baseline first, so that the ratios are there when this build's run ends.
BENCHMARK(start_to_present_client)
    ->Name("start_to_present/xlib_client")
    ->UseManualTime()
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(start_to_present_baseline)
    ->Name("start_to_present/baseline")
    ->UseManualTime()
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(start_to_present_this)
    ->Name("start_to_present/this")
    ->UseManualTime()
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
