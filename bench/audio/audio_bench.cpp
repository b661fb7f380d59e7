// Set-command round trip through MDM against the same set done directly with libpulse, and the
// wall time of a full mute fade (34 sets with DosSleep(10)) against its ideal 0.34 s.
#define INCL_DOS
#define INCL_OS2MM
#include <os2.h>
#include <benchmark/benchmark.h>
#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "os2x/mdm.h"
#include "pulse_server.h"

namespace {

std::map<std::string, double> g_nsPerOp;  // mean of each benchmark's last run

using Clock = std::chrono::steady_clock;
double nsSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
}

ULONG mdmSet(ULONG v) {
  MCI_MASTERAUDIO_PARMS p{0, 0, v};
  return mciSendCommand(0, MCI_MASTERAUDIO, MCI_WAIT | MCI_MASTERVOL, &p, 0);
}

void BM_MdmSet(benchmark::State& state) {
  ULONG v = 40;
  int64_t n = 0;
  auto t0 = Clock::now();
  for (auto _ : state) {
    if (mdmSet(v) != 0) state.SkipWithError("set failed");
    v = 100 - v;
    ++n;
  }
  g_nsPerOp["mdm"] = nsSince(t0) / double(n ? n : 1);
}
BENCHMARK(BM_MdmSet)->UseRealTime();

// The same command straight through libpulse: own loop, own context, the default sink by name.
class DirectPulse {
 public:
  bool open() {
    loop_ = pa_threaded_mainloop_new();
    pa_threaded_mainloop_start(loop_);
    pa_threaded_mainloop_lock(loop_);
    ctx_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "bench");
    pa_context_set_state_callback(
        ctx_,
        [](pa_context*, void* l) {
          pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(l), 0);
        },
        loop_);
    pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
    pa_context_state_t st;
    while ((st = pa_context_get_state(ctx_)) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(st))
      pa_threaded_mainloop_wait(loop_);
    if (st == PA_CONTEXT_READY) {
      pa_operation* op = pa_context_get_server_info(
          ctx_,
          [](pa_context*, const pa_server_info* i, void* self) {
            auto* d = static_cast<DirectPulse*>(self);
            d->sink_ = i && i->default_sink_name ? i->default_sink_name : "";
            pa_threaded_mainloop_signal(d->loop_, 0);
          },
          this);
      waitFor(op);
    }
    pa_threaded_mainloop_unlock(loop_);
    return !sink_.empty();
  }
  bool set(pa_volume_t v) {
    pa_cvolume cv;
    pa_cvolume_set(&cv, 2, v);
    pa_threaded_mainloop_lock(loop_);
    ok_ = false;
    waitFor(pa_context_set_sink_volume_by_name(
        ctx_, sink_.c_str(), &cv,
        [](pa_context*, int s, void* self) {
          auto* d = static_cast<DirectPulse*>(self);
          d->ok_ = s != 0;
          pa_threaded_mainloop_signal(d->loop_, 0);
        },
        this));
    pa_threaded_mainloop_unlock(loop_);
    return ok_;
  }
  ~DirectPulse() {
    if (!loop_) return;
    pa_threaded_mainloop_lock(loop_);
    pa_context_disconnect(ctx_);
    pa_context_unref(ctx_);
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
  }

 private:
  void waitFor(pa_operation* op) {
    if (!op) return;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop_);
    pa_operation_unref(op);
  }
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* ctx_ = nullptr;
  std::string sink_;
  bool ok_ = false;
};

void BM_DirectPulseSet(benchmark::State& state) {
  DirectPulse direct;
  if (!direct.open()) {
    state.SkipWithError("cannot reach the server directly");
    return;
  }
  pa_volume_t v = PA_VOLUME_NORM * 2 / 5;
  int64_t n = 0;
  auto t0 = Clock::now();
  for (auto _ : state) {
    if (!direct.set(v)) state.SkipWithError("set failed");
    v = PA_VOLUME_NORM - v;
    ++n;
  }
  g_nsPerOp["direct"] = nsSince(t0) / double(n ? n : 1);
}
BENCHMARK(BM_DirectPulseSet)->UseRealTime();

// The widget's fade-out from 100: steps of 3, 1 and 2 step to 0, a 10 ms pause after each set.
void BM_MuteFade(benchmark::State& state) {
  int64_t n = 0;
  auto t0 = Clock::now();
  for (auto _ : state) {
    int steps = 0;
    for (LONG v = 100; v > 0;) {
      v = v - 3 < 0 ? 0 : v - 3;
      mdmSet(ULONG(v));
      DosSleep(10);
      ++steps;
    }
    if (steps != 34) state.SkipWithError("fade is not 34 steps");
    state.PauseTiming();
    mdmSet(100);
    state.ResumeTiming();
    ++n;
  }
  g_nsPerOp["fade"] = nsSince(t0) / double(n ? n : 1);
}
BENCHMARK(BM_MuteFade)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  mdmtest::PulseServer own;
  int st = 0;
  mdmtest::run("timeout 2 pactl info >/dev/null 2>&1", &st);
  if (st != 0) {
    std::string why;
    if (!own.start(&why)) {
      std::fprintf(stderr, "audio_bench: no PulseAudio server and none can be started: %s\n",
                   why.c_str());
      return 1;
    }
    setenv("PULSE_SERVER", own.server().c_str(), 1);
  }
  std::string report;
  if (!os2x::mdm::selectBackend("pulse", &report)) {
    std::fprintf(stderr, "audio_bench: %s", report.c_str());
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  os2x::mdm::shutdown();
  if (g_nsPerOp.count("mdm") && g_nsPerOp.count("direct"))
    std::printf("set round trip: MDM %.1f us, direct libpulse %.1f us, ratio %.2f\n",
                g_nsPerOp["mdm"] / 1e3, g_nsPerOp["direct"] / 1e3,
                g_nsPerOp["mdm"] / g_nsPerOp["direct"]);
  if (g_nsPerOp.count("fade"))
    std::printf("mute fade from 100: %.3f s, ideal 0.340 s, ratio %.3f\n", g_nsPerOp["fade"] / 1e9,
                g_nsPerOp["fade"] / 0.34e9);
  benchmark::Shutdown();
  return 0;
}
