// The interactive front ends of the real xcenter with the real Master Volume widget.
//
//   idle_cpu/window/AUDIO, idle_cpu/terminal: the CPU time and wake-ups
//     (/proc/PID/task/*/schedstat) of a bar over 10 s with nothing happening, on an X server of
//     its own (Xvfb) with a window manager (openbox), on the embedded mixer and on a private
//     PulseAudio server, or in tmux.
//     Counters: cpu_us and wakeups over the 10 s, start_cpu_us (the start before, to show the
//     reading works), ratio_to_wall (CPU time / wall time; zero when nothing polls).
//   motion_to_present/scale:N: a drag is held on the volume bar (xdotool presses once); each
//     iteration warps the pointer (XWarpPointer, which the server reports as real motion) to
//     the other end of the drag and reads the screen (XGetImage, one pixel between both ends)
//     until the bar's fill has moved there. The time from the warp to the pixel is the
//     motion-to-present latency, including one readback. Counter ratio_to_frame: the mean
//     against one frame at 60 Hz (16.7 ms).
//   motion_to_present/readback: the floor of the same run: a warp and one readback of the same
//     pixel, without waiting for any change.
//   outside_set_to_present/scale:1: a window bar on PulseAudio (a private server of its own); a
//     libpulse client of this process sets the default sink's volume, alternating 40 and 60 %,
//     and the screen's rows of the number are read back until they show the new number (the
//     pixels the bar showed at that level before). The time from the request sent to the pixel
//     match. Counters: median_ms, ratio_to_frame (the median against 16.7 ms), ack_ms (median
//     time to the setter's own acknowledgement, where pactl would return: the same server round
//     trip without the bar), ratio_to_floor (the median against the readback floor's).
//   outside_set_to_present/readback: the floor of the same run: the set request sent and one
//     readback of the same rows, without waiting for any change.
//   outside_set_to_present/trivial_client: the same sets shown by the least a libpulse + Xlib
//     applet does (subscribe, sink info on its sink's event, repaint), on a server and display of
//     its own, measured just before; the bar's counter ratio_to_client is its median against it.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#ifdef FRONTENDS_BENCH_PULSE
#  include <pulse/pulseaudio.h>

#  include "pulse_client.h"
#  include "pulse_server.h"
#endif

#include "../lib/schedstat.h"
#include "gui_support.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kFrame60Hz = 1.0 / 60.0;
constexpr int kIdleSeconds = 10;

void measureIdle(benchmark::State& state, pid_t pid) {
  for (auto _ : state)
    if (!bench::measureIdle(state, pid, kIdleSeconds)) return;
}

bool haveTools(benchmark::State& state, std::initializer_list<const char*> tools) {
  for (const char* t : tools) {
    if (!gui::onPath(t)) {
      state.SkipWithError((std::string(t) + " is needed").c_str());
      return false;
    }
  }
  return true;
}

// The window bar under a window manager (openbox), on `audio`: "embedded", or "pulse" on a
// private PulseAudio server whose connection the bar keeps open.
void idle_window(benchmark::State& state, const char* audio) {
  if (!haveTools(state, {"Xvfb", "xdotool", "openbox"})) return;
  gui::Xvfb xvfb;
  if (!xvfb.ok()) {
    state.SkipWithError("Xvfb did not start");
    return;
  }
  gui::Home home(XCENTER_BIN, 75);
  std::string why;
  auto wm = gui::startOpenbox(xvfb, home.path("."), home.path("openbox.log"), &why);
  if (!wm) {
    state.SkipWithError(why.c_str());
    return;
  }
  auto env = home.env(xvfb.name());
#ifdef FRONTENDS_BENCH_PULSE
  mdmtest::PulseServer server;
  if (std::string(audio) == "pulse") {
    if (!server.start(&why)) {
      state.SkipWithError(("no PulseAudio server: " + why).c_str());
      return;
    }
    env["MMPM_AUDIO"] = "pulse";
    env["PULSE_SERVER"] = server.server();
  }
#else
  if (std::string(audio) == "pulse") {
    state.SkipWithError("built without PulseAudio");
    return;
  }
#endif
  gui::Child bar(home.command({"--frontend", "window", "--scale", "1"}), env);
  xvfb.xdotool("mousemove 512 100");  // the pointer away from the bar
  if (!gui::eventually([&] { return xvfb.pixel(0, 767) == 0xCCCCCC; })) {
    state.SkipWithError("the bar did not show");
    return;
  }
  measureIdle(state, bar.pid());
}

