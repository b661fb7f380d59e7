// mmbase.cpp - the per-user multimedia folder.
#define INCL_OS2MM
#include "mmbase.h"

#include "files.h"

#include <os2.h>

#include <cstdlib>

namespace xc::mmbase {
namespace {

// Set only by useDefaultIfUnset; while it is false createIniIfMissing writes nothing and reports
// success.
bool g_ours = false;

std::string iniPath() {
  std::string base = std::getenv("MMBASE") ? std::getenv("MMBASE") : "";
  // One trailing ';' is dropped: "/m;" gives "/m/mmpm2.ini".
  if (!base.empty() && base.back() == ';') base.pop_back();
  return base + "/mmpm2.ini";
}

// The low word of the result holds the error code. A failed query or a reading above 100 gives
// 100.
ULONG currentVolume() {
  MCI_MASTERAUDIO_PARMS parms{};
  ULONG rc = mciSendCommand(0, MCI_MASTERAUDIO, MCI_WAIT | MCI_MASTERVOL | MCI_QUERYCURRENTSETTING,
                            &parms, 0);
  return (rc & 0xFFFF) == MCIERR_SUCCESS && parms.ulReturn <= 100 ? parms.ulReturn : 100;
}

}  // namespace

std::string defaultFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  std::string base;
  if (data && *data) {
    base = data;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home && *home ? home : ".") + "/.local/share";
  }
  return base + "/xcenter/mmos2";
}

bool useDefaultIfUnset(std::string* error) {
  // An MMBASE that is set but empty also counts as set.
  if (std::getenv("MMBASE")) return true;
  const std::string dir = defaultFolder();
  // The folder comes first, so a failure leaves the environment as it was.
  if (!files::makeDirs(dir, error)) return false;
  ::setenv("MMBASE", dir.c_str(), 1);
  g_ours = true;
  return true;
}

bool createIniIfMissing(std::string* error) {
  if (!g_ours || files::exists(iniPath())) return true;
  const std::string text = "mastervolume=" + std::to_string(currentVolume()) + "\r\n";
  return files::replaceAll(iniPath(), text, error);
}

}  // namespace xc::mmbase
