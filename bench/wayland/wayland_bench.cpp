// The wayland panel against the window bar, in one run.
//
//   start_to_present/window: xcenter --frontend window on an X server of its own (Xvfb), from its
//     start until the widget's grey is on the screen (XGetImage of one pixel, polled). Counter
//     rss_kb: VmRSS of the bar once it shows.
//   start_to_present/wayland: xcenter --frontend wayland on a headless sway of its own, until
//     the same grey is on the output (grim of one pixel, polled). Counters rss_kb,
//     ratio_to_window (mean start / the window bar's), rss_ratio_to_window, polls (the grim
//     readbacks it took: at 1 the bar was there at the first, and the start is within one
//     readback/grim).
//   readback/grim: grim's readback of the widget's rectangle on an unchanged output.
//   motion_to_present/wayland: a drag held on the widget's volume bar (a virtual pointer); each
//     iteration moves it to the other of two levels and reads the widget back with grim until
//     its pixels changed. Counter ratio_to_readback: mean motion-to-new-pixels / mean readback,
//     i.e. how many readbacks the bar's answer costs.
//   outside_set_to_presented/layer_client: a libpulse client of this process sets the default
//     sink of a private PulseAudio server, alternating 40 and 60 %; the time from the request
//     sent to the presentation time (wp_presentation feedback) of the next frame that a trivial
//     layer-shell applet (layer_client.cpp: a libpulse subscription and a bar drawn as long as
//     the level) commits. Counter median_ms. Both run on a sway of the X11 backend inside Xvfb,
//     whose frames are presented through the Present extension with their real times (headless
//     sway never reports a frame presented).
//   outside_set_to_presented/wayland: the same for xcenter --frontend wayland on PulseAudio,
//     its frames' presentation times from XCENTER_PRESENT_LOG. Counters median_ms and
//     ratio_to_layer_client (the medians' ratio).
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "gui_support.h"
#include "sway_support.h"
#ifdef WAYLAND_BENCH_PULSE
#  include "pulse_client.h"
#  include "pulse_server.h"
#endif

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kGrey = 0xCCCCCC;

double rssKb(pid_t pid) {
  const std::string status = gui::readFile("/proc/" + std::to_string(pid) + "/status");
  size_t at = status.find("VmRSS:");
  return at == std::string::npos ? 0 : std::atof(status.c_str() + at + 6);
}

struct Totals {
  double seconds = 0, rssKb = 0, polls = 0;
  int n = 0;
  double mean() const { return n ? seconds / n : 0; }
  double rss() const { return n ? rssKb / n : 0; }
};
Totals g_window, g_wayland, g_readback, g_motion;

uint32_t grimPixel(const wltest::Sway& sway, int x, int y) {
  std::vector<uint32_t> px;
  LONG cx = 0, cy = 0;
  if (!sway.shot(&px, &cx, &cy, std::to_string(x) + "," + std::to_string(y) + " 1x1") || px.empty())
    return 0xFFFFFFFF;
  return px[0];
}

template <class Shown>
bool timeStart(benchmark::State& state, gui::Home& home, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env, Shown shown, Totals* totals) {
  const auto t0 = Clock::now();
  gui::Child bar(home.command(args), env);
  bool up = false;
  int polls = 0;
  while (++polls, !(up = shown()) && Clock::now() - t0 < std::chrono::seconds(20)) {
  }
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  const double rss = rssKb(bar.pid());
  bar.terminate();
  if (!up) {
    state.SkipWithError("the bar did not show");
    return false;
  }
  state.SetIterationTime(s);
  totals->seconds += s;
  totals->rssKb += rss;
  totals->polls += polls;
  ++totals->n;
  return true;
}

void start_window(benchmark::State& state) {
  if (!gui::onPath("Xvfb")) return state.SkipWithError("Xvfb is needed");
  gui::Xvfb xvfb;
  if (!xvfb.ok()) return state.SkipWithError("Xvfb did not start");
  for (auto _ : state) {
    gui::Home home(XCENTER_BIN, 75);
    if (!timeStart(
            state, home, {"--frontend", "window"}, home.env(xvfb.name()),
            [&] { return xvfb.pixel(0, 767) == kGrey; }, &g_window))
      return;
    gui::eventually([&] { return xvfb.pixel(0, 767) != kGrey; });
  }
  state.counters["rss_kb"] = g_window.rss();
}

