// probe.cpp - whether the pulse and alsa backends are worth loading, asked without libpulse or
// libasound: a headless bar on a machine without sound never maps either.
#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <fstream>

#include "backend.h"
#include "late_server.h"

namespace os2x::mdm {
namespace {

constexpr int kProbeTimeoutMs = 250;

// 0 when something accepts (or queues) a connection on the socket, else the errno.
int connectUnix(const std::string& path) {
  sockaddr_un sa{};
  if (path.size() >= sizeof sa.sun_path) return ENAMETOOLONG;
  sa.sun_family = AF_UNIX;
  std::memcpy(sa.sun_path, path.c_str(), path.size());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return errno;
  int err = connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 ? 0 : errno;
  if (err == EAGAIN) err = 0;  // the backlog is full: a server is there, only busy
  if (err == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    socklen_t len = sizeof err;
    err = poll(&p, 1, kProbeTimeoutMs) == 1 ? 0 : ETIMEDOUT;
    if (!err && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  }
  close(fd);
  return err;
}

bool hasCard() {
  DIR* d = opendir("/dev/snd");
  if (!d) return false;
  bool found = false;
  while (dirent* e = readdir(d))
    if (std::strncmp(e->d_name, "controlC", 8) == 0) found = true;
  closedir(d);
  return found;
}

// The start of a regular file (never a FIFO or device, which could block the choice); "" for
// anything else.
std::string headOf(const std::string& path) {
  constexpr std::streamsize kMost = 1 << 20;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
  std::ifstream in(path, std::ios::binary);
  std::string text(size_t(std::min<std::streamsize>(st.st_size, kMost)), '\0');
  in.read(text.data(), std::streamsize(text.size()));
  text.resize(size_t(in.gcount()));
  return text;
}

// The text of the ALSA configuration files a user or the system adds; "" when there are none.
std::string configurations() {
  std::vector<std::string> files;
  if (const char* p = std::getenv("ALSA_CONFIG_PATH"); p && *p) files.push_back(p);
  const char* home = std::getenv("HOME");
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg) files.push_back(std::string(xdg) + "/alsa/asoundrc");
  if (home && *home) {
    files.push_back(std::string(home) + "/.asoundrc");
    if (!(xdg && *xdg)) files.push_back(std::string(home) + "/.config/alsa/asoundrc");
  }
  files.push_back("/etc/asound.conf");
  std::string text;
  for (const std::string& f : files) text += headOf(f);
  return text;
}

bool pulsePlugin() {
  for (const char* dir : {"/etc/alsa/conf.d", "/usr/share/alsa/alsa.conf.d"}) {
    DIR* d = opendir(dir);
    if (!d) continue;
    bool found = false;
    while (dirent* e = readdir(d))
      if (std::strstr(e->d_name, "pulse") && std::strstr(e->d_name, ".conf")) found = true;
    closedir(d);
    if (found) return true;
  }
  return false;
}

}  // namespace

// A server named by a network address, or nowhere at all, is left to libpulse to find.
bool pulseAnswers(std::string* why) {
  const std::string path = pulseSocketPath();
  if (path.empty()) return true;
  int err = connectUnix(path);
  if (!err) return true;
  // Worded as libpulse words a refused connection, with what the socket said.
  *why = "cannot connect to the PulseAudio server: Connection refused (" + path + ": " +
         std::strerror(err) + ")";
  return false;
}

// A card, or a configuration of the user's or the system's that routes elsewhere; one that
// routes only to PulseAudio (the plug-in) counts while that server answers.
bool alsaRoutes(std::string* why) {
  if (hasCard()) return true;
  const std::string own = configurations();
  std::string unused;
  if (!own.empty() && own.find("pulse") == std::string::npos) return true;
  if ((!own.empty() || pulsePlugin()) && pulseAnswers(&unused)) return true;
  *why =
      "cannot find a sound card (/dev/snd/controlC*), nor an ALSA configuration that routes to "
      "a server that answers";
  return false;
}

}  // namespace os2x::mdm
