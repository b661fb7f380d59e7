// builtins.cpp - the front ends and user-interface parts of this build: the one table of front
// ends, and the only place that knows which ones were built.
#define INCL_DOS
#include "frontend.h"
#include "host.h"
#include "plugins.h"

#include <unistd.h>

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

std::unique_ptr<Frontend> openWindow(std::string* error) {
  const std::string path = moduleDir() + "/" XC_WINDOW_MODULE;
  char failName[CCHMAXPATH] = {};
  HMODULE hmod = NULLHANDLE;
  APIRET rc = DosLoadModule(failName, sizeof failName, path.c_str(), &hmod);
  if (rc != NO_ERROR) {
    *error = "the window front end " + path + " cannot be loaded (error " + std::to_string(rc) +
             (*failName ? ", " + std::string(failName) : std::string()) + ")";
    return nullptr;
  }
  PFN pfn = nullptr;
  if (DosQueryProcAddr(hmod, 0, "XcWindowFrontend", &pfn) != NO_ERROR || !pfn) {
    *error = "the window front end " + path + " has no entry point XcWindowFrontend";
    DosFreeModule(hmod);
    return nullptr;
  }
  // The module stays loaded until the process ends: its libraries keep handlers and threads.
  auto make = reinterpret_cast<Frontend* (*)()>(reinterpret_cast<void (*)()>(pfn));
  return std::unique_ptr<Frontend>(make());
}
#endif

}  // namespace

const std::vector<FrontendEntry>& frontendTable() {
  static const std::vector<FrontendEntry> table = {
#ifdef XC_WINDOW_MODULE
      {"window", windowDisplayAnswers, openWindow},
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
