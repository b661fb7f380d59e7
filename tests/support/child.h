// child.h - what every test that runs other programs shares, with or without gtest: a child
// process started with its own environment and ended when it goes out of scope, and a wait for
// what another process makes true.
#ifndef MV_TESTS_SUPPORT_CHILD_H
#define MV_TESTS_SUPPORT_CHILD_H

#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace gui {

namespace fs = std::filesystem;

// Waits for a condition that a separate process makes true. The limit is wall time, enough for a
// machine busy with other tests; it only ends a broken run.
template <class F>
bool eventually(F f, int seconds = 30) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return f();
}

// How a Child is started and ended.
struct ChildOptions {
  bool ownGroup = false;     // a session (so a process group) of its own, ended whole
  int deathSignal = 0;       // sent to it when the test process dies (PR_SET_PDEATHSIG)
  bool emptyUnsets = false;  // an empty value in env removes the variable
  bool clearEnv = false;     // env is all it has, not added to the test's own
  bool stdoutOnly = false;   // `out` takes standard output only; standard error stays the test's
  bool searchPath = false;   // args[0] is looked up on PATH
  int endSignal = SIGKILL;   // what ends it at scope end; a group left after it gets SIGKILL
};

// A child process with extra environment, its output in `out` (an empty path: where the test's
// goes); ended if the test ends before it does.
class Child {
 public:
  Child(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
        const fs::path& out = "/dev/null", const ChildOptions& opt = {})
      : opt_(opt) {
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ != 0) {
      if (pid_ > 0 && opt_.ownGroup) group_ = pid_;
      return;
    }
    if (opt_.ownGroup) setsid();
    if (opt_.deathSignal) {
      prctl(PR_SET_PDEATHSIG, opt_.deathSignal);
      if (getppid() != parent) _exit(127);  // the test died before the signal was asked for
    }
    if (opt_.clearEnv) clearenv();
    for (const auto& [k, v] : env) {
      if (opt_.emptyUnsets && v.empty())
        unsetenv(k.c_str());
      else
        setenv(k.c_str(), v.c_str(), 1);
    }
    if (FILE* f = std::fopen(out.c_str(), "w")) {
      dup2(fileno(f), 1);
      if (!opt_.stdoutOnly) dup2(fileno(f), 2);
    }
    std::vector<std::string> all = args;
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    opt_.searchPath ? execvp(argv[0], argv.data()) : execv(argv[0], argv.data());
    _exit(127);
  }
  ~Child() { end(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  // Ends it (and what is left of its group) now.
  void end() {
    if (pid_ > 0) {
      kill(group_ > 0 ? -group_ : pid_, opt_.endSignal);
      waitpid(pid_, nullptr, 0);
      pid_ = 0;
    }
    if (group_ <= 0) return;
    for (int i = 0; i < 300 && groupLeft(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (groupLeft()) kill(-group_, SIGKILL);
    for (int i = 0; i < 300 && groupLeft(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    group_ = 0;
  }
  // The exit status, or 128 + the signal that ended it.
  int wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  int terminate() {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    return wait();
  }
  // The exit status once it ends within `ms`; -1 when it is still running then (it is left
  // running, for the destructor to end).
  int waitWithin(int ms) {
    for (int waited = 0;; waited += 20) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (waited >= ms) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

 private:
  // A live process of its group (not a zombie; ours are reaped by init or by us).
  bool groupLeft() const {
    DIR* d = opendir("/proc");
    bool any = false;
    while (dirent* e = d ? readdir(d) : nullptr) {
      if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
      // Read with stdio: a process that ends while it is read fails the read, and libstdc++'s
      // streams throw on that.
      char stat[512] = {};
      FILE* f = std::fopen((std::string("/proc/") + e->d_name + "/stat").c_str(), "r");
      const bool got = f && std::fgets(stat, sizeof stat, f);
      if (f) std::fclose(f);
      if (!got) continue;
      const char* paren = std::strrchr(stat, ')');
      if (!paren) continue;
      char state = 0;
      int ppid = 0, pgrp = 0;
      if (std::sscanf(paren + 1, " %c %d %d", &state, &ppid, &pgrp) == 3 && pgrp == group_ &&
          state != 'Z')
        any = true;
    }
    if (d) closedir(d);
    return any;
  }
  ChildOptions opt_;
  pid_t pid_ = 0;
  pid_t group_ = 0;
};

}  // namespace gui

#endif
