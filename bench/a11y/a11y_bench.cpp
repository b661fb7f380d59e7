// The bar with an assistive client: how soon a screen reader hears of an outside change.
//
//   outside_set/present: a window bar on Xvfb and a private PulseAudio server, on a private
//     accessibility bus with a screen reader announced; a libpulse client of this process sets
//     the default sink's volume, alternating 40 and 60 %, and the screen's rows of the number are
//     read back until they show the new number. The time from the request sent to the pixels.
//   outside_set/event: the same sets, to the value-changed event that a pyatspi client
//     (atspi_client.py watch) receives for the slider, by the time the client stamps on it
//     (CLOCK_MONOTONIC, which is this process's steady clock). Counter ratio_to_present: its
//     median against the present's, measured just before in the same run.
#include <benchmark/benchmark.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <regex>
#include <thread>
#include <vector>

#include "a11y_bus.h"
#include "gui_support.h"
#include "pulse_client.h"
#include "pulse_server.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kLow = 40, kHigh = 60;
double g_presentMs = 0;

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Everything both measures share, started once.
class Setup {
 public:
  static Setup& get() {
    static Setup s;
    return s;
  }
  const std::string& why() const { return why_; }
  bool ok() const { return why_.empty(); }
  mvtest::OutsideSetter& setter() { return *setter_; }
  bool shows(int level) const { return number() == shown_.at(level); }
  // The time stamp of the first value event for `level` after byte `from` of the watch's output.
  bool eventAt(int level, size_t from, double* at) const {
    const std::string out = home_.read("watch.out");
    if (out.size() <= from) return false;
    std::smatch m;
    const std::regex re("slider 'Master Volume' " + std::to_string(level) +
                        " '[^']*' at ([0-9.]+)");
    const std::string rest = out.substr(from);
    if (!std::regex_search(rest, m, re)) return false;
    *at = std::stod(m[1]);
    return true;
  }
  size_t watched() const { return home_.read("watch.out").size(); }

 private:
  Setup() {
    for (const char* t : {"Xvfb", "pulseaudio", "pactl"})
      if (!gui::onPath(t)) {
        why_ = std::string(t) + " is needed";
        return;
      }
    if (!xvfb_.ok()) {
      why_ = "Xvfb did not start";
      return;
    }
    if (!server_.start(&why_)) return;
    bus_ = std::make_unique<a11ytest::Bus>(home_.path("bus"), xvfb_.name());
    if (!bus_->ok()) {
      why_ = bus_->why();
      return;
    }
    bus_->client({"enable"});
    server_.pactl("set-sink-volume @DEFAULT_SINK@ " + std::to_string(kLow) + "%");
    auto env = home_.env(xvfb_.name());
    for (const auto& [k, v] : bus_->env(xvfb_.name())) env[k] = v;
    env["MMPM_AUDIO"] = "pulse";
    env["PULSE_SERVER"] = server_.server();
    bar_ = std::make_unique<gui::Child>(home_.command({"--frontend", "window"}), env,
                                        home_.path("window.log"));
    if (!gui::eventually([&] {
          return bus_->client({"tree"}).find("slider 'Master Volume'") != std::string::npos;
        })) {
      why_ = "the bar is not on the bus: " + home_.read("window.log");
      return;
    }
    watch_ = std::make_unique<gui::Child>(
        std::vector<std::string>{"/usr/bin/python3", XC_A11Y_CLIENT, "watch", "3600"},
        bus_->ownEnv(xvfb_.name()), home_.path("watch.out"));
    if (!gui::eventually(
            [&] { return home_.read("watch.out").find("ready") != std::string::npos; })) {
      why_ = "the client does not listen: " + home_.read("watch.out");
      return;
    }
    setter_ = std::make_unique<mvtest::OutsideSetter>(server_.server());
    if (!setter_->ok() || !learn(kHigh) || !learn(kLow) || shown_[kLow] == shown_[kHigh])
      why_ = "the bar's number cannot be told apart at 40 and 60";
  }
  std::vector<uint32_t> number() const { return xvfb_.grab(0, 767 - 20, 65, 14); }
  bool learn(int level) {
    server_.pactl("set-sink-volume @DEFAULT_SINK@ " + std::to_string(level) + "%");
    std::vector<uint32_t> last;
    for (int i = 0; i < 100; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::vector<uint32_t> now = number();
      if (now == last &&
          (!shown_.count(kLow + kHigh - level) || now != shown_[kLow + kHigh - level])) {
        shown_[level] = now;
        return true;
      }
      last = now;
    }
    return false;
  }

  gui::Home home_{XCENTER_BIN, 40};
  gui::Xvfb xvfb_;
  mdmtest::PulseServer server_;
  std::unique_ptr<a11ytest::Bus> bus_;
  std::unique_ptr<gui::Child> bar_, watch_;
  std::unique_ptr<mvtest::OutsideSetter> setter_;
  std::map<int, std::vector<uint32_t>> shown_;
  std::string why_;
};

void measure(benchmark::State& state, bool event) {
  Setup& s = Setup::get();
  if (!s.ok()) {
    state.SkipWithError(s.why().c_str());
    return;
  }
  int level = kLow;
  std::vector<double> ms;
  for (auto _ : state) {
    level = kLow + kHigh - level;
    const size_t from = s.watched();
    const Clock::time_point t0 = Clock::now();
    s.setter().send(level);
    double t = 0, at = 0;
    for (;;) {
      if (Clock::now() - t0 > std::chrono::seconds(5)) {
        state.SkipWithError(event ? "no value event came" : "the bar never showed the new number");
        return;
      }
      if (event ? s.eventAt(level, from, &at) : s.shows(level)) break;
      if (event) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    t = event ? at - std::chrono::duration<double>(t0.time_since_epoch()).count()
              : std::chrono::duration<double>(Clock::now() - t0).count();
    s.setter().acknowledged();
    // Both are settled before the next set: the pixels and the event.
    double ignored = 0;
    gui::eventually([&] { return s.shows(level) && s.eventAt(level, from, &ignored); });
    state.SetIterationTime(std::max(t, 0.0));
    ms.push_back(t * 1e3);
  }
  const double med = median(ms);
  state.counters["median_ms"] = med;
  if (!event) g_presentMs = med;
  if (event && g_presentMs > 0) state.counters["ratio_to_present"] = med / g_presentMs;
}

void outside_set_present(benchmark::State& state) { measure(state, false); }
void outside_set_event(benchmark::State& state) { measure(state, true); }

}  // namespace

BENCHMARK(outside_set_present)
    ->Name("outside_set/present")
    ->Iterations(40)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(outside_set_event)
    ->Name("outside_set/event")
    ->Iterations(40)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
