// sandbox.h - one run of the real xcenter in a private home: XDG folders, the embedded backend,
// chosen plug-in folders, a headless script; its exit, output and files afterwards.
#ifndef HARDENING_SANDBOX_H
#define HARDENING_SANDBOX_H

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace hardening {

struct Run {
  int exitCode = -1;  // 256 + the signal when one killed it
  std::string out, err;
};

class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  std::string path(const std::string& rel) const { return dir_ + "/" + rel; }
  void setEnv(const std::string& name, const std::string& value) { env_[name] = value; }
  void unsetEnv(const std::string& name) { env_.erase(name); }

  // xcenter --headless --script script.txt --trace trace.txt args...; onPoll is called every
  // 20 ms with the child's pid while it runs.
  Run run(const std::string& script, std::vector<std::string> args = {},
          const std::function<void(pid_t)>& onPoll = nullptr);

  std::string read(const std::string& rel) const;
  void write(const std::string& rel, const std::string& bytes) const;
  bool exists(const std::string& rel) const;
  std::vector<std::string> files(const std::string& relDir) const;

  std::string store() const { return "config/xcenter/widgets"; }

 private:
  std::string dir_;
  std::map<std::string, std::string> env_;
};

// Resident set of a running process in KiB, from /proc; 0 when unknown.
long residentKiB(pid_t pid);

}  // namespace hardening

#endif
