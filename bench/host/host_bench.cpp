// Start-up time and peak memory of xcenter, each iteration measured together with a C program
// that only starts and exits, so that the ratios hold on any machine. Both are timed through
// the same spawn helper, which also reports their peak RSS.
//   first_paint: xcenter --headless with "wait 0" and "quit": start, plug-in load, widget
//                creation, the first paint of the bar, and the orderly end.
//   headless_run: a script that drags, clicks, drops a colour and writes a picture.
//   first_paint_baseline: first_paint of the xcenter that MV_BASELINE_XCENTER names (another
//                build, e.g. main's) and of this build, one after the other in each iteration,
//                each against the minimal program, and this build's time and peak RSS against
//                the baseline's.
//   first_paint_baseline_automatic: the same with the automatic choice of audio backend and no
//                sound server to be found (MMPM_AUDIO empty, PULSE_SERVER a socket nobody made).
//   idle_cpu/headless/widgets:N: a headless bar with N Master Volume widgets in its store, in
//                the middle of a long "wait": CPU time and wake-ups over 5 s
//                (/proc/PID/task/*/schedstat). Counters: cpu_us, wakeups, start_cpu_us (the
//                start before, to show the reading works), ratio_to_wall (CPU time / wall time).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../lib/schedstat.h"

namespace {

struct Run {
  double seconds = 0;
  long peakRssKb = 0;
  int exitCode = -1;  // the program's, as the spawn helper hands it on
};

// Runs args through the spawn helper, which prints the program's own peak RSS; standard error
// goes to rssFile.err.
Run spawnAndWait(std::vector<std::string> args, const std::vector<std::string>& env,
                 const std::string& rssFile) {
  args.insert(args.begin(), SPAWN_BIN);
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envCopy = env;
  for (std::string& e : envCopy) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // In the home, so that files a script names by a bare name (its shots) go with it.
  const std::string dir = std::filesystem::path(rssFile).parent_path().string();
  posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  posix_spawn_file_actions_addopen(&fa, 1, rssFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const std::string errFile = rssFile + ".err";
  posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  Run r;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::ifstream(rssFile) >> r.peakRssKb;
  posix_spawn_file_actions_destroy(&fa);
  return r;
}

// A home under TMPDIR, removed at the end unless a run in it failed: then it stays and says where.
class Home {
 public:
  Home() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "xcenter-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    dir_ = tmpl;
    env_ = {"HOME=" + dir_, "XDG_CONFIG_HOME=" + dir_ + "/config",
            "XDG_DATA_HOME=" + dir_ + "/data", "MMPM_AUDIO=embedded", "PATH=/usr/bin:/bin"};
  }
  ~Home() {
    if (keep_) {
      std::fprintf(stderr, "kept for a look: %s\n", dir_.c_str());
      return;
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // A run that failed stops the benchmark: its time would mean nothing.
  bool failed(benchmark::State& state, const Run& run, const std::string& what) {
    if (run.exitCode == 0) return false;
    keep_ = true;
    state.SkipWithError((what + " exited with " + std::to_string(run.exitCode) +
                         "; its messages are in " + dir_ + "/rss.txt.err")
                            .c_str());
    return true;
  }
  std::string script(const std::string& name, const std::string& text) const {
    std::string path = dir_ + "/" + name;
    std::ofstream(path) << text;
    return path;
  }
  const std::vector<std::string>& env() const { return env_; }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
  std::vector<std::string> env_;
  bool keep_ = false;
};

void measure(benchmark::State& state, const std::string& scriptText,
             const std::string& xcenter = XCENTER_BIN) {
  Home home;
  const std::string script = home.script("script.txt", scriptText);
  const std::string rss = home.dir() + "/rss.txt";
  double xc = 0, base = 0;
  long xcRss = 0, baseRss = 0;
  for (auto _ : state) {
    Run b = spawnAndWait({MINIMAL_BIN}, home.env(), rss);
    Run x = spawnAndWait({xcenter, "--headless", "--script", script}, home.env(), rss);
    if (home.failed(state, x, xcenter)) break;
    state.SetIterationTime(x.seconds);
    xc += x.seconds;
    base += b.seconds;
    xcRss = std::max(xcRss, x.peakRssKb);
    baseRss = std::max(baseRss, b.peakRssKb);
  }
  state.counters["minimal_ms"] = 1000.0 * base / double(state.iterations());
  state.counters["time_ratio"] = base > 0 ? xc / base : 0;
  state.counters["peak_rss_kb"] = double(xcRss);
  state.counters["minimal_rss_kb"] = double(baseRss);
  state.counters["rss_ratio"] = baseRss > 0 ? double(xcRss) / double(baseRss) : 0;
}

void first_paint(benchmark::State& state) { measure(state, "wait 0\nquit\n"); }

// This build and the baseline one after the other in each iteration, with the minimal program,
// so that their ratios come from the same moments of the machine.
void compareWithBaseline(benchmark::State& state, const std::vector<std::string>& extraEnv) {
  const char* baseline = std::getenv("MV_BASELINE_XCENTER");
  if (!baseline || access(baseline, X_OK) != 0) {
    state.SkipWithError("MV_BASELINE_XCENTER names no xcenter to compare with");
    return;
  }
  Home home;
  const std::string script = home.script("script.txt", "wait 0\nquit\n");
  const std::string rss = home.dir() + "/rss.txt";
  // The home's variables that extraEnv does not name, then extraEnv's.
  std::vector<std::string> env;
  for (const std::string& e : home.env()) {
    bool named = false;
    for (const std::string& x : extraEnv)
      named = named || x.rfind(e.substr(0, e.find('=') + 1), 0) == 0;
    if (!named) env.push_back(e);
  }
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  double mine = 0, theirs = 0, minimal = 0;
  long mineRss = 0, theirRss = 0;
  for (auto _ : state) {
    Run b = spawnAndWait({MINIMAL_BIN}, env, rss);
    Run t = spawnAndWait({baseline, "--headless", "--script", script}, env, rss);
    if (home.failed(state, t, baseline)) break;
    Run m = spawnAndWait({XCENTER_BIN, "--headless", "--script", script}, env, rss);
    if (home.failed(state, m, XCENTER_BIN)) break;
    state.SetIterationTime(t.seconds);
    minimal += b.seconds, theirs += t.seconds, mine += m.seconds;
    theirRss = std::max(theirRss, t.peakRssKb);
    mineRss = std::max(mineRss, m.peakRssKb);
  }
  state.counters["baseline_time_ratio"] = minimal > 0 ? theirs / minimal : 0;
  state.counters["this_time_ratio"] = minimal > 0 ? mine / minimal : 0;
  state.counters["this_to_baseline"] = theirs > 0 ? mine / theirs : 0;
  state.counters["baseline_rss_kb"] = double(theirRss);
  state.counters["this_rss_kb"] = double(mineRss);
  state.counters["rss_this_to_baseline"] = theirRss > 0 ? double(mineRss) / double(theirRss) : 0;
}

void first_paint_baseline(benchmark::State& state) { compareWithBaseline(state, {}); }

// The same with the automatic choice of audio backend and no sound server to be found.
void first_paint_baseline_automatic(benchmark::State& state) {
  compareWithBaseline(state,
                      {"MMPM_AUDIO=", "PULSE_SERVER=unix:/nonexistent/xcenter-bench/native"});
}

void headless_run(benchmark::State& state) {
  measure(state,
          "drag 21 3 62 3 41\ndrag 61 3 41 3 20\nmove 25 14\nclick\nmove 56 14\nclick\n"
          "move 40 3\ndrop fg 3366FF\nshot shot.png\nshotbar bar.png\nquit\n");
}

// The store of n Master Volume widgets.
void writeStore(const Home& home, int n) {
  std::filesystem::create_directories(home.dir() + "/config/xcenter");
  std::ofstream out(home.dir() + "/config/xcenter/widgets");
  out << "xcenter-widgets 1\n";
  for (int i = 0; i < n; ++i) out << "OZM_MASTER_QUENDAR\t\n";
}

pid_t spawnBar(const Home& home, const std::string& script) {
  std::vector<std::string> args = {XCENTER_BIN, "--headless", "--script", script};
  std::vector<std::string> env = home.env();
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

bool fileShows(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

void idle_headless(benchmark::State& state) {
  constexpr int kSeconds = 5;
  Home home;
  writeStore(home, int(state.range(0)));
  const std::string ready = home.dir() + "/ready.png";
  pid_t pid = spawnBar(home, home.script("idle.txt", "shotbar " + ready + "\nwait 3600000\n"));
  if (pid < 0) {
    state.SkipWithError("cannot start xcenter");
    return;
  }
  auto t0 = std::chrono::steady_clock::now();
  while (!fileShows(ready) && std::chrono::steady_clock::now() - t0 < std::chrono::minutes(5) &&
         waitpid(pid, nullptr, WNOHANG) == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the picture written, waiting
  for (auto _ : state)
    if (!fileShows(ready)) {
      state.SkipWithError("the bar did not start");
      break;
    } else if (!bench::measureIdle(state, pid, kSeconds)) {
      break;
    }
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

}  // namespace

BENCHMARK(idle_headless)
    ->Name("idle_cpu/headless/widgets")
    ->Arg(1)
    ->Arg(8000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(first_paint)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(first_paint_baseline)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(first_paint_baseline_automatic)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(headless_run)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_MAIN();