void idle_terminal(benchmark::State& state) {
  if (!haveTools(state, {"tmux"})) return;
  gui::Home home(XCENTER_BIN, 75);
  gui::Tmux tmux(home.path("pane"), 120, 30,
                 "exec " + home.shellCommand({"--frontend", "terminal"}));
  if (!tmux.ok() || !gui::eventually([&] {
        return !home.trace().empty() && tmux.capture().find("\u2580") != std::string::npos;
      })) {
    state.SkipWithError("the bar did not show in tmux");
    return;
  }
  pid_t pid = pid_t(std::stol(tmux.display("#{pane_pid}")));
  if (gui::readFile("/proc/" + std::to_string(pid) + "/comm") != "xcenter\n") {
    state.SkipWithError("the pane's process is not xcenter");
    return;
  }
  measureIdle(state, pid);
}

// A drag held on the bar of the widget at the bottom left; the pointer goes back and forth
// between widget x 30 and 50 on bar row 3, and the pixel at x 40 turns green and black.
class HeldDrag {
 public:
  explicit HeldDrag(int scale) : scale_(scale), deskCy_(768 / scale), home_(XCENTER_BIN, 75) {
    bar_ = std::make_unique<gui::Child>(
        home_.command({"--frontend", "window", "--scale", std::to_string(scale)}),
        home_.env(xvfb_.name()));
    dpy_ = xvfb_.ok() ? XOpenDisplay(xvfb_.name().c_str()) : nullptr;
    ok_ = dpy_ && gui::eventually([&] { return xvfb_.pixel(0, 767) == 0xCCCCCC; }) &&
          xvfb_.xdotool("mousemove " + at(30) + " mousedown 1") == 0;
    // The bar filled to the far end, the pointer there: each measurement starts from a
    // settled screen.
    warp(true);
    ok_ = ok_ && gui::eventually([&] { return probe() == kFilled; });
  }
  ~HeldDrag() {
    if (dpy_) xvfb_.xdotool("mouseup 1");
    if (dpy_) XCloseDisplay(dpy_);
  }
  bool ok() const { return ok_; }
  static constexpr uint32_t kFilled = 0x00FF00, kEmpty = 0x000000;
  // To the far (x 50) or the near end (x 30) of the drag.
  void warp(bool toFar) {
    int x = (toFar ? 50 : 30) * scale_ + scale_ / 2, y = (deskCy_ - 1 - 3) * scale_ + scale_ / 2;
    XWarpPointer(dpy_, 0, DefaultRootWindow(dpy_), 0, 0, 0, 0, x, y);
    XFlush(dpy_);
  }
  uint32_t probe() const {
    return xvfb_.pixel(40 * scale_ + scale_ / 2, (deskCy_ - 1 - 3) * scale_ + scale_ / 2);
  }

 private:
  std::string at(int x) const {
    return std::to_string(x * scale_ + scale_ / 2) + " " +
           std::to_string((deskCy_ - 1 - 3) * scale_ + scale_ / 2);
  }
  int scale_, deskCy_;
  gui::Xvfb xvfb_;
  gui::Home home_;
  std::unique_ptr<gui::Child> bar_;
  Display* dpy_ = nullptr;
  bool ok_ = false;
};

