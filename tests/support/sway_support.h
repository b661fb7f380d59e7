// sway_support.h - a real Wayland compositor of a test's own: Debian's sway, headless, with its
// socket in a folder under TMPDIR (swaymsg for its outputs and workspaces, grim for its
// pixels), and a pointer and keyboard of our own on it (the wl_input tool). Weston, headless,
// as a compositor without the layer shell. Compositors refuse to run as root: a root test runs
// them as nobody, in a folder that nobody owns, and the bar reaches them by the socket's path.
// Include it after gtest.
#ifndef MV_TESTS_SUPPORT_SWAY_SUPPORT_H
#define MV_TESTS_SUPPORT_SWAY_SUPPORT_H

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "os2x/pm.h"
#include "process_support.h"
#include "temp_folder.h"

#include "shell.h"

namespace wltest {

namespace fs = std::filesystem;

using mvtest::run;

// A compositor started as this user, or as nobody when this user is root; its runtime folder
// (XDG_RUNTIME_DIR) is a test folder that the user owns, mode 0700.
class Compositor {
 public:
  Compositor(const Compositor&) = delete;
  Compositor& operator=(const Compositor&) = delete;
  ~Compositor() { stop(); }

  bool ok() const { return !socket_.empty(); }
  const std::string& why() const { return why_; }
  // The full path of its socket, which is what the bar is given as WAYLAND_DISPLAY.
  const std::string& socket() const { return socket_; }
  fs::path path(const std::string& rel) const { return folder_.path() / rel; }
  std::string log() const { return gui::readFile(path("compositor.log")); }
  pid_t pid() const { return child_ ? child_->pid() : 0; }
  std::map<std::string, std::string> env() const { return {{"WAYLAND_DISPLAY", socket_}}; }

  void stop() {
    if (!child_ || child_->pid() <= 0) return child_.reset();
    kill(child_->pid(), SIGTERM);
    kill(child_->pid(), SIGCONT);  // a stopped one (SIGSTOP) takes its SIGTERM once it runs
    child_->wait();
    child_.reset();
  }
  // Ends it at once, as a crash would.
  void crash() { child_.reset(); }

 protected:
  // As nobody it must reach its folder: a private TMPDIR is out of its reach. asRoot: a
  // compositor that runs as root as well, started as this user whoever it is.
  explicit Compositor(const char* prefix, bool asRoot = false)
      : folder_(prefix, geteuid() == 0 && !asRoot ? mvtest::reachableTempRoot()
                                                  : std::filesystem::temp_directory_path()),
        asRoot_(asRoot) {
    chmod(folder_.path().c_str(), 0700);
    if (geteuid() == 0 && !asRoot) {
      const passwd* pw = getpwnam("nobody");
      if (pw) uid_ = pw->pw_uid, gid_ = pw->pw_gid;
    }
  }
  // A file of the compositor's own, in its folder.
  void write(const std::string& rel, const std::string& text) {
    std::ofstream(path(rel)) << text;
    own(path(rel));
  }
  // Starts argv with env; true once a socket called socketPrefix* is there and ready() says so.
  template <class Ready>
  bool start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
             const std::string& socketPrefix, Ready ready) {
    if (geteuid() == 0 && uid_ == 0 && !asRoot_)
      return fail("there is no user nobody to run it as");
    own(folder_.path());
    std::map<std::string, std::string> all = {{"PATH", "/usr/local/bin:/usr/bin:/bin"},
                                              {"HOME", folder_.str()},
                                              {"XDG_RUNTIME_DIR", folder_.str()}};
    for (const auto& [k, v] : env) all[k] = v;
    std::vector<std::string> args;
    if (uid_ != 0)
      args = {"setpriv", "--reuid=" + std::to_string(uid_), "--regid=" + std::to_string(gid_),
              "--clear-groups", "--"};
    args.insert(args.end(), argv.begin(), argv.end());
    gui::ChildOptions opt;
    opt.clearEnv = true;
    opt.searchPath = true;
    child_ = std::make_unique<gui::Child>(args, all, path("compositor.log"), opt);
    std::string found;
    const bool up = gui::eventually([&] {
      if (child_->waitWithin(0) != -1) {
        child_.reset();
        return true;
      }
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(folder_.path(), ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(socketPrefix, 0) == 0 && name.find(".lock") == std::string::npos &&
            e.is_socket())
          found = e.path().string();
      }
      return !found.empty() && ready();
    });
    if (!up || !child_) return fail("it did not start: " + log());
    socket_ = found;
    return true;
  }

  bool fail(const std::string& why) {
    why_ = why;
    stop();
    return false;
  }

 private:
  void own(const fs::path& p) {
    if (uid_ != 0 && chown(p.c_str(), uid_, gid_) != 0)
      why_ = "cannot hand " + p.string() + " over";
  }

  mvtest::TempFolder folder_;
  bool asRoot_ = false;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  std::unique_ptr<gui::Child> child_;
  std::string socket_, why_;
};

