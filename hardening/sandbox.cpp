// sandbox.cpp - private homes for runs of xcenter.
#include "sandbox.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace hardening {

namespace fs = std::filesystem;

Sandbox::Sandbox() {
  // mkdtemp replaces the X's in place, so it needs a writable string; dir_ takes the name only
  // once the folder exists.
  std::string tmpl = (fs::temp_directory_path() / "mvhard-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  dir_ = tmpl;
  for (const char* d : {"home", "config", "data"}) fs::create_directories(path(d));
  // The child gets these variables and no others from the parent, so a run doesn't depend on the
  // caller's own settings; setEnv and unsetEnv edit this map between runs.
  env_ = {{"HOME", path("home")},        {"XDG_CONFIG_HOME", path("config")},
          {"XDG_DATA_HOME", path("data")}, {"MMPM_AUDIO", "embedded"},
          {"XCENTER_PLUGINS", KESTRAM_DIR}, {"PATH", "/usr/bin:/bin"}};
  if (const char* asan = std::getenv("ASAN_OPTIONS")) env_["ASAN_OPTIONS"] = asan;
}

Sandbox::~Sandbox() {
  // With an error code, remove_all reports a failed removal here instead of throwing out of the
  // destructor.
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

Run Sandbox::run(const std::string& script, std::vector<std::string> args,
                 const std::function<void(pid_t)>& onPoll) {
  write("script.txt", script);
  args.insert(args.begin(), {XCENTER_BIN, "--headless", "--script", path("script.txt"), "--trace",
                             path("trace.txt")});
  std::vector<char*> argv, envp;
  // argv points into the strings of args, so args must not change from here until the spawn.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // All strings are built before envp takes pointers, since growth of the vector could move them.
  std::vector<std::string> envStrings;
  for (const auto& [k, v] : env_) envStrings.push_back(k + "=" + v);
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, path("stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, path("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&fa, dir_.c_str());
  pid_t pid = -1;
  Run r;
  // A failed spawn returns the default Run, with exitCode -1 and empty output.
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  if (pid <= 0) return r;
  int status = 0;
  // WNOHANG yields 0 while the child runs; without onPoll the wait blocks and never yields 0, so
  // the empty function isn't called.
  while (waitpid(pid, &status, onPoll ? WNOHANG : 0) == 0) {
    onPoll(pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // An exit with 3 gives 3; death by SIGKILL (9) gives 265, above any exit code.
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 256 + WTERMSIG(status);
  r.out = read("stdout.txt");
  r.err = read("stderr.txt");
  return r;
}

std::string Sandbox::read(const std::string& rel) const {
  std::ifstream in(path(rel), std::ios::binary);
  std::stringstream ss;
  // A missing file reads as an empty string, just like an empty one.
  ss << in.rdbuf();
  return ss.str();
}

void Sandbox::write(const std::string& rel, const std::string& bytes) const {
  const fs::path p = path(rel);
  fs::create_directories(p.parent_path());
  // The temporary stream closes at the end of this statement, so run's script is on disk before
  // the child starts.
  std::ofstream(p, std::ios::binary) << bytes;
}

bool Sandbox::exists(const std::string& rel) const { return fs::exists(path(rel)); }

std::vector<std::string> Sandbox::files(const std::string& relDir) const {
  std::vector<std::string> names;
  std::error_code ec;
  // A folder that can't be opened gives an empty list.
  for (const auto& e : fs::directory_iterator(path(relDir), ec)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

long residentKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  // Reached when the process is gone or its status has no VmRSS line.
  return 0;
}

}  // namespace hardening
