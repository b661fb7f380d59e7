// builtins.cpp - the front ends and user-interface parts of this build: the one table of front
// ends, and the only place that knows which ones were built.
#define INCL_DOS
#include "frontend.h"
#include "host.h"
#include "plugins.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace xc {
namespace {

bool always(std::string*) { return true; }

bool terminalAnswers(std::string* why) {
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) return true;
  if (why) *why = "standard input and output are not both a terminal";
  return false;
}

std::unique_ptr<Frontend> openTerminal(std::string*) { return makeTerminalFrontend(); }
std::unique_ptr<Frontend> openHeadless(std::string*) { return makeHeadlessFrontend(); }

#ifdef XC_WINDOW_MODULE
// The folder of the front-end modules that belong to this program: the build's library folder
// for the build's own program, else the private library folder of the installation the program
// is in. Found from the program's own file, never from the environment or the working folder.
std::string moduleDir() {
  if (isBuildTreeProgram()) return XC_BUILD_MODULE_DIR;
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : (exe.parent_path().parent_path() / XC_RELATIVE_MODULE_DIR).string();
}

// The window front end's module, loaded on the first need and kept while it is in use.
class WindowModule {
 public:
  bool load(std::string* error) {
    if (hmod_) return true;
    const std::string path = moduleDir() + "/" XC_WINDOW_MODULE;
    char failName[CCHMAXPATH] = {};
    APIRET rc = DosLoadModule(failName, sizeof failName, path.c_str(), &hmod_);
    if (rc != NO_ERROR) {
      // failName names a missing library the module needs, when that was the trouble.
      const std::string missing = *failName && path != failName ? ", " + std::string(failName) : "";
      *error = "the window front end " + path + " cannot be loaded (error " + std::to_string(rc) +
               missing + ")";
      hmod_ = NULLHANDLE;
      return false;
    }
    if (entry("XcWindowFrontend", &make_) && entry("XcWindowDisplayAnswers", &answers_))
      return true;
    *error = "the window front end " + path + " lacks its entry points";
    unload();
    return false;
  }
  // Before SDL was started: nothing of the module is in use yet.
  void unload() {
    if (hmod_) DosFreeModule(hmod_);
    hmod_ = NULLHANDLE;
  }
  bool answers(std::string* why) { return answers_(why); }
  // Once a front end exists the module stays until the process ends: SDL and X11 keep
  // handlers and threads that would outlive it.
  std::unique_ptr<Frontend> make() { return std::unique_ptr<Frontend>(make_()); }

 private:
  template <typename F>
  bool entry(const char* name, F* out) {
    PFN pfn = nullptr;
    if (DosQueryProcAddr(hmod_, 0, name, &pfn) != NO_ERROR || !pfn) return false;
    *out = reinterpret_cast<F>(reinterpret_cast<void (*)()>(pfn));
    return true;
  }
  HMODULE hmod_ = NULLHANDLE;
  Frontend* (*make_)() = nullptr;
  bool (*answers_)(std::string*) = nullptr;
};

WindowModule& windowModule() {
  static WindowModule m;
  return m;
}

// Without a display named there is nothing to ask, and the module is not loaded at all; when
// the display does not answer it is unloaded again before anything else runs.
bool windowAvailable(std::string* why) {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (!(display && *display) && !(wayland && *wayland)) {
    *why = "neither DISPLAY nor WAYLAND_DISPLAY is set";
    return false;
  }
  if (!windowModule().load(why)) return false;
  if (windowModule().answers(why)) return true;
  windowModule().unload();
  return false;
}

std::unique_ptr<Frontend> openWindow(std::string* error) {
  if (!windowModule().load(error)) return nullptr;
  return windowModule().make();
}
#endif

}  // namespace

const std::vector<FrontendEntry>& frontendTable() {
  static const std::vector<FrontendEntry> table = {
#ifdef XC_WINDOW_MODULE
      {"window", windowAvailable, openWindow},
#endif
      {"terminal", terminalAnswers, openTerminal},
      {"headless", always, openHeadless},
  };
  return table;
}

std::vector<std::string> frontendNames() {
  std::vector<std::string> names;
  for (const FrontendEntry& e : frontendTable()) names.push_back(e.name);
  return names;
}

std::string automaticFrontend() {
  for (const FrontendEntry& e : frontendTable()) {
    std::string why;
    if (e.available(&why)) return e.name;
  }
  return "headless";
}

std::unique_ptr<Frontend> makeFrontend(const std::string& name, std::string* error) {
  for (const FrontendEntry& e : frontendTable())
    if (name == e.name) return e.open(error);
  std::string names;
  for (const std::string& n : frontendNames()) names += (names.empty() ? "" : ", ") + n;
  *error = "no front end \"" + name + "\" in this build (" + names + ")";
  return nullptr;
}

namespace builtins {

void registerUi(HAB hab) { ui::registerClasses(hab); }

void contextMenu(HostServices& host, HWND hwndOver, POINTL ptlDesktop) {
  ui::openContextMenu(host, hwndOver, ptlDesktop);
}

void closeUi() { ui::closeAll(); }

}  // namespace builtins
}  // namespace xc
