// e2e_support.h - a private home for runs of the real xcenter: temporary XDG folders, the
// embedded audio backend, chosen plug-in folders, and each run's end, output, trace and files.
// The end-to-end, audio and hardening tests share it. A sandbox lives under TMPDIR and is removed
// at its end, unless its test failed: then it is kept and its path printed.
#ifndef XCENTER_TESTS_E2E_SUPPORT_H
#define XCENTER_TESTS_E2E_SUPPORT_H

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "temp_folder.h"
#include "widget_lines.h"

namespace e2e {

struct Result {
  int exitCode = -1;  // the status it exited with; -1 when a signal ended it or it never ran
  int signal = 0;     // the signal that ended it (a crash, or a kill it did not handle)
  std::string out, err;
};

class Sandbox {
 public:
  Sandbox();
  // forAnotherUser: in a folder that every user can reach (mode 0755), for runs through
  // setpriv; a private TMPDIR is out of their reach.
  explicit Sandbox(bool forAnotherUser);
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;
  std::string path(const std::string& rel) const { return dir_ + "/" + rel; }
  // The folders of the test plug-ins to offer besides the build tree's (e.g. {"swatch"}).
  void usePlugins(const std::vector<std::string>& variants);
  // One more plug-in folder (a full path), searched after those given before.
  void addPluginDir(const std::string& dir);
  void setEnv(const std::string& name, const std::string& value) { env_[name] = value; }
  void unsetEnv(const std::string& name) { env_.erase(name); }
  // Standard input of the next runs ("" = /dev/null).
  void setStdin(const std::string& rel) { stdin_ = rel.empty() ? "" : path(rel); }
  // The program to run instead of the build tree's xcenter (a copy or a link of it).
  void setProgram(const std::string& program) { program_ = program; }
  // A command put before the program, e.g. setpriv to run it as another user.
  void setWrapper(std::vector<std::string> wrapper) { wrapper_ = std::move(wrapper); }
  // The whole sandbox handed to another user (for runs as that user).
  void giveTo(uid_t uid, gid_t gid) const;
  // The bar that uid can run: the build tree's program when that user reaches it, else the
  // build installed into the sandbox (the build tree may lie in a folder only root enters).
  // "" with *why when neither works.
  std::string programFor(uid_t uid, gid_t gid, std::string* why);

  // xcenter with args; the script text (if any) is passed with --script, the trace goes to
  // trace.txt.
  Result run(std::vector<std::string> args, const std::string& script = "");
  pid_t spawn(std::vector<std::string> args, const std::string& script = "");
  // Waits for the run to end; onPoll, when given, is called with its pid every 20 ms meanwhile.
  Result wait(pid_t pid, const std::function<void(pid_t)>& onPoll = nullptr);

  std::string read(const std::string& rel) const;
  void write(const std::string& rel, const std::string& text) const;
  bool exists(const std::string& rel) const;
  std::vector<std::string> traceLines() const;
  std::vector<std::string> files(const std::string& relDir) const;

  std::string mmbase() const { return "data/xcenter/mmos2"; }
  std::string store() const { return "config/xcenter/widgets"; }

 private:
  mvtest::TempFolder folder_;
  std::string dir_;
  std::map<std::string, std::string> env_;
  std::string stdin_;
  std::string program_;
  std::vector<std::string> wrapper_;
};

// The user nobody, for runs as someone else; false when this process is not root (the test
// then skips, saying so).
bool nobody(uid_t* uid, gid_t* gid);
// setpriv's arguments that run a program as uid and gid.
std::vector<std::string> asUser(uid_t uid, gid_t gid);

std::vector<std::string> splitLines(const std::string& text);

using mvtest::join;
using mvtest::kPlay;

inline bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A PNG written by a run, pixels 0xRRGGBB, row 0 on top.
struct Picture {
  int cx = 0, cy = 0;
  std::vector<uint32_t> px;
  bool load(const std::string& path);
  // (x, y) in PM coordinates: origin lower left, y up.
  uint32_t at(int x, int y) const { return px[size_t(cy - 1 - y) * size_t(cx) + size_t(x)]; }
};

}  // namespace e2e

#endif