// Each iteration a warp to the other end; with waitForPresent until the probe pixel shows it,
// else one readback only.
void measureMotion(benchmark::State& state, int scale, bool waitForPresent) {
  if (!haveTools(state, {"Xvfb", "xdotool"})) return;
  HeldDrag drag(scale);
  if (!drag.ok()) {
    state.SkipWithError("the bar did not show or the drag did not start");
    return;
  }
  bool far = true;
  double total = 0;
  for (auto _ : state) {
    far = !far;
    const uint32_t want = far ? HeldDrag::kFilled : HeldDrag::kEmpty;
    auto t0 = Clock::now();
    drag.warp(far);
    while (drag.probe() != want && waitForPresent) {
      if (Clock::now() - t0 > std::chrono::seconds(5)) {
        state.SkipWithError("the bar never showed the new level");
        return;
      }
    }
    double t = std::chrono::duration<double>(Clock::now() - t0).count();
    state.SetIterationTime(t);
    total += t;
  }
  state.counters["ratio_to_frame"] = total / double(state.iterations()) / kFrame60Hz;
}

void motion_to_present(benchmark::State& state, int scale) { measureMotion(state, scale, true); }
void readback(benchmark::State& state) { measureMotion(state, 1, false); }

#ifdef FRONTENDS_BENCH_PULSE
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

using mvtest::OutsideSetter;

// The floor to compare with: the least a panel applet can do on the same server and display.
// It subscribes to sink events; on an event of the default sink it asks that sink's info and
// paints a bar of the level's width (white on black, 65 x 14) in a window of its own at
// (kX, kY), all on libpulse's thread with an X connection of its own.
class TrivialClient {
 public:
  static constexpr int kX = 300, kY = 300, kW = 65, kH = 14;
  TrivialClient(const std::string& display, const std::string& server) {
    dpy_ = XOpenDisplay(display.c_str());
    if (!dpy_) return;
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = BlackPixel(dpy_, DefaultScreen(dpy_));
    win_ = XCreateWindow(dpy_, DefaultRootWindow(dpy_), kX, kY, kW, kH, 0, CopyFromParent,
                         InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    gc_ = XCreateGC(dpy_, win_, 0, nullptr);
    XMapRaised(dpy_, win_);
    XSync(dpy_, False);
    loop_ = pa_threaded_mainloop_new();
    pa_threaded_mainloop_start(loop_);
    pa_threaded_mainloop_lock(loop_);
    ctx_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "frontends-bench-client");
    pa_context_set_state_callback(ctx_, &TrivialClient::onState, this);
    pa_context_connect(ctx_, server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr);
    pa_threaded_mainloop_unlock(loop_);
  }
  ~TrivialClient() {
    if (loop_) mvtest::endPulseClient(loop_, ctx_);
    if (dpy_) XCloseDisplay(dpy_);
  }
  TrivialClient(const TrivialClient&) = delete;
  TrivialClient& operator=(const TrivialClient&) = delete;

  // What the window shows at `level`, as a grab of it reads.
  static std::vector<uint32_t> look(int level) {
    std::vector<uint32_t> px;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) px.push_back(x < level * kW / 100 ? 0xFFFFFF : 0x000000);
    return px;
  }

 private:
  static void onState(pa_context* c, void* self) {
    if (pa_context_get_state(c) != PA_CONTEXT_READY) return;
    pa_context_set_subscribe_callback(c, &TrivialClient::onEvent, self);
    pa_operation_unref(pa_context_subscribe(c, PA_SUBSCRIPTION_MASK_SINK, nullptr, nullptr));
    pa_operation_unref(
        pa_context_get_sink_info_by_name(c, "@DEFAULT_SINK@", &TrivialClient::onSink, self));
  }
  static void onEvent(pa_context* c, pa_subscription_event_type_t t, uint32_t idx, void* self) {
    auto* me = static_cast<TrivialClient*>(self);
    if ((t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SINK && idx == me->sink_)
      pa_operation_unref(pa_context_get_sink_info_by_index(c, idx, &TrivialClient::onSink, self));
  }
  static void onSink(pa_context*, const pa_sink_info* i, int, void* self) {
    if (!i) return;
    auto* me = static_cast<TrivialClient*>(self);
    me->sink_ = i->index;
    int level =
        int((uint64_t(pa_cvolume_max(&i->volume)) * 100 + PA_VOLUME_NORM / 2) / PA_VOLUME_NORM);
    XSetForeground(me->dpy_, me->gc_, BlackPixel(me->dpy_, DefaultScreen(me->dpy_)));
    XFillRectangle(me->dpy_, me->win_, me->gc_, 0, 0, kW, kH);
    XSetForeground(me->dpy_, me->gc_, WhitePixel(me->dpy_, DefaultScreen(me->dpy_)));
    XFillRectangle(me->dpy_, me->win_, me->gc_, 0, 0, unsigned(level * kW / 100), kH);
    XFlush(me->dpy_);
  }
  Display* dpy_ = nullptr;
  Window win_ = 0;
  GC gc_ = nullptr;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* ctx_ = nullptr;
  uint32_t sink_ = PA_INVALID_INDEX;
};

