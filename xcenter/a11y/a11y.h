// a11y.h - the bar on the accessibility bus, from the host's side: whether an assistive client
// wants it, and the module (xca11y.so) that puts it there, loaded only then.
#ifndef XCENTER_A11Y_H
#define XCENTER_A11Y_H

#include <string>

#include "frontend.h"
#include "ui.h"

namespace xc::a11y {

// XCENTER_A11Y=1 asks for the module, 0 refuses it; otherwise the session bus is asked whether
// an assistive client is there (org.a11y.Status IsEnabled or ScreenReaderEnabled on org.a11y.Bus)
// over its socket, with no D-Bus library and without starting the bus's service. *why says why
// not (for --trace and the tests).
bool wanted(std::string* why);

// The session bus's answer alone: true when org.a11y.Bus reports one of the two properties true.
// budgetMs bounds the whole exchange.
bool busSaysEnabled(const std::string& address, int budgetMs, std::string* why);

// What the module is given of the host's own windows (xc_ui is the program's, not the module's).
struct UiViews {
  std::vector<ui::MenuView> (*menus)();
  ui::PaletteView (*palette)();
  ui::TooltipView (*tooltip)();
  HWND (*keyboardFocus)();  // the widget the keyboard acts on, NULLHANDLE while none
};

// The module for the life of the object, when wanted() (loaded, started, stopped, kept mapped:
// the bridge's libraries keep handlers that would outlive it).
class Session {
 public:
  explicit Session(HostServices& host);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  bool active() const { return handle_ != nullptr; }

 private:
  void* handle_ = nullptr;
  void (*stop_)(void*) = nullptr;
};

}  // namespace xc::a11y

#endif
