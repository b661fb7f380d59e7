// window_panel.cpp - the freedesktop window-manager hints of the bar, read back by any panel-aware
// window manager; without one they are plain properties that change nothing.
#include "window_panel.h"
// Before Xlib, whose macros (None) clash with its names.
#include "window_frontend.h"

#include <SDL_syswm.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(SDL_VIDEO_DRIVER_X11)
#  include <X11/Xatom.h>
#  include <X11/Xlib.h>
#  include <X11/Xutil.h>
#endif

namespace xc::panel {

std::array<long, 12> strutPartial(const frontends::ScreenRect& bar, int rootCx, int rootCy,
                                  bool top) {
  (void)rootCx;
  std::array<long, 12> s = {};
  const long start = bar.x, end = bar.x + bar.w - 1;
  if (top) {
    s[2] = bar.y + bar.h;
    s[8] = start, s[9] = end;
  } else {
    s[3] = rootCy - bar.y;
    s[10] = start, s[11] = end;
  }
  return s;
}

int scaleFromResources(const char* resources) {
  if (!resources) return 0;
  const char* p = resources;
  while ((p = std::strstr(p, "Xft.dpi:"))) {
    if (p == resources || p[-1] == '\n') {
      char* end = nullptr;
      double dpi = std::strtod(p + 8, &end);
      if (end != p + 8 && dpi > 0 && dpi < 96 * 64) return std::max(1, int(std::lround(dpi / 96)));
    }
    p += 8;
  }
  return 0;
}

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

struct X11Window {
  Display* dpy = nullptr;
  Window win = 0;
};

X11Window x11Of(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return {};
  return {info.info.x11.display, info.info.x11.window};
}

Atom atom(Display* d, const char* name) { return XInternAtom(d, name, False); }

void setLongs(const X11Window& x, const char* prop, Atom type, const long* v, int n) {
  XChangeProperty(x.dpy, x.win, atom(x.dpy, prop), type, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(v), n);
}

// The atoms of _NET_WM_STATE that SDL set (above, skip taskbar), with ours added.
void addStates(const X11Window& x, std::initializer_list<const char*> names) {
  Atom type = 0;
  int format = 0;
  unsigned long n = 0, rest = 0;
  unsigned char* data = nullptr;
  std::vector<long> states;
  if (XGetWindowProperty(x.dpy, x.win, atom(x.dpy, "_NET_WM_STATE"), 0, 64, False, XA_ATOM, &type,
                         &format, &n, &rest, &data) == Success &&
      data && format == 32)
    states.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + n);
  if (data) XFree(data);
  for (const char* name : names) {
    long a = long(atom(x.dpy, name));
    if (std::find(states.begin(), states.end(), a) == states.end()) states.push_back(a);
  }
  setLongs(x, "_NET_WM_STATE", XA_ATOM, states.data(), int(states.size()));
}

void clientMessage(const X11Window& x, const char* type, std::array<long, 5> data) {
  XEvent e = {};
  e.xclient.type = ClientMessage;
  e.xclient.window = x.win;
  e.xclient.message_type = atom(x.dpy, type);
  e.xclient.format = 32;
  for (size_t i = 0; i < data.size(); ++i) e.xclient.data.l[i] = data[i];
  XSendEvent(x.dpy, DefaultRootWindow(x.dpy), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &e);
}

}  // namespace

void reserve(SDL_Window* window, const frontends::ScreenRect& bar, bool top) {
  X11Window x = x11Of(window);
  if (!x.dpy) return;
  const int screen = DefaultScreen(x.dpy);
  std::array<long, 12> s =
      strutPartial(bar, DisplayWidth(x.dpy, screen), DisplayHeight(x.dpy, screen), top);
  setLongs(x, "_NET_WM_STRUT_PARTIAL", XA_CARDINAL, s.data(), 12);
  setLongs(x, "_NET_WM_STRUT", XA_CARDINAL, s.data(), 4);
  XFlush(x.dpy);
}

void dock(SDL_Window* window, const frontends::ScreenRect& bar, bool top) {
  X11Window x = x11Of(window);
  if (!x.dpy) return;
  const long allDesktops = 0xFFFFFFFF;
  setLongs(x, "_NET_WM_DESKTOP", XA_CARDINAL, &allDesktops, 1);
  addStates(x, {"_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"});
  // A panel takes no keyboard focus; clicks reach it all the same.
  XWMHints* hints = XGetWMHints(x.dpy, x.win);
  XWMHints fresh = {};
  XWMHints* h = hints ? hints : &fresh;
  h->flags |= InputHint;
  h->input = False;
  XSetWMHints(x.dpy, x.win, h);
  if (hints) XFree(hints);
  reserve(window, bar, top);
}

void dockMapped(SDL_Window* window) {
  X11Window x = x11Of(window);
  if (!x.dpy) return;
  const long add = 1;
  clientMessage(x, "_NET_WM_DESKTOP", {long(0xFFFFFFFF), 1, 0, 0, 0});
  clientMessage(x, "_NET_WM_STATE", {add, long(atom(x.dpy, "_NET_WM_STATE_STICKY")), 0, 1, 0});
  XFlush(x.dpy);
}

int userScale() {
  const char* gdk = std::getenv("GDK_SCALE");
  if (gdk && *gdk) return std::atoi(gdk);  // range-checked at start
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return 0;
  int scale = scaleFromResources(XResourceManagerString(dpy));
  XCloseDisplay(dpy);
  return scale;
}
#else
void reserve(SDL_Window*, const frontends::ScreenRect&, bool) {}
void dock(SDL_Window*, const frontends::ScreenRect&, bool) {}
void dockMapped(SDL_Window*) {}
int userScale() {
  const char* gdk = std::getenv("GDK_SCALE");
  return gdk && *gdk ? std::atoi(gdk) : 0;
}
#endif

}  // namespace xc::panel

namespace xc {
namespace {

bool waylandAnswers(const char* name, std::string* why) {
  std::string path = name;
  if (path.empty() || path[0] != '/') {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    path = std::string(runtime ? runtime : "") + "/" + name;
  }
  sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    if (why) *why = "WAYLAND_DISPLAY is too long";
    return false;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  if (!ok && why) *why = "WAYLAND_DISPLAY=" + std::string(name) + ": " + std::strerror(errno);
  if (fd >= 0) close(fd);
  return ok;
}

}  // namespace

bool windowDisplayAnswers(std::string* why) {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland && *wayland && waylandAnswers(wayland, display && *display ? nullptr : why))
    return true;
  if (!display || !*display) {
    if (why && !(wayland && *wayland)) *why = "neither DISPLAY nor WAYLAND_DISPLAY is set";
    return false;
  }
#if defined(SDL_VIDEO_DRIVER_X11)
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy) {
    XCloseDisplay(dpy);
    return true;
  }
  if (why) *why = "DISPLAY=" + std::string(display) + " does not answer";
  return false;
#else
  return true;
#endif
}

}  // namespace xc
