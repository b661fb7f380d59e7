// gui_support.h - what the GUI tests share: an X server of their own (Xvfb on a display it picks
// itself), a real pointer (xdotool) and screen readback (XGetImage), besides what
// process_support.h has. Include it after gtest and os2.h: Xlib's macros (None, Bool, Status)
// would rename their names.
#ifndef XC_FRONTENDS_TESTS_GUI_SUPPORT_H
#define XC_FRONTENDS_TESTS_GUI_SUPPORT_H

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// gtest first: Xlib's macros would rename its names.
#include "process_support.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace gui {

// An X server of its own. Xvfb picks a free display and names it on a pipe (-displayfd), so
// that tests running side by side never share one.
class Xvfb {
 public:
  // `without` names extensions the server leaves out (e.g. "MIT-SHM").
  explicit Xvfb(const char* screen = "1024x768x24", std::vector<std::string> without = {}) {
    int fds[2];
    if (pipe(fds) != 0) return;
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);  // the server gets the end it writes to only
    std::vector<std::string> args = {
        "Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten", "tcp"};
    for (const std::string& e : without) args.insert(args.end(), {"-extension", e});
    ChildOptions opt;
    opt.searchPath = true;
    opt.endSignal = SIGTERM;
    server_ = std::make_unique<Child>(args, std::map<std::string, std::string>{}, "", opt);
    const pid_t pid = server_->pid();
    close(fds[1]);
    // The number and its line end come in two writes; the pipe stays open until both are read,
    // or the server would fail on the second.
    std::string number;
    char c = 0;
    while (pid > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (c == '\n' && !number.empty()) display_ = ":" + number;
    if (!display_.empty()) dpy_ = XOpenDisplay(display_.c_str());
  }
  ~Xvfb() {
    if (server_ && server_->pid() > 0)
      kill(server_->pid(), SIGCONT);  // a stopped server would hold XCloseDisplay
    if (dpy_) XCloseDisplay(dpy_);
  }
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  bool ok() const { return dpy_ != nullptr; }
  const std::string& name() const { return display_; }
  // Stops the server (SIGSTOP) or lets it run again: a stopped one takes connections into its
  // backlog and answers none.
  void pause(bool stopped) const {
    if (server_ && server_->pid() > 0) kill(server_->pid(), stopped ? SIGSTOP : SIGCONT);
  }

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

  // True once a window manager has set itself up and handles maps: a fresh dock window of our
  // own gets reparented into its frame and shown. The probe is gone when this returns. Its map is
  // asked again while it waits: openbox leaves a map asked during its start up unanswered until
  // some later event wakes it.
  bool windowManagerManages() const {
    const Window root = DefaultRootWindow(dpy_);
    const Window w = XCreateSimpleWindow(dpy_, root, 0, 0, 1, 1, 0, 0, 0);
    const Atom type = XInternAtom(dpy_, "_NET_WM_WINDOW_TYPE", False);
    const Atom dock = XInternAtom(dpy_, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(dpy_, w, type, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&dock), 1);
    const bool managed = eventually([&] {
      Window r = 0, parent = 0, *kids = nullptr;
      unsigned n = 0;
      if (!XQueryTree(dpy_, w, &r, &parent, &kids, &n)) return false;
      if (kids) XFree(kids);
      XWindowAttributes a;
      if (parent != root && XGetWindowAttributes(dpy_, w, &a) && a.map_state == IsViewable)
        return true;
      XMapWindow(dpy_, w);
      XSync(dpy_, False);
      return false;
    });
    XDestroyWindow(dpy_, w);
    XSync(dpy_, False);
    return managed;
  }

  // The window tree as xwininfo prints it, for a failure's message.
  std::string tree(const fs::path& scratch) const {
    std::system(
        ("DISPLAY=" + display_ + " xwininfo -root -tree > " + scratch.string() + " 2>&1").c_str());
    return readFile(scratch);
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
  std::unique_ptr<Child> server_;
  Display* dpy_ = nullptr;
};

// openbox on the display, with `home` as its HOME; null (and the reason in *why) unless it came
// up and manages windows.
inline std::unique_ptr<Child> startOpenbox(const Xvfb& xvfb, const fs::path& home,
                                           const fs::path& log, std::string* why) {
  auto wm = std::make_unique<Child>(
      std::vector<std::string>{"/usr/bin/openbox"},
      std::map<std::string, std::string>{{"DISPLAY", xvfb.name()}, {"HOME", home.string()}}, log);
  if (xvfb.windowManagerManages()) return wm;
  *why = "openbox does not manage windows:\n" + readFile(log);
  return nullptr;
}

}  // namespace gui

#endif
