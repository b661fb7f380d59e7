// Modules: DosLoadModule, DosFreeModule, DosQueryProcAddr, DosQueryModuleName, DosQueryModuleHandle.
// A module is an ELF shared object. HMODULE values index this table (never 0); loading a module
// that is already loaded gives its handle again and counts the load. Only a module that nobody
// but root and this process's user can change is loaded: checked on the opened file and on every
// folder up its real path, which then no one else can swap before the load.
#include "internal.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace doscalls {
namespace {

struct Module {
  void* dl = nullptr;
  std::string path;
  uintptr_t base = 0;
  unsigned loads = 0;  // 0: found by DosQueryModuleHandle, not loaded by us; never unloaded
};

struct Modules {
  std::mutex mutex;
  std::vector<Module> list;  // handle = index + 1; a free slot has dl == nullptr
  Module* find(HMODULE h) {
    return h >= 1 && h <= list.size() && list[h - 1].dl ? &list[h - 1] : nullptr;
  }
  HMODULE byDl(void* dl) {
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].dl == dl) return HMODULE(i + 1);
    return 0;
  }
  HMODULE add(Module m) {
    for (size_t i = 0; i < list.size(); ++i)
      if (!list[i].dl) {
        list[i] = std::move(m);
        return HMODULE(i + 1);
      }
    list.push_back(std::move(m));
    return HMODULE(list.size());
  }
};

Modules& modules() {
  static Modules m;
  return m;
}

std::string baseName(const std::string& p) {
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// "KESTRAM" for ".../kestram.so"; also "DOSCALLS" for ".../libdoscalls.so".
bool namesModule(const std::string& path, const std::string& name) {
  std::string base = baseName(path);
  size_t so = base.find(".so");
  if (so != std::string::npos) base.resize(so);
  if (equalNoCase(base, name)) return true;
  return base.size() > 3 && base.compare(0, 3, "lib") == 0 && equalNoCase(base.substr(3), name);
}

bool hasPathSyntax(const char* name) { return std::strpbrk(name, "/\\:") != nullptr; }

// "kestram" -> "kestram.so"; "KESTRAM.DLL" -> "KESTRAM.so"; a name with another extension stays.
std::string fileNameFor(std::string name) {
  if (name.size() > 4 && equalNoCase(name.substr(name.size() - 4), ".dll"))
    name.resize(name.size() - 4);
  return name.find('.') == std::string::npos ? name + ".so" : name;
}

std::vector<std::string>& extraDirs() {
  static std::vector<std::string> dirs;
  return dirs;
}

std::vector<std::string> searchDirs() {
  std::vector<std::string> dirs;
  if (const char* lp = std::getenv("LIBPATH")) {
    std::string s(lp);
    size_t start = 0;
    while (start <= s.size()) {
      size_t semi = s.find(';', start);
      std::string d = s.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
      if (!d.empty()) dirs.push_back(d);
      if (semi == std::string::npos) break;
      start = semi + 1;
    }
  }
  std::lock_guard lock(modules().mutex);
  dirs.insert(dirs.end(), extraDirs().begin(), extraDirs().end());
  return dirs;
}

APIRET locate(const char* name, std::string* path) {
  if (hasPathSyntax(name)) {
    NativePath p;
    if (APIRET rc = mapPath(name, &p)) return rc;
    if (access(p.path.c_str(), F_OK) != 0) return ERROR_FILE_NOT_FOUND;
    *path = p.path;
    return NO_ERROR;
  }
  {
    std::lock_guard lock(modules().mutex);
    for (const Module& m : modules().list)
      if (m.dl && m.loads && namesModule(m.path, name)) {
        *path = m.path;
        return NO_ERROR;
      }
  }
  std::string file = fileNameFor(name), found;
  for (const std::string& dir : searchDirs()) {
    NativePath d;
    if (mapPath(dir.c_str(), &d) == NO_ERROR && findNoCase(d.path, file, &found)) {
      *path = d.path + "/" + found;
      return NO_ERROR;
    }
  }
  return ERROR_MOD_NOT_FOUND;
}

uintptr_t baseOfDl(void* dl) {
  struct link_map* lm = nullptr;
  if (dlinfo(dl, RTLD_DI_LINKMAP, &lm) != 0 || !lm) return 0;
  return baseOfAddress(lm->l_ld);
}

void copyFailName(char* buf, ULONG cb, const std::string& name) {
  if (!buf || cb == 0) return;
  size_t n = std::min<size_t>(cb - 1, name.size());
  std::memcpy(buf, name.data(), n);
  buf[n] = 0;
}

// Why dlopen refused; the name to report is the missing dependency when there is one.
APIRET dlFailure(const std::string& path, std::string* failName) {
  const char* err = dlerror();
  std::string msg = err ? err : "unknown error";
  std::fprintf(stderr, "doscalls: DosLoadModule: %s\n", msg.c_str());
  if (msg.find("cannot open shared object file") != std::string::npos) {
    *failName = msg.substr(0, msg.find(':'));
    return ERROR_MOD_NOT_FOUND;
  }
  if (msg.find("undefined symbol") != std::string::npos) return ERROR_PROC_NOT_FOUND;
  return ERROR_BAD_EXE_FORMAT;
}

// "" when st, the file or folder named, is owned by root or us and writable by no one else.
std::string untrusted(const struct stat& st, const std::string& name, bool folder) {
  if (folder && !S_ISDIR(st.st_mode)) return name + " is not a folder";
  if (!folder && !S_ISREG(st.st_mode)) return name + " is not a regular file";
  if (st.st_uid != 0 && st.st_uid != geteuid())
    return name + " belongs to user " + std::to_string(st.st_uid) +
           ", neither root nor the user of this process";
  const bool sticky = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX);
  if ((st.st_mode & S_IWOTH) && !sticky) return name + " can be written by every user";
  if ((st.st_mode & S_IWGRP) && !sticky)
    return name + " can be written by its group (" + std::to_string(st.st_gid) + ")";
  return {};
}

