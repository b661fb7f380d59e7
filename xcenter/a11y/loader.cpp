// loader.cpp - loads xca11y.so when an assistive client wants the bar, through the same trust
// check as every module of ours.
#include <dlfcn.h>
#include <os2x/dos.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "a11y.h"
#include "host.h"
#include "plugins.h"
#include "report.h"

namespace xc::a11y {
namespace {

#ifndef XC_NO_A11Y_MODULE
std::string modulePath() {
  if (isBuildTreeProgram()) return std::string(XC_BUILD_A11Y_DIR) + "/" + XC_A11Y_MODULE;
  return installationFolder(XC_RELATIVE_A11Y_DIR) + "/" + XC_A11Y_MODULE;
}
#endif

// Set just before the module starts and cleared after it has stopped. keyboardFocus() is handed
// over as a plain function pointer with no context argument, so this is its one way to the host.
Host* gHost = nullptr;
HWND keyboardFocus() { return gHost ? gHost->keyboardFocus() : NULLHANDLE; }

void say(const std::string& line) { reportProblem(line); }

}  // namespace

Session::Session(HostServices& host) {
  std::string why;
  if (!wanted(&why)) return;
#ifdef XC_NO_A11Y_MODULE
  (void)host;
  say("this build has no accessibility module (MV_A11Y)");
#else
  const std::string path = modulePath();
  std::string real;
  // Asked before the trust check so that an absent file is reported in errno's words and not as a
  // refusal.
  if (access(path.c_str(), F_OK) != 0) {
    say("the accessibility module " + path + " cannot be loaded: " + std::strerror(errno));
    return;
  }
  if (!os2x::dos::trustedPath(path.c_str(), false, &why, &real)) {
    say("the accessibility module " + path + " is refused: " + why);
    return;
  }
  // Opens the path the check handed back, not the one asked for. RTLD_LOCAL keeps the module's
  // symbols out of the lookup of libraries loaded later.
  void* dl = dlopen(real.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!dl) {
    const char* e = dlerror();
    say("the accessibility module " + path + " cannot be loaded: " + (e ? e : "unknown error"));
    return;
  }
  using Start = void* (*)(HostServices*, const UiViews*, std::string*);
  auto start = reinterpret_cast<Start>(dlsym(dl, "XcA11yStart"));
  stop_ = reinterpret_cast<void (*)(void*)>(dlsym(dl, "XcA11yStop"));
  if (!start || !stop_) {
    say("the accessibility module " + path + " lacks its entry points");
    return;
  }
  std::string error;
  // Set before start() because the module may ask for the focus while it starts. If the host is
  // not a Host the cast gives null, and keyboardFocus() then answers NULLHANDLE.
  gHost = dynamic_cast<Host*>(&host);
  static const UiViews views = {ui::openMenus, ui::paletteView, ui::tooltipView, keyboardFocus};
  handle_ = start(&host, &views, &error);
  if (!handle_) say("the bar is not on the accessibility bus: " + error);
#endif
}

Session::~Session() {
  if (handle_) stop_(handle_);
#ifndef XC_NO_A11Y_MODULE
  gHost = nullptr;
#endif
}

}  // namespace xc::a11y
