// Start and quit of a headless bar with N widgets in its store, in wall time. The figure is the
// growth: each count against the 1,000-widget run of the same process (linear is 16 for
// 16,000), printed by the ratio reporter.
#include "ratio_reporter.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A private home with a store of `count` Master Volume widgets and a quitting script.
class Home {
 public:
  explicit Home(long count) {
    std::string tmpl = (fs::temp_directory_path() / "xcenter-scale-XXXXXX").string();
    dir_ = mkdtemp(tmpl.data()) ? tmpl : std::string();
    if (dir_.empty()) return;  // else its files would go to the root folder
    std::ofstream store(dir_ + "/widgets");
    store << "xcenter-widgets 1\n";
    for (long i = 0; i < count; ++i) store << "OZM_MASTER_QUENDAR\t\n";
    std::ofstream(dir_ + "/script.txt") << "wait 0\nquit\n";
    env_ = {"HOME=" + dir_, "XDG_CONFIG_HOME=" + dir_ + "/config",
            "XDG_DATA_HOME=" + dir_ + "/data", "MMPM_AUDIO=embedded", "PATH=/usr/bin:/bin"};
  }
  ~Home() {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  bool ok() const { return !dir_.empty(); }
  std::string path(const char* name) const { return dir_ + "/" + name; }
  const std::vector<std::string>& env() const { return env_; }

 private:
  std::string dir_;
  std::vector<std::string> env_;
};

// Runs the bar to its end; false, with what it said, when it failed or had anything to say (a
// store it refused would leave it with the default widget and a fast, meaningless time).
bool runBar(const Home& home, std::string* said) {
  std::vector<std::string> args{XCENTER_BIN,          "--headless", "--store",
                                home.path("widgets"), "--script",   home.path("script.txt")};
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = home.env();
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", 1, 0);
  posix_spawn_file_actions_addopen(&fa, 2, home.path("stderr.txt").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  int status = -1;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) == 0)
    waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&fa);
  std::ifstream err(home.path("stderr.txt"));
  std::getline(err, *said);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && said->empty();
}

void start_quit(benchmark::State& state, long count) {
  Home home(count);
  if (!home.ok()) state.SkipWithError("no temporary folder");
  std::string said;
  for (auto _ : state) {
    if (!runBar(home, &said)) {
      state.SkipWithError(("the bar did not start and quit cleanly: " + said).c_str());
      break;
    }
  }
  state.counters["widgets"] = double(count);
}

}  // namespace

// Named "start_quit/<count>" so that the reporter groups them; the time is wall time. 50,000 is
// about the most that the store's 1 MiB holds.
int main(int argc, char** argv) {
  for (long count : {1L, 1000L, 16000L, 50000L})
    benchmark::RegisterBenchmark(("start_quit/" + std::to_string(count)).c_str(), start_quit, count)
        ->Unit(benchmark::kMillisecond);
  return bench::runWithRatios(argc, argv, {"1000"});
}
