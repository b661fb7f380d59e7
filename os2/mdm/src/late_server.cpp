// late_server.cpp - the socket watch: inotify on the deepest folder of the socket's path that
// exists, moved deeper as folders appear, so that a server started after us is seen at once.
#include "late_server.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "os2x/trace.h"

namespace os2x::mdm {
namespace {

// "/run/user" gives "/run", "/run" gives "/", and a name without a slash gives ".".
std::string parentOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool isDir(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder to watch: the socket's own when it exists, else its nearest existing ancestor.
std::string deepestExisting(const std::string& socket) {
  // The climb ends because start() takes only absolute paths, so "/" is reached at the latest.
  std::string dir = parentOf(socket);
  while (dir != "/" && !isDir(dir)) dir = parentOf(dir);
  return dir;
}

}  // namespace

std::string pulseSocketPath() {
  // A set PULSE_SERVER settles it: "tcp:host" gives an empty path, and the two variables below are
  // not consulted.
  if (const char* s = std::getenv("PULSE_SERVER"); s && *s) {
    std::string v(s);
    if (v.rfind("unix:", 0) == 0) return v.substr(5);
    return v[0] == '/' ? v : "";
  }
  if (const char* r = std::getenv("PULSE_RUNTIME_PATH"); r && *r) return std::string(r) + "/native";
  if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x)
    return std::string(x) + "/pulse/native";
  return "";
}

bool SocketWatch::start(const std::string& path, std::function<bool()> appeared) {
  // An earlier watch must be joined first, since assigning to a joinable std::thread terminates
  // the process.
  stop();
  if (path.empty() || path[0] != '/') return false;
  // Non-blocking, so that run() can read until nothing is left and then go back to poll(), where
  // the stop pipe is heard too.
  inotify_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (inotify_ < 0) return false;
  if (pipe(stopPipe_) != 0) {
    close(inotify_);
    inotify_ = -1;
    return false;
  }
  // Set before the thread exists, as run() reads both without a lock.
  path_ = path;
  appeared_ = std::move(appeared);
  thread_ = std::thread([this] { run(); });
  return true;
}

void SocketWatch::stop() {
  // Still true once run() has returned by itself, so a finished thread is joined too. The
  // descriptors are closed only after the join, when run() no longer uses them.
  if (thread_.joinable()) {
    char c = 0;
    ssize_t ignored = write(stopPipe_[1], &c, 1);
    (void)ignored;
    thread_.join();
  }
  for (int* fd : {&inotify_, &stopPipe_[0], &stopPipe_[1]}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

void SocketWatch::run() {
  const std::string socketDir = parentOf(path_);
  // For "/run/pulse/native" this is "native"; under "/" the folder's own slash is the separator,
  // so nothing more is skipped.
  const std::string socketName = path_.substr(socketDir.size() + (socketDir == "/" ? 0 : 1));
  int wd = -1;
  std::string watched;
  for (;;) {
    std::string dir = deepestExisting(path_);
    if (dir != watched) {
      if (wd >= 0) inotify_rm_watch(inotify_, wd);
      wd = inotify_add_watch(inotify_, dir.c_str(),
                             IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF);
      watched = dir;
      OS2X_TRACE("mdm", "watching %s for %s", dir.c_str(), path_.c_str());
    }
    pollfd fds[2] = {{stopPipe_[0], POLLIN, 0}, {inotify_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents) return;
    alignas(inotify_event) char buf[4096];
    ssize_t n;
    bool socketMade = false;
    while ((n = read(inotify_, buf, sizeof buf)) > 0)
      for (char* p = buf; p < buf + n;) {
        auto* e = reinterpret_cast<inotify_event*>(p);
        // Events on the folder itself carry no name and have a zero len. A matching name counts
        // only in the socket's own folder, not in a watched ancestor.
        if (e->len && watched == socketDir && socketName == e->name) socketMade = true;
        if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) watched.clear();
        p += sizeof(inotify_event) + e->len;
      }
    if (socketMade && appeared_()) return;
  }
}

}  // namespace os2x::mdm
