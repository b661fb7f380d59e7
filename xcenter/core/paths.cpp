// paths.cpp - the XDG base folders and the home.
#include "paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace xc::paths {
namespace {

// An unset variable and an empty one look the same to the callers, so both lead to the fallback.
std::string variable(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// A lone "/" stays as it is, while "/home/u//" becomes "/home/u", so that homeFault can append
// exactly one slash.
std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

std::string home() {
  if (std::string h = variable("HOME"); !h.empty()) return h;
  const passwd* pw = getpwuid(getuid());
  return pw && pw->pw_dir && *pw->pw_dir ? pw->pw_dir : ".";
}

std::string configHome() {
  std::string config = variable("XDG_CONFIG_HOME");
  return config.empty() ? home() + "/.config" : config;
}

std::string dataHome() {
  std::string data = variable("XDG_DATA_HOME");
  return data.empty() ? home() + "/.local/share" : data;
}

std::string homeFault(const std::string& path) {
  const std::string h = withoutTrailingSlashes(home());
  if (h == "/" || path.compare(0, h.size() + 1, h + "/") != 0) return {};
  const std::string named = "the home folder " + h + (variable("HOME").empty() ? "" : " (HOME)");
  struct stat st {};
  if (::stat(h.c_str(), &st) != 0) {
    return errno == ENOENT ? named + " does not exist" : named + ": " + std::strerror(errno);
  }
  if (!S_ISDIR(st.st_mode)) return named + " is not a folder";
  // Root with a user's HOME (sudo -E): what it made there would be root's, and the user's own
  // bar could then neither lock nor save.
  if (st.st_uid != ::geteuid())
    return named + " belongs to another user (uid " + std::to_string(st.st_uid) +
           "), so nothing is made or saved in it";
  return "";
}

}  // namespace xc::paths
