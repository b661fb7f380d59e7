// builtins.cpp - the front ends and user-interface parts that this build has. The only place
// that knows which ones were built.
#include "frontend.h"
#include "host.h"

#include <unistd.h>

#if XC_HAVE_WINDOW
#  include "window_frontend.h"
#endif

#include <cstdlib>

namespace xc {

std::vector<std::string> frontendNames() {
  std::vector<std::string> names;
#if XC_HAVE_WINDOW
  names.push_back("window");
#endif
#if XC_HAVE_TERMINAL
  names.push_back("terminal");
#endif
  names.push_back("headless");
  return names;
}

std::string automaticFrontend() {
#if XC_HAVE_WINDOW
  if (windowDisplayAnswers(nullptr)) return "window";
#endif
#if XC_HAVE_TERMINAL
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) return "terminal";
#endif
  return "headless";
}

std::unique_ptr<Frontend> makeFrontend(const std::string& name) {
#if XC_HAVE_WINDOW
  if (name == "window") return makeWindowFrontend();
#endif
#if XC_HAVE_TERMINAL
  if (name == "terminal") return makeTerminalFrontend();
#endif
  if (name == "headless") return makeHeadlessFrontend();
  return nullptr;
}

namespace builtins {

void registerUi(HAB hab) {
#if XC_HAVE_UI
  ui::registerClasses(hab);
#else
  (void)hab;
#endif
}

void contextMenu(HostServices& host, HWND hwndOver, POINTL ptlDesktop) {
#if XC_HAVE_UI
  ui::openContextMenu(host, hwndOver, ptlDesktop);
#else
  (void)host, (void)hwndOver, (void)ptlDesktop;
#endif
}

void closeUi() {
#if XC_HAVE_UI
  ui::closeAll();
#endif
}

}  // namespace builtins
}  // namespace xc
