// Set-command round trip through MDM against the same set done directly with libpulse, and the
// wall time of a full mute fade (34 sets with DosSleep(10)) against its ideal 0.34 s.
// Following the server: from another client's set to the notice posted to a watching window,
// and to the new number painted by a running headless bar, as medians against a 16.7 ms frame,
// with the setter's own acknowledgement measured alongside as the baseline; a drag of N motions
// in the bar still sends one set command for each motion (and one for the press); one arrow click
// in a bar of 1,000, 4,000 and 16,000 widgets, each of which follows it (ratios against 1,000);
// a drag's time per motion on PulseAudio against the embedded backend.
#define INCL_DOS
#define INCL_OS2MM
#define INCL_WIN
#include <os2.h>
#include <benchmark/benchmark.h>
#include <pulse/pulseaudio.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>
#include <poll.h>
#include <string>

#include "os2x/mdm.h"
#include "os2x/pm.h"
#include "pulse_client.h"
#include "pulse_server.h"
#include "ratio_reporter.h"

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
    if (loop_) mvtest::endPulseClient(loop_, ctx_);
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

std::map<std::string, std::vector<double>> g_samples;  // ms, one per change

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

MRESULT EXPENTRY benchWatcher(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Waits (at most 2 s) for the next notice; its level, or -1.
int nextNotice(HAB hab) {
  auto until = Clock::now() + std::chrono::seconds(2);
  QMSG m;
  while (Clock::now() < until) {
    if (WinPeekMsg(hab, &m, 0, 0, 0, PM_REMOVE)) {
      if (m.msg == os2x::mdm::WM_MDM_MASTERCHANGED) return int(LONGFROMMP(m.mp1));
      WinDispatchMsg(hab, &m);
      continue;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  return -1;
}

// Another client sets the default sink; the time until MDM's notice reaches a watching window
// on this thread, and the time the setter waited for its own acknowledgement.
void BM_OutsideChangeToNotice(benchmark::State& state) {
  DirectPulse outside;
  if (!outside.open()) {
    state.SkipWithError("cannot reach the server directly");
    return;
  }
  HAB hab = WinInitialize(0);
  WinCreateMsgQueue(hab, 0);
  WinRegisterClass(hab, "BENCHWATCH", benchWatcher, 0, 0);
  HWND w = WinCreateWindow(HWND_OBJECT, "BENCHWATCH", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr,
                           nullptr);
  os2x::mdm::watchMasterAudio(w, true);
  int level = 40;
  for (auto _ : state) {
    level = level == 40 ? 60 : 40;
    auto t0 = Clock::now();
    outside.set(pa_volume_t(uint64_t(PA_VOLUME_NORM) * unsigned(level) / 100));
    double ack = nsSince(t0) / 1e6;
    int got = nextNotice(hab);
    double toNotice = nsSince(t0) / 1e6;
    if (got != level) {
      state.SkipWithError("no notice of the change");
      break;
    }
    state.SetIterationTime(toNotice / 1e3);
    g_samples["notice"].push_back(toNotice);
    g_samples["ack"].push_back(ack);
  }
  WinDestroyWindow(w);
}
BENCHMARK(BM_OutsideChangeToNotice)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

// A headless bar run by a script FIFO: after another client's set, the time until the widget's
// trace says it queried the new level; it paints in the same message, before it takes the next.
class HeadlessBar {
 public:
  // The bar on `audio`, ready once its first query is traced (within `startSeconds`). Without
  // `traced` it writes no trace (whose lines would be most of a large bar's time), and it is
  // ready once it echoed.
  bool start(const std::vector<std::string>& extra = {}, const std::string& audio = "pulse",
             int startSeconds = 2, bool traced = true) {
    dir_ = (std::filesystem::temp_directory_path() / "audio-bench-XXXXXX").string();
    if (!mkdtemp(dir_.data())) return false;
    for (const char* d : {"home", "config", "data"})
      std::filesystem::create_directories(dir_ + "/" + d);
    fifo_ = dir_ + "/script.fifo";
    trace_ = dir_ + "/trace.txt";
    mkfifo(fifo_.c_str(), 0600);
    fd_ = open(fifo_.c_str(), O_RDWR | O_CLOEXEC);
    std::fclose(std::fopen(trace_.c_str(), "w"));
    std::vector<std::string> args = {std::string(MV_BINARY_DIR) + "/bin/xcenter",
                                     "--headless",
                                     "--audio",
                                     audio,
                                     "--script",
                                     fifo_};
    if (traced) args.insert(args.end(), {"--trace", trace_});
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<std::string> env = {"HOME=" + dir_ + "/home", "XDG_CONFIG_HOME=" + dir_ + "/config",
                                    "XDG_DATA_HOME=" + dir_ + "/data", "PATH=/usr/bin:/bin"};
    if (const char* s = std::getenv("PULSE_SERVER"))
      env.push_back(std::string("PULSE_SERVER=") + s);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    for (auto& e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    // Its standard output is the script's echoes, read from a pipe.
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    out_ = out[0];
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    ino_ = inotify_init1(IN_CLOEXEC);
    inotify_add_watch(ino_, trace_.c_str(), IN_MODIFY);
    if (!traced) return pid_ > 0 && say("echo ready\n") && echoed("ready", startSeconds);
    return pid_ > 0 && say("wait 1\n") && traceHas("query ", startSeconds);
  }
  // Blocks (at most `seconds`) until the bar echoed `text` as a whole line.
  bool echoed(const std::string& text, int seconds) {
    auto until = Clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      for (size_t end; (end = echoes_.find('\n')) != std::string::npos;) {
        bool same = echoes_.compare(0, end, text) == 0 && end == text.size();
        echoes_.erase(0, end + 1);
        if (same) return true;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
      if (left.count() <= 0) return false;
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, int(left.count())) <= 0) continue;
      char buf[4096];
      ssize_t got = read(out_, buf, sizeof buf);
      if (got <= 0) return false;  // the bar ended
      echoes_.append(buf, size_t(got));
    }
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  bool say(const std::string& lines) {
    return write(fd_, lines.data(), lines.size()) == ssize_t(lines.size());
  }
  // Blocks on the trace file's changes (at most `seconds`) until it holds `line` as a whole
  // line.
  bool traceHas(const std::string& line, int seconds = 2) {
    auto until = Clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      std::vector<std::string> lines = traceLines();
      for (size_t i = from_; i < lines.size(); ++i)
        if (lines[i] == line || (line.back() == ' ' && lines[i].rfind(line, 0) == 0)) return true;
      if (Clock::now() >= until) return false;
      pollfd p{ino_, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) {
        char buf[4096];
        ssize_t ignored = read(ino_, buf, sizeof buf);
        (void)ignored;
      }
    }
  }
  std::vector<std::string> traceLines() {
    std::vector<std::string> v;
    std::ifstream in(trace_);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
  }
  // Later looks see only the lines written from now on.
  void clearTrace() { from_ = traceLines().size(); }
  ~HeadlessBar() {
    if (fd_ >= 0) close(fd_);
    if (pid_ > 0) kill(pid_, SIGTERM), waitpid(pid_, nullptr, 0);
    if (ino_ >= 0) close(ino_);
    if (out_ >= 0) close(out_);
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }

 private:
  std::string dir_, fifo_, trace_;
  std::string echoes_;  // read from the bar's standard output, not yet looked at
  int fd_ = -1, ino_ = -1, out_ = -1;
  size_t from_ = 0;
  pid_t pid_ = -1;
};

void BM_OutsideChangeToPaint(benchmark::State& state) {
  DirectPulse outside;
  HeadlessBar bar;
  if (!outside.open() || !bar.start()) {
    state.SkipWithError("cannot run a headless bar on the server");
    return;
  }
  // The script waits for a long time in steps, so that the bar's loop runs between them.
  bar.say("wait 600000\n");
  int level = 40;
  for (auto _ : state) {
    level = level == 40 ? 60 : 40;
    auto t0 = Clock::now();
    outside.set(pa_volume_t(uint64_t(PA_VOLUME_NORM) * unsigned(level) / 100));
    if (!bar.traceHas("query " + std::to_string(level))) {
      state.SkipWithError("the bar never showed the change");
      break;
    }
    double ms = nsSince(t0) / 1e6;
    state.SetIterationTime(ms / 1e3);
    g_samples["paint"].push_back(ms);
    bar.clearTrace();
  }
}
BENCHMARK(BM_OutsideChangeToPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// A drag of N motions across the bar: the trace's set lines, one for the press on the bar and one
// for each motion; notices of our own sets add none.
void BM_DragSets(benchmark::State& state) {
  for (auto _ : state) {
    HeadlessBar bar;
    if (!bar.start()) {
      state.SkipWithError("cannot run a headless bar");
      break;
    }
    bar.say("drag 21 3 61 3 40\nquit\n");
    bar.traceHas("play 102 300");
    std::vector<std::string> lines = bar.traceLines();
    long sets = std::count_if(lines.begin(), lines.end(),
                              [](const std::string& l) { return l.rfind("set ", 0) == 0; });
    g_samples["dragsets"].push_back(double(sets));
  }
}
BENCHMARK(BM_DragSets)->Unit(benchmark::kMillisecond)->Iterations(3);

// A bar of N widgets on the embedded backend; one arrow click (down and up in turn), which every
// other widget follows, until the script's echo after it comes: the script's next command runs
// once the click's messages are all handled. Named "arrow_click/N" for the ratio reporter's
// grouping against 1,000.
void BM_ArrowClickWithWidgets(benchmark::State& state, long count) {
  HeadlessBar bar;
  std::string store = std::filesystem::temp_directory_path() / "audio-bench-store-XXXXXX";
  int fd = mkstemp(store.data());
  if (fd < 0) {
    state.SkipWithError("no temporary file");
    return;
  }
  std::string text = "xcenter-widgets 1\n";
  for (long i = 0; i < count; ++i) text += "OZM_MASTER_QUENDAR\t\n";
  bool wrote = write(fd, text.data(), text.size()) == ssize_t(text.size());
  close(fd);
  if (!wrote || !bar.start({"--store", store}, "embedded", 120, false)) {
    std::remove(store.c_str());
    std::remove((store + ".lock").c_str());
    state.SkipWithError("cannot run a headless bar of that many widgets");
    return;
  }
  int n = 0;
  for (auto _ : state) {
    std::string mark = "click " + std::to_string(n);
    auto t0 = Clock::now();
    bar.say(std::string(n % 2 ? "move 56 14" : "move 25 14") + "\nclick\necho " + mark + "\n");
    ++n;
    if (!bar.echoed(mark, 60)) {
      state.SkipWithError("the echo after the click never came");
      break;
    }
    state.SetIterationTime(nsSince(t0) / 1e9);
  }
  std::remove(store.c_str());
  std::remove((store + ".lock").c_str());  // the bar's lock beside its store
  state.counters["widgets"] = double(count);
}

// A drag of 40 motions across the bar of a headless bar, on `audio`, until the click at its end
// is traced: the time per motion (each sets the level and repaints). Named "drag/AUDIO" for the
// ratio reporter, against embedded.
void BM_Drag(benchmark::State& state, const char* audio) {
  for (auto _ : state) {
    HeadlessBar bar;  // a bar of its own each time, started before the timing
    if (!bar.start({}, audio)) {
      state.SkipWithError("cannot run a headless bar");
      break;
    }
    bar.clearTrace();
    auto t0 = Clock::now();
    bar.say("drag 21 3 61 3 40\n");
    if (!bar.traceHas("play 102 300", 10)) {
      state.SkipWithError("the drag never ended");
      break;
    }
    state.SetIterationTime(nsSince(t0) / 1e9 / 40);
  }
}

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
  for (long count : {1000L, 4000L, 16000L})
    benchmark::RegisterBenchmark(("arrow_click/" + std::to_string(count)).c_str(),
                                 BM_ArrowClickWithWidgets, count)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(6);
  for (const char* audio : {"embedded", "pulse"})
    benchmark::RegisterBenchmark((std::string("drag/") + audio).c_str(), BM_Drag, audio)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(10);
  bench::RatioReporter reporter({"1000", "embedded"});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  os2x::mdm::shutdown();
  if (g_nsPerOp.count("mdm") && g_nsPerOp.count("direct"))
    std::printf("set round trip: MDM %.1f us, direct libpulse %.1f us, ratio %.2f\n",
                g_nsPerOp["mdm"] / 1e3, g_nsPerOp["direct"] / 1e3,
                g_nsPerOp["mdm"] / g_nsPerOp["direct"]);
  constexpr double kFrameMs = 1000.0 / 60.0;
  if (!g_samples["notice"].empty())
    std::printf(
        "outside set to notice posted: median %.3f ms = %.3f of a 16.7 ms frame (the setter's own "
        "acknowledgement: median %.3f ms; notice / acknowledgement %.2f)\n",
        median(g_samples["notice"]), median(g_samples["notice"]) / kFrameMs,
        median(g_samples["ack"]), median(g_samples["notice"]) / median(g_samples["ack"]));
  if (!g_samples["paint"].empty())
    std::printf(
        "outside set to the number painted, headless bar: median %.3f ms = %.3f of a frame\n",
        median(g_samples["paint"]), median(g_samples["paint"]) / kFrameMs);
  for (double n : g_samples["dragsets"])
    std::printf(
        "drag of 40 motions: %.0f set commands (the press sets once, then each motion: %s)\n", n,
        n == 41 ? "as expected" : "expected 41");
  if (g_nsPerOp.count("fade"))
    std::printf("mute fade from 100: %.3f s, ideal 0.340 s, ratio %.3f\n", g_nsPerOp["fade"] / 1e9,
                g_nsPerOp["fade"] / 0.34e9);
  benchmark::Shutdown();
  return 0;
}
