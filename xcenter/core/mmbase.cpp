// mmbase.cpp - the per-user multimedia folder.
#define INCL_OS2MM
#include "mmbase.h"

#include "files.h"
#include "paths.h"

#include <os2.h>
#include <os2x/dos.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace xc::mmbase {
namespace {

bool g_ours = false;

std::string iniPath() {
  std::string base = std::getenv("MMBASE") ? std::getenv("MMBASE") : "";
  if (!base.empty() && base.back() == ';') base.pop_back();
  return base + "/mmpm2.ini";
}

ULONG currentVolume() {
  MCI_MASTERAUDIO_PARMS parms{};
  ULONG rc = mciSendCommand(0, MCI_MASTERAUDIO, MCI_WAIT | MCI_MASTERVOL | MCI_QUERYCURRENTSETTING,
                            &parms, 0);
  return (rc & 0xFFFF) == MCIERR_SUCCESS && parms.ulReturn <= 100 ? parms.ulReturn : 100;
}

}  // namespace

std::string defaultFolder() { return paths::dataHome() + "/xcenter/mmos2"; }

std::string cannotWriteIn(const std::string& dir) {
  std::string d = dir;
  struct stat st = {};
  while (::stat(d.c_str(), &st) != 0) {
    if ((errno != ENOENT && errno != ENOTDIR) || files::dirName(d) == d)
      return d + ": " + std::strerror(errno);
    d = files::dirName(d);
  }
  if (!S_ISDIR(st.st_mode)) return d + " is not a folder";
  if (::access(d.c_str(), W_OK | X_OK) != 0)
    return d + " cannot be written (" + std::strerror(errno) + ")";
  return {};
}

namespace {

// Whether the ini that the widget will write can be written: MMBASE read as the widget reads it
// (OS/2 syntax, "\\mmpm2.ini" after it), the file itself when it exists, else its folder (which
// then has to take a new file). "" when it can.
std::string cannotKeep(const std::string& base) {
  std::string ini;
  if (!os2x::dos::nativePath((base + "\\mmpm2.ini").c_str(), &ini))
    return "MMBASE " + base + " is no path the widget can use";
  const std::string dir = files::dirName(ini);
  struct stat st = {};
  if (::stat(dir.c_str(), &st) != 0) return "MMBASE " + dir + ": " + std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return "MMBASE " + dir + " is not a folder";
  if (::stat(ini.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return ini + " is not a regular file";
    if (::access(ini.c_str(), W_OK) != 0)
      return ini + " cannot be written (" + std::strerror(errno) + ")";
    return {};
  }
  if (::access(dir.c_str(), W_OK | X_OK) != 0)
    return "MMBASE " + dir + " cannot take a new mmpm2.ini (" + std::strerror(errno) + ")";
  return {};
}

}  // namespace

std::string prepare() {
  // An empty MMBASE would put the ini at the root of drive C:; it counts as unset.
  const char* set = std::getenv("MMBASE");
  if (set && *set) {
    std::string base = set;
    if (!base.empty() && base.back() == ';') base.pop_back();
    const std::string why = cannotKeep(base);
    return why.empty() ? why : why + "; the master volume will not be kept";
  }
  const std::string dir = defaultFolder();
  std::string error;
  if (!files::makeDirs(dir, &error)) {
    // A home at fault is said once for all the files at the start.
    return paths::homeFault(dir).empty() ? error + "; the master volume will not be kept" : "";
  }
  ::setenv("MMBASE", dir.c_str(), 1);
  g_ours = true;
  return {};
}

bool createIniIfMissing(std::string* error) {
  if (!g_ours || files::exists(iniPath())) return true;
  const std::string text = "mastervolume=" + std::to_string(currentVolume()) + "\r\n";
  return files::replaceAll(iniPath(), text, error);
}

}  // namespace xc::mmbase
