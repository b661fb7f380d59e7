// window_display.cpp - whether a display answers, for the automatic choice and the window front
// end's start: X11 through DISPLAY, and the Wayland socket when DISPLAY names none.
#include "window_display.h"

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace xc {
namespace {

// One connection attempt, shared by the thread that makes it and the caller that waits for it.
struct Attempt {
  std::mutex m;
  std::condition_variable cv;
  bool done = false, abandoned = false;
  xcb_connection_t* c = nullptr;
  int screen = 0;
};

// A thread left inside libxcb must find its code there until it returns: the module that holds
// it is kept loaded for the rest of the process (a front-end module is otherwise unloaded when
// its display does not answer).
void keepThisModuleLoaded() {
  Dl_info info = {};
  if (dladdr(reinterpret_cast<void*>(&keepThisModuleLoaded), &info) && info.dli_fname)
    dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}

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

xcb_connection_t* connectWithin(const std::string& display, int ms, int* screen, std::string* why) {
  auto attempt = std::make_shared<Attempt>();
  std::thread([attempt, display] {
    int n = 0;
    xcb_connection_t* c = xcb_connect(display.c_str(), &n);
    std::lock_guard<std::mutex> l(attempt->m);
    if (attempt->abandoned) {
      xcb_disconnect(c);  // the server ran again long after the start went on without it
      return;
    }
    attempt->c = c;
    attempt->screen = n;
    attempt->done = true;
    attempt->cv.notify_all();
  }).detach();
  std::unique_lock<std::mutex> l(attempt->m);
  if (!attempt->cv.wait_for(l, std::chrono::milliseconds(ms), [&] { return attempt->done; })) {
    attempt->abandoned = true;
    keepThisModuleLoaded();
    if (why)
      *why = "DISPLAY=" + display + " does not answer within " + std::to_string(ms / 1000) + " s";
    return nullptr;
  }
  if (screen) *screen = attempt->screen;
  return attempt->c;
}

std::string displayProblem() {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (display && *display) return "DISPLAY=" + std::string(display) + " does not answer";
  if (!(wayland && *wayland)) return "neither DISPLAY nor WAYLAND_DISPLAY is set";
  std::string why;
  if (!waylandAnswers(wayland, &why)) return why;
  return "DISPLAY is not set: the window front end shows the bar through X11 (Xwayland), and "
         "WAYLAND_DISPLAY=" +
         std::string(wayland) + " names no X server";
}

bool windowDisplayAnswers(std::string* why) {
  const char* display = std::getenv("DISPLAY");
  if (display && *display) {
    xcb_connection_t* c = connectWithin(display, kDisplayAnswerMs, nullptr, why);
    if (!c) return false;
    const bool ok = !xcb_connection_has_error(c);
    xcb_disconnect(c);
    if (ok) return true;
  }
  if (why) *why = displayProblem();
  return false;
}

}  // namespace xc
