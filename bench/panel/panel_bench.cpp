// The window bar from its start to its first present, and its memory once it shows, as a user
// runs it: on an X server of its own (Xvfb) with a window manager (openbox), on the embedded
// mixer and on a PulseAudio server (a private one, with a null sink).
//
//   start_to_present/this/AUDIO: xcenter of this build until the widget's grey is on the screen
//     (XGetImage of one pixel, polled). Counter rss_kb: VmRSS of the bar once it shows.
//   start_to_present/xlib_client: the floor: a minimal Xlib client (xlib_client.cpp, built
//     beside this benchmark) that maps a window along the bottom edge and puts the widget's grey
//     into it, timed the same way. Counter rss_kb as above.
//   start_to_present/baseline/AUDIO: the same for an earlier xcenter: MV_BASELINE_XCENTER when
//     set, else the commit that bench/baseline-ref names, built once by bench/baseline.sh into
//     the build tree (bench-baseline/).
//   Counters of /this/AUDIO: ratio_to_xlib_client and rss_ratio_to_xlib_client (against the
//     floor), ratio_to_baseline and rss_ratio_to_baseline (mean start time and RSS / the
//     baseline's on the same audio), all measured in this run, one after the other.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "gui_support.h"
#include "pulse_server.h"
#include "shell.h"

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

// What one run shares: the X server with its window manager and the sound server.
struct Desk {
  gui::Xvfb xvfb;
  mvtest::TempFolder wmHome{"panel-bench-wm"};
  std::unique_ptr<gui::Child> wm;
  mdmtest::PulseServer pulse;
  bool pulseUp = false;
  std::string why;

  bool up() {
    if (!xvfb.ok()) return fail("Xvfb did not start");
    if (!(wm = gui::startOpenbox(xvfb, wmHome.path(), wmHome.path() / "openbox.log", &why)))
      return false;
    pulseUp = pulse.start(&why);
    if (!pulseUp) std::fprintf(stderr, "panel_bench: no PulseAudio server: %s\n", why.c_str());
    return true;
  }
  bool fail(const std::string& w) {
    why = w;
    return false;
  }
};
Desk* g_desk = nullptr;

// One start of bin until the widget's first pixel is on the screen; false when it never shows.
bool startOnce(const std::string& bin, const std::string& audio, Sample* s) {
  gui::Xvfb& xvfb = g_desk->xvfb;
  gui::Home home(bin, 75);
  std::map<std::string, std::string> env = home.env(xvfb.name());
  if (audio == "pulse") {
    env["MMPM_AUDIO"] = "pulse";
    env["PULSE_SERVER"] = g_desk->pulse.server();
  }
  auto t0 = Clock::now();
  // No --scale: the start looks the scale up as a user's does.
  gui::Child bar(home.command({"--frontend", "window"}), env);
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
  double meanSeconds() const { return seconds / n; }
  double meanRss() const { return rssKb / n; }
};
std::map<std::string, Totals> g_totals;  // by benchmark name

// The baseline's xcenter, or empty with *why.
std::string baseline(std::string* why) {
  static std::string bin, said;
  static bool looked = false;
  if (!looked) {
    looked = true;
    if (const char* b = std::getenv("MV_BASELINE_XCENTER"); b && *b) {
      bin = b;
    } else {
      int status = 0;
      std::string out =
          mvtest::run(std::string("'") + MV_SOURCE_DIR + "/bench/baseline.sh' '" + MV_SOURCE_DIR +
                          "' '" + MV_BINARY_DIR + "/bench-baseline' 2>&1",
                      &status);
      while (!out.empty() && out.back() == '\n') out.pop_back();
      if (status == 0)
        bin = out.substr(out.rfind('\n') + 1);
      else
        said = out;
    }
  }
  *why = said;
  return bin;
}

bool run(benchmark::State& state, const std::string& bin, const std::string& audio,
         Totals* totals) {
  if (!g_desk) {
    state.SkipWithError("no X server with a window manager");
    return false;
  }
  if (audio == "pulse" && !g_desk->pulseUp) {
    state.SkipWithError(("no PulseAudio server: " + g_desk->why).c_str());
    return false;
  }
  for (auto _ : state) {
    Sample s;
    if (!startOnce(bin, audio, &s)) {
      state.SkipWithError(("the bar of " + bin + " did not show").c_str());
      return false;
    }
    state.SetIterationTime(s.seconds);
    totals->seconds += s.seconds;
    totals->rssKb += s.rssKb;
    ++totals->n;
  }
  state.counters["rss_kb"] = totals->meanRss();
  return true;
}

void startBaseline(benchmark::State& state, std::string audio) {
  std::string why, bin = baseline(&why);
  if (bin.empty()) {
    state.SkipWithError(why.c_str());
    return;
  }
  run(state, bin, audio, &g_totals["baseline/" + audio]);
}

void startClient(benchmark::State& state) {
  run(state, XLIB_CLIENT_BIN, "embedded", &g_totals["xlib_client"]);
}

void startThis(benchmark::State& state, std::string audio) {
  Totals& self = g_totals["this/" + audio];
  if (!run(state, XCENTER_BIN, audio, &self)) return;
  const Totals& client = g_totals["xlib_client"];
  if (client.n) {
    state.counters["ratio_to_xlib_client"] = self.meanSeconds() / client.meanSeconds();
    state.counters["rss_ratio_to_xlib_client"] = self.meanRss() / client.meanRss();
  }
  const Totals& base = g_totals["baseline/" + audio];
  if (base.n) {
    state.counters["ratio_to_baseline"] = self.meanSeconds() / base.meanSeconds();
    state.counters["rss_ratio_to_baseline"] = self.meanRss() / base.meanRss();
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Desk desk;
  if (desk.up())
    g_desk = &desk;
  else
    std::fprintf(stderr, "panel_bench: %s\n", desk.why.c_str());
  auto add = [](const std::string& name, auto fn) {
    benchmark::RegisterBenchmark(("start_to_present/" + name).c_str(), fn)
        ->UseManualTime()
        ->Iterations(15)
        ->Unit(benchmark::kMillisecond);
  };
  // The floor and the baseline first, so that the ratios are there when this build's run ends.
  add("xlib_client", startClient);
  for (const char* audio : {"embedded", "pulse"}) {
    std::string a = audio;
    add("baseline/" + a, [a](benchmark::State& s) { startBaseline(s, a); });
    add("this/" + a, [a](benchmark::State& s) { startThis(s, a); });
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