// A window bar at scale 1 on a private PulseAudio server, the pointer away from it, and what
// the rows of its number look like at the two levels (learnt from the bar itself).
class PulseWindowBar {
 public:
  static constexpr int kLow = 40, kHigh = 60;
  // With `trivial`, the trivial client stands in for the bar.
  explicit PulseWindowBar(bool trivial = false) : trivial_(trivial), home_(XCENTER_BIN, 75) {
    why_ = start();
    ok_ = why_.empty();
  }
  bool ok() const { return ok_; }
  const std::string& why() const { return why_; }
  OutsideSetter& setter() { return *setter_; }
  // The rows of the number: widget rows 7 to 20 (above the bar), the whole widget wide.
  std::vector<uint32_t> number() const {
    if (trivial_)
      return xvfb_.grab(TrivialClient::kX, TrivialClient::kY, TrivialClient::kW, TrivialClient::kH);
    return xvfb_.grab(0, 767 - 20, 65, 14);
  }
  bool shows(int level) const { return number() == shown_.at(level); }

 private:
  // What went wrong, or "" when the bar runs and both levels are learnt.
  std::string start() {
    std::string why;
    if (!server_.start(&why)) return why;
    server_.pactl("set-sink-volume @DEFAULT_SINK@ " + std::to_string(kLow) + "%");
    setter_ = std::make_unique<OutsideSetter>(server_.server());
    if (!setter_->ok()) return "cannot reach the private PulseAudio server";
    if (!xvfb_.ok()) return "Xvfb did not start";
    if (trivial_) {
      client_ = std::make_unique<TrivialClient>(xvfb_.name(), server_.server());
      shown_[kLow] = TrivialClient::look(kLow);
      shown_[kHigh] = TrivialClient::look(kHigh);
      if (!gui::eventually([&] { return shows(kLow); })) return "the trivial client did not show";
      return "";
    }
    auto env = home_.env(xvfb_.name());
    env["MMPM_AUDIO"] = "pulse";
    env["PULSE_SERVER"] = server_.server();
    bar_ =
        std::make_unique<gui::Child>(home_.command({"--frontend", "window", "--scale", "1"}), env);
    xvfb_.xdotool("mousemove 512 100");  // the pointer away from the bar
    if (!gui::eventually([&] { return xvfb_.pixel(0, 767) == 0xCCCCCC; }))
      return "the bar did not show";
    if (!learn(kLow) || !learn(kHigh) || shown_[kLow] == shown_[kHigh])
      return "the number did not change on the screen";
    return "";
  }
  // Sets `level` from outside and keeps the number's pixels once they settle: the same grab
  // twice, 100 ms apart, and different from the other level's.
  bool learn(int level) {
    setter_->send(level);
    if (!setter_->acknowledged()) return false;
    std::vector<uint32_t> before =
        shown_.count(kLow + kHigh - level) ? shown_[kLow + kHigh - level] : std::vector<uint32_t>();
    return gui::eventually([&] {
      std::vector<uint32_t> now = number();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (now.empty() || now != number() || now == before) return false;
      shown_[level] = now;
      return true;
    });
  }

