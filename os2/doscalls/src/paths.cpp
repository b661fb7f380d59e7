// OS/2 path syntax on a native file system: "\" and "/" both separate, a drive letter maps through
// the drive table (OS2_DRIVES="C=/,D=/mnt/d"; C: is "/" unless set), and each existing component
// is found without regard to case, as on HPFS. A name that does not exist keeps the case given.
#include "internal.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace doscalls {
namespace {

constexpr size_t kMaxPath = CCHMAXPATH - 1;

bool exists(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

bool isDir(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// The first in name order when several match, so that the choice does not depend on the
// directory's order.
bool findNoCase(const std::string& dir, const std::string& name, std::string* found) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return false;
  std::vector<std::string> hits;
  while (dirent* e = readdir(d))
    if (equalNoCase(e->d_name, name)) hits.emplace_back(e->d_name);
  closedir(d);
  if (hits.empty()) return false;
  *found = *std::min_element(hits.begin(), hits.end());
  return true;
}

namespace {

bool validComponent(const std::string& c) {
  for (unsigned char ch : c)
    if (ch < 0x20 || std::strchr("<>|\"*?:", ch)) return false;
  return true;
}

std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= s.size()) {
    size_t sep = s.find_first_of("/\\", start);
    std::string part = s.substr(start, sep == std::string::npos ? std::string::npos : sep - start);
    if (!part.empty()) parts.push_back(part);
    if (sep == std::string::npos) break;
    start = sep + 1;
  }
  return parts;
}

std::string join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// Splits off the drive or root: the native directory the rest is relative to ("" = current).
APIRET rootOf(const char* s, std::string* root, const char** rest) {
  *rest = s;
  if (std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':') {
    char buf[CCHMAXPATH];
    if (!os2x::dos::driveRoot(s[0], buf, sizeof buf)) return ERROR_INVALID_DRIVE;
    *root = buf;
    *rest = s + 2;
  } else if (s[0] == '\\') {
    char buf[CCHMAXPATH];  // the root of the current drive, which is always C:
    os2x::dos::driveRoot('C', buf, sizeof buf);
    *root = buf;
  } else if (s[0] == '/') {
    *root = "/";
  }
  return NO_ERROR;
}

}  // namespace

bool equalNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

namespace {

struct Parsed {
  std::string root;  // the native directory the parts are relative to ("" = current)
  std::vector<std::string> parts;
};

APIRET parse(const char* os2Path, Parsed* out) {
  if (!os2Path) return ERROR_INVALID_PARAMETER;
  if (!*os2Path) return ERROR_FILE_NOT_FOUND;
  if (std::strlen(os2Path) > kMaxPath) return ERROR_FILENAME_EXCED_RANGE;
  const char* rest = nullptr;
  if (APIRET rc = rootOf(os2Path, &out->root, &rest)) return rc;
  out->parts = split(rest);
  for (const std::string& p : out->parts)
    if (!validComponent(p)) return ERROR_INVALID_NAME;
  return NO_ERROR;
}

std::string exactOf(const Parsed& in) {
  std::string path = in.root;
  for (const std::string& p : in.parts) path = join(path, p);
  return path.empty() ? "." : path;
}

// Component by component: each existing one in its on-disk case.
void walk(const Parsed& in, NativePath* out) {
  std::string path = in.root;
  bool found = true;
  for (size_t i = 0; i < in.parts.size(); ++i) {
    std::string name = in.parts[i], match;
    if (found && name != "." && name != ".." && !exists(join(path, name)) &&
        findNoCase(path, name, &match))
      name = match;
    path = join(path, name);
    if (i + 1 < in.parts.size()) found = found && isDir(path);
  }
  out->path = path.empty() ? "." : path;
  out->parentExists = found;
}

}  // namespace

// When the name exists as given, the walk would keep every component as it is: one stat answers.
APIRET mapPath(const char* os2Path, NativePath* out, Probe probe) {
  Parsed parsed;
  if (APIRET rc = parse(os2Path, &parsed)) return rc;
  out->path = exactOf(parsed);
  const int got = probe == Probe::Follow ? stat(out->path.c_str(), &out->st)
                                         : lstat(out->path.c_str(), &out->st);
  out->probed = got == 0;
  out->parentExists = out->probed;
  if (!out->probed) walk(parsed, out);
  return NO_ERROR;
}

APIRET exactPath(const char* os2Path, std::string* out) {
  Parsed parsed;
  if (APIRET rc = parse(os2Path, &parsed)) return rc;
  *out = exactOf(parsed);
  return NO_ERROR;
}

APIRET missingError(const NativePath& p) {
  return p.parentExists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

}  // namespace doscalls

namespace os2x::dos {

bool nativePath(PCSZ pszName, std::string* out) {
  doscalls::NativePath p;
  if (!pszName || !out || doscalls::mapPath(pszName, &p) != NO_ERROR) return false;
  *out = p.path;
  return true;
}

bool driveRoot(char letter, char* out, size_t cb) {
  char want = char(std::toupper(static_cast<unsigned char>(letter)));
  if (want < 'A' || want > 'Z' || !out || cb == 0) return false;
  std::string root = want == 'C' ? "/" : "";
  if (const char* table = std::getenv("OS2_DRIVES")) {
    std::string s(table);
    size_t start = 0;
    while (start < s.size()) {
      size_t end = s.find_first_of(",;", start);
      std::string item =
          s.substr(start, end == std::string::npos ? std::string::npos : end - start);
      size_t eq = item.find('=');
      if (eq != std::string::npos && eq >= 1 &&
          std::toupper(static_cast<unsigned char>(item[0])) == want &&
          (eq == 1 || (eq == 2 && item[1] == ':')))
        root = item.substr(eq + 1);
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  if (root.empty() || root.size() >= cb) return false;
  std::memcpy(out, root.c_str(), root.size() + 1);
  return true;
}

}  // namespace os2x::dos
