// gui_support.h - what the GUI tests share: an X server of their own (Xvfb on a display it picks
// itself), a real pointer (xdotool), screen readback (XGetImage), a child process, and a tmux
// server for the terminal. Include it after gtest and os2.h: Xlib's macros (None, Bool, Status)
// would rename their names.
#ifndef XC_FRONTENDS_TESTS_GUI_SUPPORT_H
#define XC_FRONTENDS_TESTS_GUI_SUPPORT_H

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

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

// Waits for a condition that a separate process makes true; the limit only ends a broken run.
template <class F>
bool eventually(F f) {
  for (int i = 0; i < 400; ++i) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return f();
}

// An X server of its own. Xvfb picks a free display and names it on a pipe (-displayfd), so
// that tests running side by side never share one.
class Xvfb {
 public:
  explicit Xvfb(const char* screen = "1024x768x24") {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
             (char*)nullptr);
      _exit(127);
    }
    close(fds[1]);
    // The number and its line end come in two writes; the pipe stays open until both are read,
    // or the server would fail on the second.
    std::string number;
    char c = 0;
    while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (c == '\n' && !number.empty()) display_ = ":" + number;
    if (!display_.empty()) dpy_ = XOpenDisplay(display_.c_str());
  }
  ~Xvfb() {
    if (dpy_) XCloseDisplay(dpy_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  bool ok() const { return dpy_ != nullptr; }
  const std::string& name() const { return display_; }

  // Screen pixels, 0xRRGGBB, row by row from the top left.
  std::vector<uint32_t> grab(int x, int y, int w, int h) const {
    std::vector<uint32_t> out;
    XImage* img = XGetImage(dpy_, DefaultRootWindow(dpy_), x, y, unsigned(w), unsigned(h),
                            AllPlanes, ZPixmap);
    if (!img) return out;
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) out.push_back(uint32_t(XGetPixel(img, i, j) & 0xFFFFFF));
    XDestroyImage(img);
    return out;
  }
  uint32_t pixel(int x, int y) const {
    std::vector<uint32_t> px = grab(x, y, 1, 1);
    return px.empty() ? 0xFFFFFFFFu : px[0];
  }

  // What a window manager sends when the user closes the window.
  void askToClose(unsigned long window) const {
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy_, window, False, NoEventMask, &e);
    XFlush(dpy_);
  }

  // xdotool on this display, e.g. "mousemove 10 20 click 1".
  int xdotool(const std::string& args) const {
    return std::system(("DISPLAY=" + display_ + " xdotool " + args).c_str());
  }

  struct Geometry {
    unsigned long id = 0;
    int x = 0, y = 0, w = 0, h = 0;
  };
  // The first window whose name matches the regular expression, as xdotool finds it.
  bool find(const std::string& nameRegex, Geometry* g, const fs::path& scratch) const {
    std::string c = "search --name '" + nameRegex + "' getwindowgeometry --shell %@ > " +
                    scratch.string() + " 2>/dev/null";
    if (xdotool(c) != 0) return false;
    return std::sscanf(readFile(scratch).c_str(), "WINDOW=%lu\nX=%d\nY=%d\nWIDTH=%d\nHEIGHT=%d",
                       &g->id, &g->x, &g->y, &g->w, &g->h) == 5;
  }

 private:
  std::string display_;
  pid_t pid_ = 0;
  Display* dpy_ = nullptr;
};

// A child process with extra environment; killed if the test ends before it does.
class Child {
 public:
  Child(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
        const fs::path& out = "/dev/null") {
    pid_ = fork();
    if (pid_ != 0) return;
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    if (FILE* f = std::fopen(out.c_str(), "w")) {
      dup2(fileno(f), 1);
      dup2(fileno(f), 2);
    }
    std::vector<std::string> all = args;
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  // The exit status, or 128 + the signal that ended it.
  int wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  int terminate() {
    kill(pid_, SIGTERM);
    return wait();
  }

 private:
  pid_t pid_ = 0;
};

// A home of its own for one xcenter: XDG folders, MMBASE with mmpm2.ini at a start volume, the
// embedded audio backend, the trace in trace.txt.
class Home {
 public:
  Home(std::string xcenterBin, int startVolume) : bin_(std::move(xcenterBin)) {
    std::string tmpl = (fs::temp_directory_path() / "xc-gui-XXXXXX").string();
    dir_ = mkdtemp(tmpl.data());
    for (const char* d : {"config", "data", "mm"}) fs::create_directories(dir_ / d);
    std::ofstream(dir_ / "mm/mmpm2.ini", std::ios::binary) << ini(startVolume);
  }
  ~Home() {
    if (!std::getenv("XC_GUI_KEEP")) fs::remove_all(dir_);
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
    if (!display.empty()) e["DISPLAY"] = display;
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

 private:
  std::string bin_;
  fs::path dir_;
};

// A tmux server of its own with one session "t" of cols x rows cells.
class Tmux {
 public:
  Tmux(const fs::path& scratch, int cols, int rows, const std::string& command)
      : sock_("fe" + std::to_string(getpid()) + "-" + std::to_string(counter()++)),
        scratch_(scratch) {
    ok_ = run("new-session -d -s t -x " + std::to_string(cols) + " -y " + std::to_string(rows) +
              " '" + command + "'") == 0;
  }
  ~Tmux() { run("kill-server 2>/dev/null"); }
  bool ok() const { return ok_; }
  int run(const std::string& args) const {
    return std::system(("tmux -L " + sock_ + " " + args).c_str());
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
  std::string sock_;
  fs::path scratch_;
  bool ok_ = false;
};

}  // namespace gui

#endif
