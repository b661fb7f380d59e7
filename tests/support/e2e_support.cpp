// e2e_support.cpp - the sandbox behind the end-to-end tests.
#include "e2e_support.h"

#define INCL_WIN
#include <os2x/pm.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace e2e {

namespace fs = std::filesystem;

Sandbox::Sandbox() : Sandbox(false) {}

// folder_ is declared before dir_ in the class, so it is already built when dir_ copies its path.
Sandbox::Sandbox(bool forAnotherUser)
    : folder_("xcenter-e2e",
              forAnotherUser ? mvtest::reachableTempRoot() : fs::temp_directory_path()),
      dir_(folder_.str()) {
  if (forAnotherUser) fs::permissions(dir_, fs::perms(0755));
  for (const char* d : {"home", "config", "data"}) fs::create_directories(path(d));
  // This map is the child's whole environment: spawn passes it in place of the test process's own,
  // so a variable such as DISPLAY reaches a run only through setEnv.
  env_ = {{"HOME", path("home")},
          {"XDG_CONFIG_HOME", path("config")},
          {"XDG_DATA_HOME", path("data")},
          {"MMPM_AUDIO", "embedded"},
          {"XCTEST_EVENTS", path("events.txt")},
          {"PATH", "/usr/bin:/bin"}};
  // A sanitizer build's children report, abort and suppress as the test run was told to.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* value = std::getenv(name)) env_[name] = value;
}

Sandbox::~Sandbox() = default;

// Covers what the sandbox holds at the time of the call; files the test writes later belong to the
// test's user again. lchown changes a symbolic link itself, so a link that points out of the
// sandbox leaves its target's owner alone.
void Sandbox::giveTo(uid_t uid, gid_t gid) const {
  std::error_code ec;
  if (lchown(dir_.c_str(), uid, gid) != 0) throw std::runtime_error("chown " + dir_);
  for (const auto& e : fs::recursive_directory_iterator(dir_, ec))
    if (lchown(e.path().c_str(), uid, gid) != 0)
      throw std::runtime_error("chown " + e.path().string());
}

// Finds out by trying: each candidate is run with --version through asUser's command, and exit
// status 0 counts as reachable. These probes go through std::system, so they see the test
// process's environment, not env_.
std::string Sandbox::programFor(uid_t uid, gid_t gid, std::string* why) {
  std::string cmd;
  for (const std::string& a : asUser(uid, gid)) cmd += a + " ";
  if (std::system((cmd + XCENTER_BIN + " --version >/dev/null 2>&1").c_str()) == 0)
    return XCENTER_BIN;
  const std::string prefix = path("installed");
  if (std::system((std::string(CMAKE_COMMAND) + " --install " + MV_BINARY_DIR + " --prefix " +
                   prefix + " >/dev/null 2>&1")
                      .c_str()) != 0) {
    *why = "the build tree cannot be reached by that user and cannot be installed";
    return "";
  }
  if (std::system((cmd + prefix + "/bin/xcenter --version >/dev/null 2>&1").c_str()) != 0) {
    *why = "the bar installed into " + prefix + " does not run as that user";
    return "";
  }
  return prefix + "/bin/xcenter";
}

// The outputs are written only when this returns true.
bool nobody(uid_t* uid, gid_t* gid) {
  const passwd* pw = geteuid() == 0 ? getpwnam("nobody") : nullptr;
  if (!pw) return false;
  *uid = pw->pw_uid;
  *gid = pw->pw_gid;
  return true;
}

// --clear-groups drops the caller's supplementary groups, which would otherwise still grant
// access; the closing -- keeps the program's own options from being read as setpriv's.
std::vector<std::string> asUser(uid_t uid, gid_t gid) {
  return {"/usr/bin/setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid),
          "--clear-groups", "--"};
}

// Replaces the earlier list, including folders from addPluginDir. With no variants the variable is
// absent, not empty.
void Sandbox::usePlugins(const std::vector<std::string>& variants) {
  env_.erase("XCENTER_PLUGINS");
  for (const std::string& v : variants) addPluginDir(std::string(XCTEST_PLUGIN_ROOT) + "/" + v);
}