// Each folder from the root down to (not including) the last part of the real path.
std::string untrustedFolders(const std::string& real) {
  for (size_t slash = 0; slash != std::string::npos; slash = real.find('/', slash + 1)) {
    const std::string dir = slash == 0 ? "/" : real.substr(0, slash);
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0) return dir + ": " + std::strerror(errno);
    std::string why = untrusted(st, "the folder " + dir, true);
    if (!why.empty()) return why;
  }
  return {};
}

APIRET load(const char* name, std::string* failName, HMODULE* ph) {
  std::string path, why, real;
  if (APIRET rc = locate(name, &path)) return rc;
  if (!os2x::dos::trustedPath(path.c_str(), false, &why, &real)) {
    std::fprintf(stderr, "doscalls: DosLoadModule: %s is refused: %s\n", path.c_str(), why.c_str());
    *failName = path;
    return ERROR_ACCESS_DENIED;
  }
  // The real path, checked: nobody else can change what it names any more.
  void* dl = dlopen(real.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!dl) return dlFailure(path, failName);
  std::lock_guard lock(modules().mutex);
  if (HMODULE h = modules().byDl(dl)) {
    dlclose(dl);  // one reference of the loader per table entry
    ++modules().list[h - 1].loads;
    *ph = h;
    return NO_ERROR;
  }
  *ph = modules().add({dl, path, baseOfDl(dl), 1});
  return NO_ERROR;
}

APIRET unload(HMODULE h) {
  void* dl = nullptr;
  {
    std::lock_guard lock(modules().mutex);
    Module* m = modules().find(h);
    if (!m) return ERROR_INVALID_HANDLE;
    if (m->loads == 0) return ERROR_INVALID_ACCESS;
    if (--m->loads) return NO_ERROR;
    dl = m->dl;
    *m = Module{};
  }
  dlclose(dl);  // outside the lock: the module's destructors may call back into us
  return NO_ERROR;
}

APIRET procAddr(HMODULE h, ULONG ordinal, const char* name, PFN* ppfn) {
  if (!ppfn) return ERROR_INVALID_PARAMETER;
  *ppfn = nullptr;
  void* dl = nullptr;
  uintptr_t base = 0;
  {
    std::lock_guard lock(modules().mutex);
    Module* m = modules().find(h);
    if (!m) return ERROR_INVALID_HANDLE;
    dl = m->dl;
    base = m->base;
  }
  if (ordinal != 0) return ERROR_INVALID_ORDINAL;
  if (!name || !*name) return ERROR_INVALID_PARAMETER;
  void* sym = dlsym(dl, name);
  // dlsym also searches the module's dependencies; only the module's own exports count.
  if (!sym || baseOfAddress(sym) != base) return ERROR_PROC_NOT_FOUND;
  *ppfn = reinterpret_cast<PFN>(sym);
  return NO_ERROR;
}

struct PhdrSearch {
  const std::string* name;
  std::string path;
};

int matchObject(struct dl_phdr_info* info, size_t, void* data) {
  auto* s = static_cast<PhdrSearch*>(data);
  if (info->dlpi_name && *info->dlpi_name && namesModule(info->dlpi_name, *s->name)) {
    s->path = info->dlpi_name;
    return 1;
  }
  return 0;
}

// A module that the dynamic linker loaded (the host's own libraries) gets a handle too.
APIRET queryHandle(const char* name, HMODULE* ph) {
  std::string want = name;
  NativePath p;
  bool isPath = hasPathSyntax(name) && mapPath(name, &p) == NO_ERROR;
  std::lock_guard lock(modules().mutex);
  for (size_t i = 0; i < modules().list.size(); ++i) {
    const Module& m = modules().list[i];
    if (m.dl && (isPath ? m.path == p.path : namesModule(m.path, want))) {
      *ph = HMODULE(i + 1);
      return NO_ERROR;
    }
  }
  PhdrSearch s{&want, {}};
  if (isPath)
    s.path = p.path;
  else
    dl_iterate_phdr(matchObject, &s);
  void* dl = s.path.empty() ? nullptr : dlopen(s.path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!dl) return ERROR_MOD_NOT_FOUND;
  if (HMODULE h = modules().byDl(dl)) {
    dlclose(dl);
    *ph = h;
    return NO_ERROR;
  }
  *ph = modules().add({dl, s.path, baseOfDl(dl), 0});
  return NO_ERROR;
}

