// autostart.cpp - writing and removing the autostart entry.
#include "autostart.h"

#include "files.h"
#include "paths.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace xc::autostart {
namespace {

// An Exec argument quoted as desktop entries want it: a path with spaces or quotes stays one
// argument and nothing in it is expanded.
std::string quoted(const std::string& arg) {
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += "\\\\";
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

std::string runningProgram() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, size_t(n)) : "xcenter";
}

}  // namespace

std::string entryPath() { return paths::configHome() + "/autostart/xcenter.desktop"; }

std::string entryText(const std::string& program) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=XCenter\n"
         "Comment=The Master Volume bar, started with the session\n"
         "Exec=" +
         quoted(program) +
         "\n"
         "Icon=xcenter\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

bool apply(bool on, std::string* said, std::string* error) {
  const std::string path = entryPath();
  if (!on) {
    if (::unlink(path.c_str()) == 0) return *said = "autostart entry removed: " + path, true;
    if (errno == ENOENT) return *said = "no autostart entry at " + path, true;
    *error = "cannot remove the autostart entry " + path + ": " + std::strerror(errno);
    return false;
  }
  if (!files::makeDirs(files::dirName(path), error) ||
      !files::replaceAll(path, entryText(runningProgram()), error))
    return false;
  *said = "autostart entry written: " + path;
  return true;
}

}  // namespace xc::autostart
