// modules.cpp - the backend modules, loaded through DOSCALLS from libmdm's own folder (never from
// the library path or the working folder), which checks who can write them before loading.
//
// A module once loaded stays for the life of the process: libpulse is marked NODELETE (the loader
// would keep it mapped anyway), and ALSA's mixer is opened by a thread that may still be inside
// libasound when a start gave up on it.
#define INCL_DOS
#define INCL_DOSERRORS
#include <dlfcn.h>

#include <cstdlib>
#include <map>
#include <mutex>

#include "backend.h"
#include "os2x/trace.h"

namespace os2x::mdm {
namespace {

std::mutex g_modMutex;
std::string g_folder;  // a test's folder, or "" for libmdm's own
std::map<std::string, HMODULE> g_loaded;

const ModuleHost& host() {
  static const ModuleHost h = {report, notices::observed, notices::everyone, notices::lastLevel,
                               notices::output};
  return h;
}

// The module's entry, loading it on first need; null with the reason in *why.
ModuleEntry entryOf(const BackendEntry& e, std::string* why) {
  const std::string folder = moduleFolder();
  if (folder.empty()) {
    *why = std::string("cannot tell libmdm's own folder, where ") + e.module + " would be";
    return nullptr;
  }
  const std::string path = folder + "/" + e.module;
  std::lock_guard<std::mutex> l(g_modMutex);
  HMODULE& hmod = g_loaded[path];
  if (!hmod) {
    char failName[CCHMAXPATH] = {};
    APIRET rc = DosLoadModule(failName, sizeof failName, path.c_str(), &hmod);
    if (rc != NO_ERROR) {
      hmod = NULLHANDLE;
      std::string missing =
          *failName && path != failName ? ", missing " + std::string(failName) : "";
      *why = "cannot load its module " + path + " (error " + std::to_string(rc) + missing + ")";
      return nullptr;
    }
  }
  PFN pfn = nullptr;
  if (DosQueryProcAddr(hmod, 0, e.entry, &pfn) != NO_ERROR || !pfn) {
    *why = "its module " + path + " lacks the entry " + e.entry;
    return nullptr;
  }
  return reinterpret_cast<ModuleEntry>(reinterpret_cast<void (*)()>(pfn));
}

}  // namespace

std::string moduleFolder() {
  {
    std::lock_guard<std::mutex> l(g_modMutex);
    if (!g_folder.empty()) return g_folder;
  }
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&moduleFolder), &info) || !info.dli_fname) return "";
  // The real path: the loader may have found libmdm as bin/../lib/xcenter/libmdm.so.
  char* real = realpath(info.dli_fname, nullptr);
  std::string file = real ? real : "";
  std::free(real);
  size_t slash = file.find_last_of('/');
  return slash == std::string::npos ? "" : slash == 0 ? "/" : file.substr(0, slash);
}

void setModuleFolder(const std::string& folder) {
  std::lock_guard<std::mutex> l(g_modMutex);
  g_folder = folder;
}

std::unique_ptr<Backend> makeBackend(const BackendEntry& e, std::string* why) {
  if (e.make) return e.make();
  ModuleEntry entry = entryOf(e, why);
  if (!entry) return nullptr;
  std::unique_ptr<Backend> b(entry(&host()));
  if (!b) *why = std::string("its module's ") + e.entry + " made no backend";
  return b;
}

}  // namespace os2x::mdm