// Headless sway with one output HEADLESS-1 of the given mode and scale; more through
// createOutput().
class Sway : public Compositor {
 public:
  explicit Sway(int scale = 1, const std::string& mode = "1280x800") : Compositor("xc-sway") {
    write("config",
          "xwayland disable\n"
          "output HEADLESS-1 mode " +
              mode + " scale " + std::to_string(scale) + "\n");
    start({"sway", "--config", path("config").string()},
          {{"WLR_BACKENDS", "headless"},
           {"WLR_RENDERER", "pixman"},
           {"WLR_LIBINPUT_NO_DEVICES", "1"},
           {"WLR_HEADLESS_OUTPUTS", "1"}},
          "wayland-", [&] { return !ipc().empty() && msgStatus("-t get_outputs") == 0; });
  }

  // A sway inside parent, on its Wayland backend, with outputs WL-1, WL-2...: each output is a
  // window of the parent, and closing that window removes the output as unplugging a monitor
  // does (a headless output cannot be removed).
  Sway(const Sway& parent, int outputs) : Compositor("xc-sway"), parent_(&parent) {
    write("config", "xwayland disable\n");
    start({"sway", "--config", path("config").string()},
          {{"WAYLAND_DISPLAY", parent.socket()},
           {"WLR_BACKENDS", "wayland"},
           {"WLR_RENDERER", "pixman"},
           {"WLR_LIBINPUT_NO_DEVICES", "1"},
           {"WLR_WL_OUTPUTS", std::to_string(outputs)}},
          "wayland-", [&] { return !ipc().empty() && msgStatus("-t get_outputs") == 0; });
  }
  // A sway on its X11 backend, one output (X11-1) as a window of the X server `display` names:
  // its frames reach the screen through the Present extension, whose completions give the
  // presentation feedback real times (a headless output never reports a frame presented).
  explicit Sway(const std::string& display) : Compositor("xc-sway") {
    write("config", "xwayland disable\n");
    start({"sway", "--config", path("config").string()},
          {{"DISPLAY", display},
           {"WLR_BACKENDS", "x11"},
           {"WLR_RENDERER", "pixman"},
           {"WLR_LIBINPUT_NO_DEVICES", "1"},
           {"WLR_X11_OUTPUTS", "1"}},
          "wayland-", [&] { return !ipc().empty() && msgStatus("-t get_outputs") == 0; });
  }
  // Of a sway inside another: the output's window closed.
  bool unplug(const std::string& output) const {
    return parent_ && parent_->msgStatus("'[title=\"wlroots - " + output + "\"] kill'") == 0;
  }

  // swaymsg's answer (JSON for the get_ queries).
  std::string msg(const std::string& args) const {
    return run("swaymsg -s '" + ipc() + "' " + args + " 2>&1");
  }
  int msgStatus(const std::string& args) const {
    int st = -1;
    run("swaymsg -s '" + ipc() + "' " + args + " >/dev/null 2>&1", &st);
    return st;
  }
  // A new headless output, HEADLESS-2, -3...; false when sway refuses.
  bool createOutput() const { return msgStatus("create_output") == 0; }

  struct Rect {
    int x = -1, y = -1, width = -1, height = -1;
  };
  // The first workspace's rectangle on each output (the room windows get), by output name.
  std::map<std::string, Rect> workspaceRects() const {
    return rectsOf(msg("-t get_workspaces -r"), "workspace", "output");
  }
  // Each output's rectangle in the layout, by name.
  std::map<std::string, Rect> outputRects() const {
    return rectsOf(msg("-t get_outputs -r"), "output", "name");
  }

