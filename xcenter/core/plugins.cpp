// plugins.cpp - plug-in discovery and the module life cycle: query version, initialise, copy
// the classes; uninitialise and free at the end.
#define INCL_DOS
#include "plugins.h"

#include <os2x/dos.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <set>

namespace xc {
namespace {

// The cast to unsigned char is needed because toupper is undefined for negative values, which a
// plain char above 127 can have.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool isDir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> modulesIn(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    // The size test leaves out a file named just ".so", whose plug-in name would be empty.
    if (n.size() > 3 && n.compare(n.size() - 3, 3, ".so") == 0) names.push_back(n);
  }
  ::closedir(d);
  // readdir promises no order. Sorting makes it predictable which of "Foo.so" and "foo.so"
  // discover() meets first and therefore keeps: the capital sorts first.
  std::sort(names.begin(), names.end());
  return names;
}

// On failure *out is left untouched, so the caller's initial value remains.
template <typename F>
bool procAddr(HMODULE hmod, const char* name, F* out) {
  PFN pfn = nullptr;
  if (DosQueryProcAddr(hmod, 0, name, &pfn) != NO_ERROR || !pfn) return false;
  *out = reinterpret_cast<F>(reinterpret_cast<void (*)()>(pfn));  // the generic form first
  return true;
}

void addDir(std::vector<std::string>* dirs, const std::string& dir) {
  if (dir.empty() || !isDir(dir)) return;
  // Resolving links lets a folder reached by two routes be listed once, at its first position.
  // realpath allocates the result here, hence the free, which also accepts null.
  char* real = ::realpath(dir.c_str(), nullptr);
  std::string r = real ? real : dir;
  std::free(real);
  if (std::find(dirs->begin(), dirs->end(), r) == dirs->end()) dirs->push_back(r);
}

std::filesystem::path runningProgram() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe;
}

// The plug-in folder of the installation that this program belongs to, so that an installed
// tree works wherever it was installed.
std::string installedBesideProgram() { return installationFolder(XC_RELATIVE_PLUGIN_DIR); }

void readModuleInfo(Plugin* p) {
  for (const auto& [key, value] : os2x::dos::moduleInfo(p->path.c_str())) {
    if (key == "DESCRIPTION") p->description = value;
    // Only the part before the first space is kept; without a space, find gives npos and substr
    // takes the whole value.
    if (key == "EXPORT") p->exports.push_back(value.substr(0, value.find(' ')));
  }
}

}  // namespace

std::string Version::text() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(revision);
}

// The first differing part decides: 0.9.8 is not newer than 1.0.0, because 0 < 1 settles it before
// the 9 is looked at. Equal versions are not newer.
bool Version::newerThan(const Version& o) const {
  if (major != o.major) return major > o.major;
  if (minor != o.minor) return minor > o.minor;
  return revision > o.revision;
}

// Order is precedence: discover() keeps the first module of a name, so a folder from
// XCENTER_PLUGINS overrides the installation's.
std::vector<std::string> pluginDirs() {
  std::vector<std::string> dirs;
  if (const char* list = std::getenv("XCENTER_PLUGINS")) {
    std::string s = list;
    size_t start = 0;
    // With "a:b" start takes the values 0, 2 and 4, and 4 > 3 ends the loop. Empty pieces, as in
    // "a::b", are dropped by addDir.
    while (start <= s.size()) {
      size_t colon = s.find(':', start);
      if (colon == std::string::npos) colon = s.size();
      addDir(&dirs, s.substr(start, colon - start));
      start = colon + 1;
    }
  }
  addDir(&dirs, installedBesideProgram());
  if (isBuildTreeProgram()) addDir(&dirs, XC_BUILD_PLUGIN_DIR);
  return dirs;
}

std::string installationFolder(const std::string& relative) {
  std::filesystem::path exe = runningProgram();
  if (exe.empty()) return {};
  // The first parent is the program's folder, the second the one above it: /opt/x/bin/xcenter with
  // "lib/xcenter" gives /opt/x/lib/xcenter.
  return (exe.parent_path().parent_path() / relative).string();
}

bool isBuildTreeProgram() {
  std::error_code ec;
  const std::filesystem::path exe = runningProgram();
  // The error_code form does not throw on a file system error; a build program that no longer
  // exists simply gives false.
  return !exe.empty() && std::filesystem::equivalent(exe, XC_BUILD_PROGRAM, ec) && !ec;
}

void PluginSet::discover(const std::vector<std::string>& dirs) {
  std::set<std::string> seen;
  for (const std::string& dir : dirs) {
    std::string why;
    // This comes before addModuleSearchDir, so a refused folder never joins the module search path
    // through this loop.
    if (!os2x::dos::trustedPath(dir.c_str(), true, &why)) {
      refusedDirs_.emplace_back(dir, why);
      continue;
    }
    os2x::dos::addModuleSearchDir(dir.c_str());
    for (const std::string& file : modulesIn(dir)) {
      Plugin p;
      p.path = dir + "/" + file;
      p.name = upper(file.substr(0, file.size() - 3));
      // The name is taken before the module itself is checked, so a refused module still hides
      // later ones of the same name. It stays in plugins_ with its refusal.
      if (!seen.insert(p.name).second) continue;
      if (os2x::dos::trustedPath(p.path.c_str(), false, &why)) {
        readModuleInfo(&p);
      } else {
        refuse(p, "is refused before loading: " + why);
      }
      plugins_.push_back(std::move(p));
    }
  }
}