  bool trivial_;
  gui::Xvfb xvfb_;
  gui::Home home_;
  mdmtest::PulseServer server_;
  std::unique_ptr<OutsideSetter> setter_;
  std::unique_ptr<TrivialClient> client_;
  std::unique_ptr<gui::Child> bar_;
  std::map<int, std::vector<uint32_t>> shown_;
  bool ok_ = false;
  std::string why_;
};

double g_outsideFloorMs = 0;   // the readback floor's median, measured before the latency
double g_outsideClientMs = 0;  // the trivial client's median, measured before the bar's
#endif

// Each iteration a set of the other level from outside; with waitForPresent until the number's
// rows show it, else one readback only. The acknowledgement is waited for after the timing.
void measureOutsideSet(benchmark::State& state, bool waitForPresent, bool trivial = false) {
#ifndef FRONTENDS_BENCH_PULSE
  (void)waitForPresent;
  (void)trivial;
  state.SkipWithError("built without PulseAudio");
#else
  if (!haveTools(state, {"Xvfb", "xdotool", "pulseaudio", "pactl"})) return;
  PulseWindowBar bar(trivial);
  if (!bar.ok()) {
    state.SkipWithError(bar.why().c_str());
    return;
  }
  int level = PulseWindowBar::kHigh;
  std::vector<double> ms, ackMs;
  for (auto _ : state) {
    level = PulseWindowBar::kLow + PulseWindowBar::kHigh - level;
    auto t0 = Clock::now();
    bar.setter().send(level);
    bool seen = bar.shows(level);
    while (!seen && waitForPresent) {
      if (Clock::now() - t0 > std::chrono::seconds(5)) {
        state.SkipWithError("the bar never showed the new number");
        return;
      }
      seen = bar.shows(level);
    }
    double t = std::chrono::duration<double>(Clock::now() - t0).count();
    if (!bar.setter().acknowledged()) {
      state.SkipWithError("the server refused the set");
      return;
    }
    ackMs.push_back(
        std::chrono::duration<double, std::milli>(bar.setter().answered() - t0).count());
    // The floor's set is left to show before the next one.
    if (!waitForPresent && !gui::eventually([&] { return bar.shows(level); })) {
      state.SkipWithError("the bar never showed the new number");
      return;
    }
    state.SetIterationTime(t);
    ms.push_back(t * 1e3);
  }
  double med = median(ms);
  state.counters["median_ms"] = med;
  state.counters["ratio_to_frame"] = med / 1e3 / kFrame60Hz;
  if (trivial) {
    g_outsideClientMs = med;
  } else if (waitForPresent) {
    state.counters["ack_ms"] = median(ackMs);
    if (g_outsideFloorMs > 0) state.counters["ratio_to_floor"] = med / g_outsideFloorMs;
    if (g_outsideClientMs > 0) state.counters["ratio_to_client"] = med / g_outsideClientMs;
  } else {
    g_outsideFloorMs = med;
  }
#endif
}

void outside_set_to_present(benchmark::State& state) { measureOutsideSet(state, true); }
void outside_set_readback(benchmark::State& state) { measureOutsideSet(state, false); }
void outside_set_client(benchmark::State& state) { measureOutsideSet(state, true, true); }

}  // namespace

BENCHMARK_CAPTURE(idle_window, embedded, "embedded")
    ->Name("idle_cpu/window/embedded")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(idle_window, pulse, "pulse")
    ->Name("idle_cpu/window/pulse")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(idle_terminal)
    ->Name("idle_cpu/terminal")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(readback)
    ->Name("motion_to_present/readback")
    ->Iterations(200)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(motion_to_present, 1, 1)
    ->Name("motion_to_present/scale:1")
    ->Iterations(200)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(motion_to_present, 3, 3)
    ->Name("motion_to_present/scale:3")
    ->Iterations(200)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

BENCHMARK(outside_set_readback)
    ->Name("outside_set_to_present/readback")
    ->Iterations(100)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(outside_set_client)
    ->Name("outside_set_to_present/trivial_client")
    ->Iterations(100)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(outside_set_to_present)
    ->Name("outside_set_to_present/scale:1")
    ->Iterations(100)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
