// ui_glue.cpp - the host's calls into the bar's menu, palette and tooltip (xcenter/ui), the one
// place where the host core meets the user-interface part of the build.
#include "host.h"
#include "ui.h"

namespace xc {

namespace builtins {

void registerUi(HAB hab) { ui::registerClasses(hab); }

void contextMenu(HostServices& host, HWND hwndOver, POINTL ptlDesktop) {
  ui::openContextMenu(host, hwndOver, ptlDesktop);
}

void widgetPointer(HostServices& host, HWND hwnd, ULONG msg) { ui::pointerEvent(host, hwnd, msg); }

void closeUi() { ui::closeAll(); }
bool popupOpen() { return ui::popupOpen(); }

}  // namespace builtins

}  // namespace xc
