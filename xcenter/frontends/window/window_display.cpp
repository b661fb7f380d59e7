// window_display.cpp - whether a display answers, for the automatic choice and the window front
// end's start: X11 through DISPLAY, and the Wayland socket when DISPLAY names none.
#include "window_display.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace xc {
namespace {

using Clock = std::chrono::steady_clock;

int msLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? int(left.count()) : 0;
}

// A socket closed at the end of its scope.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

// Connects without blocking past the deadline: 1 connected, 0 timed out, -1 refused (errno set).
int connectWithin(int fd, const sockaddr* addr, socklen_t len, Clock::time_point deadline) {
  if (connect(fd, addr, len) == 0) return 1;
  if (errno != EINPROGRESS && errno != EAGAIN) return -1;
  pollfd p = {fd, POLLOUT, 0};
  if (poll(&p, 1, msLeft(deadline)) <= 0) return 0;
  int err = 0;
  socklen_t n = sizeof err;
  getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &n);
  if (err == 0) return 1;
  errno = err;
  return -1;
}

// The local socket of display number n, as xcb reaches it on Linux: the abstract name first,
// then the file.
int connectLocal(int n, Clock::time_point deadline) {
  const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
  for (bool abstract : {true, false}) {
    Fd s{socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
    if (s.fd < 0) return -1;
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    const size_t at = abstract ? 1 : 0;
    std::memcpy(addr.sun_path + at, path.c_str(), path.size());
    // The abstract name without a trailing NUL, the file's with one: the same length.
    const socklen_t len = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + path.size());
    const int r = connectWithin(s.fd, reinterpret_cast<sockaddr*>(&addr), len, deadline);
    if (r == 0) return -2;
    if (r == 1) return std::exchange(s.fd, -1);
  }
  return -1;
}

int connectTcp(const std::string& host, int n, Clock::time_point deadline) {
  addrinfo hints = {}, *list = nullptr;
  hints.ai_socktype = SOCK_STREAM;
  if (getaddrinfo(host.c_str(), std::to_string(6000 + n).c_str(), &hints, &list) != 0) return -1;
  int found = -1;
  for (addrinfo* a = list; a && found == -1; a = a->ai_next) {
    Fd s{socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol)};
    if (s.fd < 0) continue;
    const int r = connectWithin(s.fd, a->ai_addr, a->ai_addrlen, deadline);
    if (r == 0) found = -2;
    if (r == 1) found = std::exchange(s.fd, -1);
  }
  freeaddrinfo(list);
  return found;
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

bool xServerAnswersWithin(const char* display, int ms, std::string* why) {
  char* host = nullptr;
  int n = 0, screen = 0;
  if (!display || !xcb_parse_display(display, &host, &n, &screen)) return true;
  const std::string h = host ? host : "";
  std::free(host);
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
  Fd s{h.empty() || h == "unix" ? connectLocal(n, deadline) : connectTcp(h, n, deadline)};
  const std::string late = "DISPLAY=" + std::string(display) + " does not answer within " +
                           std::to_string(ms / 1000) + " s";
  if (s.fd == -2 && why) *why = late;
  if (s.fd == -2) return false;
  if (s.fd < 0) return true;  // refused or unknown: xcb says why
  // The connection setup with no authorization: little-endian, protocol 11.0. Any answer at
  // all (success, failure, a demand for authentication, or a close) shows the server runs.
  const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  if (send(s.fd, setup, sizeof setup, MSG_NOSIGNAL) != ssize_t(sizeof setup)) return true;
  pollfd p = {s.fd, POLLIN, 0};
  int r;
  while ((r = poll(&p, 1, msLeft(deadline))) < 0 && errno == EINTR) {
  }
  if (r > 0) return true;
  if (why) *why = late;
  return false;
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
    if (!xServerAnswersWithin(display, kDisplayAnswerMs, why)) return false;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const bool ok = !xcb_connection_has_error(c);
    xcb_disconnect(c);
    if (ok) return true;
  }
  if (why) *why = displayProblem();
  return false;
}

}  // namespace xc