APIRET moduleName(HMODULE h, ULONG cb, char* buf) {
  std::lock_guard lock(modules().mutex);
  Module* m = modules().find(h);
  if (!m) return ERROR_INVALID_HANDLE;
  if (!buf || cb == 0) return ERROR_INVALID_PARAMETER;
  if (m->path.size() + 1 > cb) return ERROR_BUFFER_OVERFLOW;
  std::memcpy(buf, m->path.c_str(), m->path.size() + 1);
  return NO_ERROR;
}

}  // namespace

uintptr_t baseOfAddress(const void* p) {
  Dl_info info;
  return p && dladdr(p, &info) ? reinterpret_cast<uintptr_t>(info.dli_fbase) : 0;
}

bool moduleBase(HMODULE h, uintptr_t* base) {
  if (h == 0) {
    static uintptr_t program = baseOfDl(dlopen(nullptr, RTLD_NOW));
    *base = program;
    return program != 0;
  }
  std::lock_guard lock(modules().mutex);
  Module* m = modules().find(h);
  if (!m) return false;
  *base = m->base;
  return true;
}

}  // namespace doscalls

namespace os2x::dos {

bool trustedPath(const char* path, bool folder, std::string* why, std::string* realPath) {
  char* resolved = path ? realpath(path, nullptr) : nullptr;
  if (!resolved) {
    *why = std::string(path ? path : "(null)") + ": " + std::strerror(path ? errno : EINVAL);
    return false;
  }
  const std::string real = resolved;
  std::free(resolved);
  *why = doscalls::untrustedFolders(real);
  if (!why->empty()) return false;
  // The file itself, on the opened descriptor; no FIFO or device is waited on.
  int fd = open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) {
    *why = real + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  close(fd);
  *why = doscalls::untrusted(st, (folder ? "the folder " : "") + real, folder);
  if (realPath) *realPath = real;
  return why->empty();
}

void addModuleSearchDir(const char* dir) {
  if (!dir || !*dir) return;
  std::lock_guard lock(doscalls::modules().mutex);
  doscalls::extraDirs().emplace_back(dir);
}

}  // namespace os2x::dos

using namespace doscalls;

APIRET APIENTRY DosLoadModule(PSZ pszFailName, ULONG cbFailName, PCSZ pszModName, PHMODULE phmod) {
  APIRET rc = ERROR_INVALID_PARAMETER;
  HMODULE h = 0;
  std::string failName = pszModName ? pszModName : "";
  if (pszModName && *pszModName && phmod) rc = load(pszModName, &failName, &h);
  if (phmod) *phmod = h;
  if (rc != NO_ERROR) copyFailName(pszFailName, cbFailName, failName);
  OS2X_TRACE("dos", "DosLoadModule(\"%s\") = %u, hmod=%u", pszModName ? pszModName : "(null)", rc,
             h);
  return rc;
}

APIRET APIENTRY DosFreeModule(HMODULE hmod) {
  APIRET rc = unload(hmod);
  OS2X_TRACE("dos", "DosFreeModule(%u) = %u", hmod, rc);
  return rc;
}

APIRET APIENTRY DosQueryProcAddr(HMODULE hmod, ULONG ordinal, PCSZ pszName, PFN* ppfn) {
  APIRET rc = procAddr(hmod, ordinal, pszName, ppfn);
  OS2X_TRACE("dos", "DosQueryProcAddr(%u, %u, \"%s\") = %u, %p", hmod, ordinal,
             pszName ? pszName : "(null)", rc, ppfn ? reinterpret_cast<void*>(*ppfn) : nullptr);
  return rc;
}

APIRET APIENTRY DosQueryModuleName(HMODULE hmod, ULONG cbName, PCHAR pch) {
  APIRET rc = moduleName(hmod, cbName, pch);
  OS2X_TRACE("dos", "DosQueryModuleName(%u, cb=%u) = %u%s%s", hmod, cbName, rc, rc ? "" : ", ",
             rc ? "" : pch);
  return rc;
}

APIRET APIENTRY DosQueryModuleHandle(PCSZ pszModname, PHMODULE phmod) {
  APIRET rc = ERROR_INVALID_PARAMETER;
  HMODULE h = 0;
  if (pszModname && *pszModname && phmod) rc = queryHandle(pszModname, &h);
  if (phmod) *phmod = h;
  OS2X_TRACE("dos", "DosQueryModuleHandle(\"%s\") = %u, hmod=%u",
             pszModname ? pszModname : "(null)", rc, h);
  return rc;
}
