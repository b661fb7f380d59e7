// e2e_support.cpp - the sandbox behind the end-to-end tests.
#include "e2e_support.h"

#define INCL_WIN
#include <os2x/pm.h>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace e2e {

// Makes a fresh temporary folder with the home, config and data folders in it, then fills env_,
// which spawn() passes on as the program's whole environment: a variable set in the test's own
// shell does not reach the bar. mkdtemp writes the final name into tmpl, so dir_ can only be taken
// after it.
Sandbox::Sandbox() {
  char tmpl[] = "/tmp/xcenter-e2e-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
  dir_ = tmpl;
  for (const char* d : {"home", "config", "data"}) mkdir(path(d).c_str(), 0755);
  env_ = {{"HOME", path("home")},
          {"XDG_CONFIG_HOME", path("config")},
          {"XDG_DATA_HOME", path("data")},
          {"MMPM_AUDIO", "embedded"},
          {"XCTEST_EVENTS", path("events.txt")},
          {"PATH", "/usr/bin:/bin"}};
}

Sandbox::~Sandbox() {
  // XCENTER_E2E_KEEP keeps the folder whatever its value, even an empty one.
  if (!std::getenv("XCENTER_E2E_KEEP")) std::system(("rm -rf " + dir_).c_str());
}

// Replaces the earlier choice: {"swatch", "newer"} gives the two folders under XCTEST_PLUGIN_ROOT
// joined by a colon.
void Sandbox::usePlugins(const std::vector<std::string>& variants) {
  std::string list;
  for (const std::string& v : variants) list += (list.empty() ? "" : ":") + std::string(XCTEST_PLUGIN_ROOT) + "/" + v;
  env_["XCENTER_PLUGINS"] = list;
}

pid_t Sandbox::spawn(std::vector<std::string> args, const std::string& script) {
  if (!script.empty()) {
    write("script.txt", script);
    args.insert(args.begin(), {"--script", path("script.txt")});
  }
  // A list run gets no --trace, so traceLines() after it still reads the trace of the run before.
  if (std::find(args.begin(), args.end(), "--list") == args.end())
    args.insert(args.begin(), {"--trace", path("trace.txt")});
  args.insert(args.begin(), XCENTER_BIN);
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings;
  for (const auto& [k, v] : env_) envStrings.push_back(k + "=" + v);
  // The pointers are taken once envStrings is complete: a push_back that made it grow would move
  // the strings and leave them dangling.
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, stdin_.empty() ? "/dev/null" : stdin_.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, path("stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, path("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Pictures that a script names without a folder land in the sandbox.
  posix_spawn_file_actions_addchdir_np(&fa, dir_.c_str());
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// Blocks until pid ends. A normal end gives the program's own code, an end by a signal 128 plus
// its number, so SIGTERM (15) gives 143. The output must be read before the next spawn() truncates
// both files.
Result Sandbox::wait(pid_t pid) {
  Result r;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid)
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = read("stdout.txt");
  r.err = read("stderr.txt");
  return r;
}

Result Sandbox::run(std::vector<std::string> args, const std::string& script) {
  return wait(spawn(std::move(args), script));
}

// A file that is missing reads as "", so a test can poll the trace before the bar has made it.
std::string Sandbox::read(const std::string& rel) const {
  std::ifstream in(path(rel), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void Sandbox::write(const std::string& rel, const std::string& text) const {
  std::string p = path(rel);
  std::system(("mkdir -p '" + p.substr(0, p.find_last_of('/')) + "'").c_str());
  std::ofstream(p, std::ios::binary) << text;
}

bool Sandbox::exists(const std::string& rel) const { return access(path(rel).c_str(), F_OK) == 0; }

std::vector<std::string> Sandbox::traceLines() const { return splitLines(read("trace.txt")); }

std::vector<std::string> Sandbox::files(const std::string& relDir) const {
  std::vector<std::string> names;
  if (DIR* d = opendir(path(relDir).c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    }
    closedir(d);
  }
  // readdir promises no order; sorting makes the result comparable.
  std::sort(names.begin(), names.end());
  return names;
}

// A line end at the end of the text adds no empty line: "a\nb" and "a\nb\n" both give two lines,
// "" gives none.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

bool Picture::load(const std::string& path) {
  LONG w = 0, h = 0;
  // On failure cx and cy keep their old values.
  if (!os2x::pm::readPng(path, &px, &w, &h)) return false;
  cx = w;
  cy = h;
  return true;
}

}  // namespace e2e
