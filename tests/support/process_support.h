// process_support.h - what the tests of the real xcenter share, with or without a display: a
// child process, a home of its own for one xcenter, a tmux server for the terminal, and file
// helpers. Include it after gtest: a home is kept when its test failed.
#ifndef XC_FRONTENDS_TESTS_PROCESS_SUPPORT_H
#define XC_FRONTENDS_TESTS_PROCESS_SUPPORT_H

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "temp_folder.h"

namespace gui {

namespace fs = std::filesystem;

inline bool onPath(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

inline std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// A unix socket that listens and never accepts or answers: what a stopped display server (SIGSTOP)
// looks like to a client that connects. `path` is a file, or "@name" for an abstract name. The
// file is removed at the end.
class SilentListener {
 public:
  explicit SilentListener(const std::string& path) : path_(path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    if (fd_ < 0 || path.size() >= sizeof addr.sun_path) return;
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    if (path[0] == '@') addr.sun_path[0] = 0;
    const socklen_t len =
        socklen_t(offsetof(sockaddr_un, sun_path) + path.size() + (path[0] == '@' ? 0 : 1));
    ok_ = bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) == 0 && listen(fd_, 8) == 0;
  }
  ~SilentListener() {
    if (fd_ >= 0) close(fd_);
    if (ok_ && path_[0] != '@') unlink(path_.c_str());
  }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  bool ok() const { return ok_; }

 private:
  std::string path_;
  int fd_ = -1;
  bool ok_ = false;
};

// A home of its own for one xcenter under TMPDIR: XDG folders, MMBASE with mmpm2.ini at a
// start volume, the embedded audio backend, the trace in trace.txt. Removed at the end, unless
// its test failed (or XCENTER_TEST_KEEP is set): then it stays and says where.
class Home {
 public:
  Home(std::string xcenterBin, int startVolume)
      : bin_(std::move(xcenterBin)), folder_("xc-gui"), dir_(folder_.path()) {
    for (const char* d : {"config", "data", "mm"}) fs::create_directories(dir_ / d);
    std::ofstream(dir_ / "mm/mmpm2.ini", std::ios::binary) << ini(startVolume);
  }
  Home(const Home&) = delete;
  Home& operator=(const Home&) = delete;

  static std::string ini(int volume) { return "mastervolume=" + std::to_string(volume) + "\r\n"; }
  fs::path path(const std::string& rel) const { return dir_ / rel; }
  std::string read(const std::string& rel) const { return readFile(dir_ / rel); }
  std::vector<std::string> trace() const { return lines(read("trace.txt")); }
  std::map<std::string, std::string> env(const std::string& display = "") const {
    std::map<std::string, std::string> e = {{"HOME", dir_.string()},
                                            {"XDG_CONFIG_HOME", (dir_ / "config").string()},
                                            {"XDG_DATA_HOME", (dir_ / "data").string()},
                                            {"MMBASE", (dir_ / "mm").string()},
                                            {"MMPM_AUDIO", "embedded"},
                                            {"COLORTERM", "truecolor"}};
    // Only the display given: one the test's own session has would change what the bar offers
    // (its front end, a mixer in the menu).
    e["DISPLAY"] = display;
    e["WAYLAND_DISPLAY"] = "";
    return e;
  }
  // xcenter with args, tracing.
  std::vector<std::string> command(std::vector<std::string> args) const {
    args.insert(args.begin(), {bin_, "--trace", (dir_ / "trace.txt").string()});
    return args;
  }
  // The same as one shell command line (for tmux).
  std::string shellCommand(const std::vector<std::string>& args) const {
    std::string c = "env";
    for (const auto& [k, v] : env()) c += " " + k + "=" + v;
    for (const std::string& a : command(args)) c += " " + a;
    return c;
  }
  // The terminal bar as a tmux pane's command: its standard error in terminal.log, the pane left
  // open a while after it ends, for a look.
  std::string terminalCommand() const {
    return shellCommand({"--frontend", "terminal"}) + " 2>" + path("terminal.log").string() +
           "; sleep 30";
  }

 private:
  std::string bin_;
  mvtest::TempFolder folder_;
  fs::path dir_;
};

// A tmux server of its own with one session "t" of cols x rows cells. Its socket lies beside
// scratch, in the test's own folder (a folder of its own under /tmp when that path is too long
// for a socket), and is removed with the server: nothing is left in tmux's shared folder.
class Tmux {
 public:
  Tmux(const fs::path& scratch, int cols, int rows, const std::string& command)
      : scratch_(scratch) {
    fs::path dir = scratch.parent_path();
    const std::string name = "tmux-" + std::to_string(counter()++);
    if ((dir / name).string().size() > 100) {
      char tmpl[] = "/tmp/xc-tmux-XXXXXX";
      if (mkdtemp(tmpl)) ownDir_ = dir = tmpl;
    }
    sock_ = dir / name;
    ok_ = run("new-session -d -s t -x " + std::to_string(cols) + " -y " + std::to_string(rows) +
              " '" + command + "'") == 0;
  }
  // The pane's programs end on the hangup that kill-server sends, and a bar saves its store as
  // it ends: the test's folder may go only after they have.
  ~Tmux() {
    const pid_t session = pid_t(std::atol(display("#{pane_pid}").c_str()));
    run("kill-server 2>/dev/null");
    if (session > 0) eventually([&] { return !sessionAlive(session); });
    std::error_code ec;
    fs::remove(sock_, ec);
    if (!ownDir_.empty()) fs::remove_all(ownDir_, ec);
  }
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;
  bool ok() const { return ok_; }
  int run(const std::string& args) const {
    return std::system(("tmux -S '" + sock_.string() + "' " + args).c_str());
  }
  // Bytes typed into the pane as they are (an SGR mouse report, a key).
  void type(const std::string& bytes) const { run("send-keys -t t -l '" + bytes + "'"); }
  // The pane with its colours as escape sequences.
  std::string capture() const {
    run("capture-pane -e -p -t t > " + scratch_.string());
    return readFile(scratch_);
  }
  std::string display(const std::string& format) const {
    run("display-message -p -t t '" + format + "' > " + scratch_.string());
    return readFile(scratch_);
  }

 private:
  static int& counter() {
    static int n = 0;
    return n;
  }
  // Whether a process of the session (a pane's programs) is still there.
  static bool sessionAlive(pid_t session) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
      const std::string stat = readFile(entry.path() / "stat");
      const size_t close = stat.rfind(')');
      if (close == std::string::npos) continue;
      char state = 0;
      long ppid = 0, group = 0, sid = 0;
      if (std::sscanf(stat.c_str() + close + 1, " %c %ld %ld %ld", &state, &ppid, &group, &sid) ==
              4 &&
          sid == session && state != 'Z')
        return true;
    }
    return false;
  }
  fs::path sock_;
  fs::path ownDir_;
  fs::path scratch_;
  bool ok_ = false;
};

}  // namespace gui

#endif