void PluginSet::loadAll(HAB hab, HMODULE hmodHost) {
  for (Plugin& p : plugins_) {
    if (!p.loaded && p.refusal.empty()) load(p, hab, hmodHost);
  }
}

// Records the reason, frees the module if there is a handle, then reports. The handle is cleared
// so that it cannot be freed twice.
void PluginSet::refuse(Plugin& p, const std::string& why, bool initError) {
  p.refusal = why;
  if (p.hmod) DosFreeModule(p.hmod);
  p.hmod = NULLHANDLE;
  if (report_) report_(p, why, initError);
}

// The order matters: the version is checked before WgtInitModule runs, so a module that needs a
// newer host is never initialised. Each failure after loading goes through refuse(), which frees
// the module.
bool PluginSet::load(Plugin& p, HAB hab, HMODULE hmodHost) {
  char failName[CCHMAXPATH] = {};
  APIRET rc = DosLoadModule(failName, sizeof failName, p.path.c_str(), &p.hmod);
  if (rc != NO_ERROR) {
    // Nothing was loaded, so refuse() must find no handle to free.
    p.hmod = NULLHANDLE;
    refuse(p, "cannot be loaded (error " + std::to_string(rc) +
                  (failName[0] ? std::string(", ") + failName : "") + ")");
    return false;
  }
  PFNWGTQUERYVERSION queryVersion = nullptr;
  // Set first as the default, which stands when the module has no WgtQueryVersion: 0.9.8 is not
  // newer than 1.0.0, so such a module passes.
  p.needs = kVersionWithoutQuery;
  if (procAddr(p.hmod, "WgtQueryVersion", &queryVersion))
    queryVersion(&p.needs.major, &p.needs.minor, &p.needs.revision);
  if (p.needs.newerThan(kHostVersion)) {
    refuse(p, "needs XCenter " + p.needs.text() + ", this is XCenter " + kHostVersion.text());
    return false;
  }
  PFNWGTINITMODULE init = nullptr;
  if (!procAddr(p.hmod, "WgtInitModule", &init) ||
      !procAddr(p.hmod, "WgtUnInitModule", &p.uninit)) {
    refuse(p, "is not a widget plug-in (no WgtInitModule or WgtUnInitModule)");
    return false;
  }
  char error[500] = {};
  PCXCENTERWIDGETCLASS classes = nullptr;
  ULONG count = init(hab, p.hmod, hmodHost, &classes, error);
  // The module fills this buffer, so the last byte is forced to zero before the text is read as a
  // string.
  error[sizeof error - 1] = '\0';
  // WgtUnInitModule is not called after a failed init; loaded stays false, so unloadAll() passes
  // the module by.
  if (count == 0 || !classes) {
    refuse(p, error[0] ? error : "WgtInitModule failed without saying why", true);
    return false;
  }
  for (ULONG i = 0; i < count; ++i) {
    const XCENTERWIDGETCLASS& c = classes[i];
    if (!c.pcszPMClass || !c.pcszWidgetClass) continue;
    // The strings are copied because the class table belongs to the module, and its memory may go
    // with DosFreeModule. A null title becomes "".
    p.classes.push_back({c.pcszPMClass, c.pcszWidgetClass, c.pcszClassTitle ? c.pcszClassTitle : "",
                         c.ulExtra, c.ulClassFlags});
  }
  p.loaded = true;
  return true;
}

// Clearing loaded first makes a second call, such as the destructor's, do nothing. WgtUnInitModule
// must run before DosFreeModule, since its code lies in the module.
void PluginSet::unloadAll() {
  for (Plugin& p : plugins_) {
    if (!p.loaded) continue;
    p.loaded = false;
    if (p.uninit) p.uninit();
    DosFreeModule(p.hmod);
    p.hmod = NULLHANDLE;
    p.classes.clear();
  }
}

// The match is exact, including case, and the first loaded plug-in in discovery order wins. The
// pointer refers into that plug-in's classes, so it must not be used after unloadAll().
const WidgetClass* PluginSet::findClass(const std::string& widgetClass) const {
  for (const Plugin& p : plugins_) {
    if (!p.loaded) continue;
    for (const WidgetClass& c : p.classes) {
      if (c.widgetClass == widgetClass) return &c;
    }
  }
  return nullptr;
}

// The first DESCRIPTION entry is returned, whereas readModuleInfo keeps the last.
std::string moduleDescription(const std::string& path) {
  for (const auto& [key, value] : os2x::dos::moduleInfo(path.c_str()))
    if (key == "DESCRIPTION") return value;
  return {};
}

}  // namespace xc
