// The interactive front ends of the real xcenter with the real Master Volume widget.
//
//   idle_cpu/window, idle_cpu/terminal: the CPU time and wake-ups (/proc/PID/task/*/schedstat)
//     of a bar over 10 s with nothing happening, on an X server of its own (Xvfb) or in tmux.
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
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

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

void idle_window(benchmark::State& state) {
  if (!haveTools(state, {"Xvfb", "xdotool"})) return;
  gui::Xvfb xvfb;
  if (!xvfb.ok()) {
    state.SkipWithError("Xvfb did not start");
    return;
  }
  gui::Home home(XCENTER_BIN, 75);
  gui::Child bar(home.command({"--frontend", "window", "--scale", "1"}), home.env(xvfb.name()));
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

}  // namespace

BENCHMARK(idle_window)
    ->Name("idle_cpu/window")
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

BENCHMARK_MAIN();