void start_wayland(benchmark::State& state) {
  if (!wltest::haveSway()) return state.SkipWithError("sway, swaymsg and grim are needed");
  wltest::Sway sway;
  if (!sway.ok()) return state.SkipWithError(("sway: " + sway.why()).c_str());
  for (auto _ : state) {
    gui::Home home(XCENTER_BIN, 75);
    auto env = home.env();
    env["WAYLAND_DISPLAY"] = sway.socket();
    if (!timeStart(
            state, home, {"--frontend", "wayland"}, env,
            [&] { return grimPixel(sway, 0, 799) == kGrey; }, &g_wayland))
      return;
    gui::eventually([&] { return grimPixel(sway, 0, 799) != kGrey; });
  }
  state.counters["rss_kb"] = g_wayland.rss();
  state.counters["polls"] = g_wayland.n ? g_wayland.polls / g_wayland.n : 0;
  if (g_window.n) {
    state.counters["ratio_to_window"] = g_wayland.mean() / g_window.mean();
    state.counters["rss_ratio_to_window"] = g_wayland.rss() / g_window.rss();
  }
}

// The widget as grim reads it back.
std::vector<uint32_t> widget(const wltest::Sway& sway) {
  std::vector<uint32_t> px;
  LONG cx = 0, cy = 0;
  sway.shot(&px, &cx, &cy, "0,780 65x20");
  return px;
}

// One bar on one sway, with a drag held on its volume bar, for the two motion benchmarks.
struct Held {
  wltest::Sway sway;
  gui::Home home{XCENTER_BIN, 75};
  std::unique_ptr<gui::Child> bar;
  std::unique_ptr<wltest::Input> input;
  std::string why;
  bool up() {
    if (!sway.ok()) return why = "sway: " + sway.why(), false;
    auto env = home.env();
    env["WAYLAND_DISPLAY"] = sway.socket();
    bar = std::make_unique<gui::Child>(home.command({"--frontend", "wayland"}), env);
    if (!gui::eventually([&] { return grimPixel(sway, 0, 799) == kGrey; }))
      return why = "the bar did not show", false;
    input = std::make_unique<wltest::Input>(WL_INPUT, sway);
    if (!input->ok() || !(*input)("move 30 796 1280 800") || !(*input)("down left"))
      return why = "wl_input: " + input->last(), false;
    return true;
  }
};

Held& held() {
  static Held h;
  return h;
}

void readback(benchmark::State& state) {
  if (!wltest::haveSway()) return state.SkipWithError("sway, swaymsg and grim are needed");
  Held& h = held();
  if (!h.bar && !h.up()) return state.SkipWithError(h.why.c_str());
  for (auto _ : state) {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(widget(h.sway));
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    state.SetIterationTime(s);
    g_readback.seconds += s;
    ++g_readback.n;
  }
}

void motion(benchmark::State& state) {
  if (!wltest::haveSway()) return state.SkipWithError("sway, swaymsg and grim are needed");
  Held& h = held();
  if (!h.bar && !h.up()) return state.SkipWithError(h.why.c_str());
  std::vector<uint32_t> before = widget(h.sway);
  int x = 30;
  for (auto _ : state) {
    x = x == 30 ? 50 : 30;
    const auto t0 = Clock::now();
    if (!(*h.input)("move " + std::to_string(x) + " 796 1280 800"))
      return state.SkipWithError("wl_input stopped");
    std::vector<uint32_t> now;
    while ((now = widget(h.sway)) == before && Clock::now() - t0 < std::chrono::seconds(5)) {
    }
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    if (now == before) return state.SkipWithError("the bar did not change");
    before = now;
    state.SetIterationTime(s);
    g_motion.seconds += s;
    ++g_motion.n;
  }
  if (g_readback.n) state.counters["ratio_to_readback"] = g_motion.mean() / g_readback.mean();
}