void Sandbox::addPluginDir(const std::string& dir) {
  // operator[] creates a missing entry as "", so the first folder gets no colon: adding /a and
  // then /b gives "/a:/b".
  std::string& list = env_["XCENTER_PLUGINS"];
  list += (list.empty() ? "" : ":") + dir;
}

// Each insert goes to the front, so the command is built backwards and ends up as wrapper,
// program, --trace, --script, then the caller's args. Every run uses the same script, trace and
// output files, so read one run's results before starting the next.
pid_t Sandbox::spawn(std::vector<std::string> args, const std::string& script) {
  if (!script.empty()) {
    write("script.txt", script);
    args.insert(args.begin(), {"--script", path("script.txt")});
  }
  if (std::find(args.begin(), args.end(), "--list") == args.end())
    args.insert(args.begin(), {"--trace", path("trace.txt")});
  args.insert(args.begin(), program_.empty() ? std::string(XCENTER_BIN) : program_);
  args.insert(args.begin(), wrapper_.begin(), wrapper_.end());
  std::vector<char*> argv, envp;
  // argv and envp only point into args and envStrings. Both vectors must be complete before the
  // pointers are taken, since growth could move the strings.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings;
  for (const auto& [k, v] : env_) envStrings.push_back(k + "=" + v);
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, stdin_.empty() ? "/dev/null" : stdin_.c_str(), O_RDONLY,
                                   0);
  posix_spawn_file_actions_addopen(&fa, 1, path("stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&fa, 2, path("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addchdir_np(&fa, dir_.c_str());
  pid_t pid = -1;
  // posix_spawn does not search PATH, so the first word must be a path. After a failure pid is
  // unspecified, hence the reset to -1, which wait accepts.
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

namespace {

// Reaps the child; false when it cannot be waited for.
bool reap(pid_t pid, int* status, const std::function<void(pid_t)>& onPoll) {
  for (;;) {
    const pid_t got = waitpid(pid, status, onPoll ? WNOHANG : 0);
    if (got == pid) return true;
    if (got < 0 && errno != EINTR) return false;
    if (got == 0) {
      // The child is not reaped yet, so its pid cannot be reused and onPoll can look it up under
      // /proc.
      onPoll(pid);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
}

}  // namespace

Result Sandbox::wait(pid_t pid, const std::function<void(pid_t)>& onPoll) {
  Result r;
  int status = 0;
  if (pid > 0 && reap(pid, &status, onPoll)) {
    // A run ended by SIGKILL keeps exitCode -1 and gets signal 9; one that exits with 3 gets
    // exitCode 3 and signal 0.
    if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  }
  r.out = read("stdout.txt");
  r.err = read("stderr.txt");
  return r;
}

Result Sandbox::run(std::vector<std::string> args, const std::string& script) {
  return wait(spawn(std::move(args), script));
}

// A missing file reads as "", the same as an empty one; use exists to tell them apart.
std::string Sandbox::read(const std::string& rel) const {
  std::ifstream in(path(rel), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void Sandbox::write(const std::string& rel, const std::string& text) const {
  const fs::path p = path(rel);
  fs::create_directories(p.parent_path());
  // The temporary stream closes at the end of this statement, so the text is in the file before a
  // later spawn.
  std::ofstream(p, std::ios::binary) << text;
}

bool Sandbox::exists(const std::string& rel) const { return access(path(rel).c_str(), F_OK) == 0; }

std::vector<std::string> Sandbox::traceLines() const { return splitLines(read("trace.txt")); }

// Names starting with a dot are left out, and a folder that cannot be opened gives an empty list.
// readdir promises no order, so the names are sorted for comparison.
std::vector<std::string> Sandbox::files(const std::string& relDir) const {
  std::vector<std::string> names;
  if (DIR* d = opendir(path(relDir).c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// "a\n\nb\n" gives "a", "", "b": blank lines stay, and the final line end adds none.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// cx and cy change only on success. at relies on them to flip rows: in a 4 x 3 picture, at(0, 0)
// reads px[8], the start of the bottom row.
bool Picture::load(const std::string& path) {
  LONG w = 0, h = 0;
  if (!os2x::pm::readPng(path, &px, &w, &h)) return false;
  cx = w;
  cy = h;
  return true;
}

}  // namespace e2e