  // grim's picture of the whole layout (or of the logical "X,Y WxH"), in the outputs' own
  // pixels, 0xRRGGBB from the top left.
  bool shot(std::vector<uint32_t>* px, LONG* cx, LONG* cy, const std::string& geometry = "") const {
    const std::string file = path("shot.png").string();
    std::error_code ec;
    fs::remove(file, ec);
    int st = -1;
    run("WAYLAND_DISPLAY='" + socket() + "' grim " +
            (geometry.empty() ? "" : "-g '" + geometry + "' ") + "'" + file + "' 2>&1",
        &st);
    return st == 0 && os2x::pm::readPng(file, px, cx, cy);
  }

 private:
  // The "rect" of each object of a type, by the value of its key: in sway's answers an
  // object's own rect comes before its children and its name.
  static std::map<std::string, Rect> rectsOf(const std::string& json, const std::string& type,
                                             const std::string& key) {
    std::map<std::string, Rect> out;
    const std::regex rect(
        "^\"rect\":\\s*\\{\\s*\"x\":\\s*(-?\\d+),\\s*\"y\":\\s*(-?\\d+),\\s*\"width\":"
        "\\s*(\\d+),\\s*\"height\":\\s*(\\d+)");
    const std::regex name("^\"" + key + "\":\\s*\"([^\"]+)\"");
    const std::string marker = "\"type\": \"" + type + "\"";
    for (size_t at = json.find(marker); at != std::string::npos; at = json.find(marker, at + 1)) {
      const size_t r = json.find("\"rect\":", at), n = json.find("\"" + key + "\":", at);
      if (r == std::string::npos || n == std::string::npos) break;
      std::smatch mr, mn;
      const std::string rs = json.substr(r, 200), ns = json.substr(n, 200);
      if (!std::regex_search(rs, mr, rect) || !std::regex_search(ns, mn, name)) continue;
      if (!out.count(mn[1]))
        out[mn[1]] = {std::stoi(mr[1]), std::stoi(mr[2]), std::stoi(mr[3]), std::stoi(mr[4])};
    }
    return out;
  }

  const Sway* parent_ = nullptr;

  std::string ipc() const {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(path(""), ec)) {
      const std::string name = e.path().filename().string();
      if (name.rfind("sway-ipc.", 0) == 0) return e.path().string();
    }
    return "";
  }
};

// Headless weston: a compositor without the layer shell.
class Weston : public Compositor {
 public:
  Weston() : Compositor("xc-weston") {
    start({"weston", "--backend=headless-backend.so", "--socket=wayland-1", "--idle-time=0"}, {},
          "wayland-", [] { return true; });
  }
};

// The wl_input tool on a compositor: commands in, each answered once the compositor took it.
class Input {
 public:
  Input(const std::string& tool, const Compositor& on) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      setenv("WAYLAND_DISPLAY", on.socket().c_str(), 1);
      execl(tool.c_str(), tool.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_ = fdopen(in[1], "w");
    from_ = fdopen(out[0], "r");
    ok_ = answer();
  }
  ~Input() {
    if (to_) std::fclose(to_);
    if (from_) std::fclose(from_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  bool ok() const { return ok_; }
  // The last answer, "ok" and what follows it (a window's size) or the error.
  const std::string& last() const { return last_; }
  // One command ("move 10 790 1280 800", "click left", "wheel -1", "key esc down").
  bool operator()(const std::string& command) {
    if (!ok_) return false;
    std::fprintf(to_, "%s\n", command.c_str());
    std::fflush(to_);
    return ok_ = answer();
  }

 private:
  bool answer() {
    char line[512];
    if (!from_ || !std::fgets(line, sizeof line, from_)) return false;
    last_ = line;
    return last_ == "ok\n" || last_.rfind("ok ", 0) == 0;
  }
  pid_t pid_ = 0;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
  bool ok_ = false;
  std::string last_;
};

inline bool haveSway() {
  return gui::onPath("sway") && gui::onPath("swaymsg") && gui::onPath("grim");
}

}  // namespace wltest

#endif