#ifdef WAYLAND_BENCH_PULSE
double monotonicSeconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The "presented SEC NSEC" lines of a file as they come.
class PresentedLines {
 public:
  explicit PresentedLines(std::filesystem::path file) : file_(std::move(file)) {}
  // The first presentation time after `after` (monotonic seconds) written from now on, within
  // `seconds`; 0 when none came.
  double next(double after, double seconds) {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
      std::ifstream in(file_);
      in.seekg(std::streamoff(read_));
      for (std::string line; std::getline(in, line) && !in.eof();) {
        read_ += line.size() + 1;
        std::istringstream words(line);
        std::string what;
        unsigned long long sec = 0;
        unsigned nsec = 0;
        if (words >> what >> sec >> nsec && what == "presented") {
          const double t = double(sec) + double(nsec) / 1e9;
          if (t > after) return t;
        }
      }
      if (Clock::now() >= until) return 0;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  // Everything written so far counts as read.
  void skip() { next(1e300, 0); }

 private:
  std::filesystem::path file_;
  size_t read_ = 0;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}
std::map<std::string, double> g_presentedMs;

// One subject (the trivial applet or the bar) on a sway and a sound server of its own.
void measurePresented(benchmark::State& state, bool bar) {
  if (!wltest::haveSway()) return state.SkipWithError("sway, swaymsg and grim are needed");
  mdmtest::PulseServer pulse;
  std::string why;
  if (!pulse.start(&why)) return state.SkipWithError(("no PulseAudio server: " + why).c_str());
  pulse.pactl("set-sink-volume @DEFAULT_SINK@ 40%");
  gui::Xvfb xvfb("1280x800x24");
  if (!xvfb.ok()) return state.SkipWithError("Xvfb did not start");
  wltest::Sway sway(xvfb.name());
  if (!sway.ok()) return state.SkipWithError(("sway: " + sway.why()).c_str());
  gui::Home home(XCENTER_BIN, 40);
  const std::filesystem::path log = home.path("presented.txt");
  std::ofstream(log).close();
  auto env = home.env();
  env["WAYLAND_DISPLAY"] = sway.socket();
  env["PULSE_SERVER"] = pulse.server();
  std::unique_ptr<gui::Child> subject;
  if (bar) {
    env["MMPM_AUDIO"] = "pulse";
    env["XCENTER_PRESENT_LOG"] = log.string();
    subject = std::make_unique<gui::Child>(home.command({"--frontend", "wayland"}), env,
                                           home.path("bar.log"));
  } else {
    subject = std::make_unique<gui::Child>(std::vector<std::string>{LAYER_CLIENT}, env, log);
  }
  PresentedLines frames(log);
  mvtest::OutsideSetter setter(pulse.server());
  if (!setter.ok()) return state.SkipWithError("cannot reach the private PulseAudio server");
  // Up once a change is presented (a surface's first frame may be reported discarded).
  bool up = false;
  for (int i = 0; i < 5 && !up; ++i) {
    const double t0 = monotonicSeconds();
    setter.send(i % 2 ? 40 : 45);
    up = setter.acknowledged() && frames.next(t0, 2) > 0;
  }
  if (!up) {
    const std::string said = gui::readFile(log) + gui::readFile(home.path("bar.log"));
    return state.SkipWithError(("no change was ever presented: " + said).c_str());
  }
  std::vector<double> ms;
  int level = 40;
  for (auto _ : state) {
    // Whatever the last change still presents is over before the next one.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    frames.skip();
    level = level == 40 ? 60 : 40;
    const double t0 = monotonicSeconds();
    setter.send(level);
    const double shown = frames.next(t0, 5);
    if (!setter.acknowledged() || shown == 0)
      return state.SkipWithError("the change was never presented");
    state.SetIterationTime(shown - t0);
    ms.push_back((shown - t0) * 1e3);
  }
  const std::string name = bar ? "wayland" : "layer_client";
  g_presentedMs[name] = median(ms);
  state.counters["median_ms"] = g_presentedMs[name];
  if (bar && g_presentedMs.count("layer_client"))
    state.counters["ratio_to_layer_client"] =
        g_presentedMs["wayland"] / g_presentedMs["layer_client"];
}
#endif

void outside_set_client(benchmark::State& state) {
#ifdef WAYLAND_BENCH_PULSE
  measurePresented(state, false);
#else
  state.SkipWithError("built without PulseAudio");
#endif
}
void outside_set_bar(benchmark::State& state) {
#ifdef WAYLAND_BENCH_PULSE
  measurePresented(state, true);
#else
  state.SkipWithError("built without PulseAudio");
#endif
}

}  // namespace

// The baselines first, so that the ratios are there when the measured runs end.
BENCHMARK(start_window)
    ->Name("start_to_present/window")
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(start_wayland)
    ->Name("start_to_present/wayland")
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(readback)
    ->Name("readback/grim")
    ->UseManualTime()
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(motion)
    ->Name("motion_to_present/wayland")
    ->UseManualTime()
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(outside_set_client)
    ->Name("outside_set_to_presented/layer_client")
    ->UseManualTime()
    ->Iterations(60)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(outside_set_bar)
    ->Name("outside_set_to_presented/wayland")
    ->UseManualTime()
    ->Iterations(60)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
