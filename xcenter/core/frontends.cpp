// frontends.cpp - the front ends of this build: the one table of front ends, and the only place
// that knows which ones were built.
#include "frontends.h"
#include "host.h"
#include "plugins.h"

#include <dlfcn.h>
#include <os2x/dos.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace xc {
namespace {

bool always(std::string*) { return true; }

// The reasons that say only that a front end's session is not there (an X11 desktop has no
// WAYLAND_DISPLAY): passing over it is what the user expects, and is not said.
constexpr const char* kNoWayland = "WAYLAND_DISPLAY is not set";
constexpr const char* kNoDisplay = "neither DISPLAY nor WAYLAND_DISPLAY is set";
constexpr const char* kNoTerminal = "standard input and output are not both a terminal";

bool absent(const std::string& why) {
  return why == kNoWayland || why == kNoDisplay || why == kNoTerminal;
}

bool terminalAnswers(std::string* why) {
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) return true;
  if (why) *why = kNoTerminal;
  return false;
}

std::unique_ptr<Frontend> openTerminal(std::string*) { return makeTerminalFrontend(); }
std::unique_ptr<Frontend> openHeadless(std::string*) { return makeHeadlessFrontend(); }

#if defined(XC_WINDOW_MODULE) || defined(XC_WAYLAND_MODULE)
// The folder of the front-end modules that belong to this program: the build's library folder
// for the build's own program, else the private library folder of the installation the program
// is in.
std::string moduleDir() {
  if (isBuildTreeProgram()) return XC_BUILD_MODULE_DIR;
  return installationFolder(XC_RELATIVE_MODULE_DIR);
}

// A front end's module (window, wayland), loaded on the first need and kept while it is in use.
// Loaded as the program's own libraries are, so that the window starts as fast as when they
// were linked in: bound lazily (DosLoadModule would bind every symbol of xcb's or libwayland's first) and
// into the global scope (a local one makes every lazy lookup longer). It adds only its two
// entry points there. DosLoadModule's trust check comes first all the same.
class FrontendModule {
 public:
  FrontendModule(const char* what, const char* file, const char* make, const char* answers)
      : what_(what), file_(file), makeName_(make), answersName_(answers) {}
  bool load(std::string* error) {
    if (dl_) return true;
    const std::string path = moduleDir() + "/" + file_;
    const std::string said = "the " + std::string(what_) + " front end " + path;
    std::string why, real;
    if (access(path.c_str(), F_OK) != 0) {
      *error = said + " cannot be loaded: " + std::strerror(errno);
      return false;
    }
    if (!os2x::dos::trustedPath(path.c_str(), false, &why, &real)) {
      *error = said + " is refused: " + why;
      return false;
    }
    dl_ = dlopen(real.c_str(), RTLD_LAZY | RTLD_GLOBAL);  // the real path, checked
    if (!dl_) {
      const char* e = dlerror();
      *error = said + " cannot be loaded: " + (e ? e : "unknown error");
      return false;
    }
    if (entry(makeName_, &make_) && entry(answersName_, &answers_)) return true;
    *error = said + " lacks its entry points";
    unload();
    return false;
  }
  // Before its display was opened: nothing of the module is in use yet.
  void unload() {
    if (dl_) dlclose(dl_);
    dl_ = nullptr;
  }
  bool answers(std::string* why) { return answers_(why); }
  // Once a front end exists the module stays until the process ends: its libraries keep
  // handlers and threads that would outlive it.
  std::unique_ptr<Frontend> make() { return std::unique_ptr<Frontend>(make_()); }

 private:
  template <typename F>
  bool entry(const char* name, F* out) {
    void* p = dlsym(dl_, name);
    if (!p) return false;
    *out = reinterpret_cast<F>(p);
    return true;
  }
  const char *what_, *file_, *makeName_, *answersName_;
  void* dl_ = nullptr;
  Frontend* (*make_)() = nullptr;
  bool (*answers_)(std::string*) = nullptr;
};

#endif

#ifdef XC_WINDOW_MODULE
FrontendModule& windowModule() {
  static FrontendModule m("window", XC_WINDOW_MODULE, "XcWindowFrontend", "XcWindowDisplayAnswers");
  return m;
}

// Without a display named there is nothing to ask, and the module is not loaded at all; when
// the display does not answer it is unloaded again before anything else runs.
bool windowAvailable(std::string* why) {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (!(display && *display) && !(wayland && *wayland)) {
    *why = kNoDisplay;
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

#ifdef XC_WAYLAND_MODULE
FrontendModule& waylandModule() {
  static FrontendModule m("wayland", XC_WAYLAND_MODULE, "XcWaylandFrontend",
                          "XcWaylandPanelAnswers");
  return m;
}

// Only a Wayland session loads the module; a compositor without the layer shell unloads it
// again, and the choice goes on to the window front end.
bool waylandAvailable(std::string* why) {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (!(wayland && *wayland)) {
    *why = kNoWayland;
    return false;
  }
  if (!waylandModule().load(why)) return false;
  if (waylandModule().answers(why)) return true;
  waylandModule().unload();
  return false;
}

std::unique_ptr<Frontend> openWayland(std::string* error) {
  if (!waylandModule().load(error)) return nullptr;
  return waylandModule().make();
}
#endif

}  // namespace

const std::vector<FrontendEntry>& frontendTable() {
  static const std::vector<FrontendEntry> table = {
#ifdef XC_WAYLAND_MODULE
      {"wayland", waylandAvailable, openWayland,
       "the Wayland panel when the compositor has the layer shell"},
#endif
#ifdef XC_WINDOW_MODULE
      {"window", windowAvailable, openWindow, "the window when the display answers"},
#endif
      {"terminal", terminalAnswers, openTerminal, "the terminal in a terminal"},
      {"headless", always, openHeadless, "headless"},
  };
  return table;
}

std::vector<std::string> frontendNames() {
  std::vector<std::string> names;
  for (const FrontendEntry& e : frontendTable()) names.push_back(e.name);
  return names;
}

std::string automaticFrontend(std::string* passedOver) {
  std::string passed;
  bool surprising = false;  // passed over for a fault, not only for a session that is not there
  for (const FrontendEntry& e : frontendTable()) {
    std::string why;
    if (e.available(&why)) {
      const std::string name = e.name;
      if (passedOver && !passed.empty() && (surprising || name == "headless"))
        *passedOver =
            passed + ": running " + (name == "headless" ? name : "in the " + name) + "; see --help";
      return name;
    }
    passed += (passed.empty() ? "no " : " and no ") + std::string(e.name) +
              (why.empty() ? "" : " (" + why + ")");
    surprising = surprising || !absent(why);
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

}  // namespace xc
