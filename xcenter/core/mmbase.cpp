// mmbase.cpp - the per-user multimedia folder.
#define INCL_OS2MM
#include "mmbase.h"

#include "files.h"
#include "paths.h"

#include <os2.h>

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

std::string prepare() {
  // An empty MMBASE would put the ini at the root of drive C:; it counts as unset.
  const char* set = std::getenv("MMBASE");
  if (set && *set) {
    std::string base = set;
    if (!base.empty() && base.back() == ';') base.pop_back();
    struct stat st = {};
    std::string why;
    if (::stat(base.c_str(), &st) != 0)
      why = "MMBASE " + base + ": " + std::strerror(errno);
    else if (!S_ISDIR(st.st_mode))
      why = "MMBASE " + base + " is not a folder";
    else if (::access(base.c_str(), W_OK | X_OK) != 0)
      why = "MMBASE " + base + " cannot be written (" + std::strerror(errno) + ")";
    else if (files::exists(iniPath()) && ::access(iniPath().c_str(), W_OK) != 0)
      why = iniPath() + " cannot be written (" + std::strerror(errno) + ")";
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
