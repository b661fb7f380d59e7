// hostmodule.h - the host module (libxchost): the five host functions and the default widget
// procedure that plug-ins reach through the module handle that WgtInitModule receives, and the
// hooks through which the bar learns what happens at that procedure.
#ifndef XCENTER_HOST_HOSTMODULE_H
#define XCENTER_HOST_HOSTMODULE_H

#include "xcenter.h"

#include <functional>
#include <string>

namespace xc::host {

// What ctrDefWidgetProc hands on to the bar. Empty hooks do nothing.
struct WidgetHooks {
  // WM_DESTROY of a widget window reached the default procedure: the bar frees its record
  // and lays itself out again.
  std::function<void(HWND hwndWidget)> destroyed;
  // WM_CONTEXTMENU reached the default procedure; ptlDesktop is the pointer position.
  std::function<void(HWND hwndWidget, POINTL ptlDesktop)> contextMenu;
  // A pointer motion or leave, a button press or a paint of a widget reached the default procedure
  // (the widget's tooltip rests on them).
  std::function<void(HWND hwndWidget, ULONG msg)> pointer;
};
void setWidgetHooks(WidgetHooks hooks);

// The file of this module as the dynamic loader has it (for DosLoadModule by path).
std::string modulePath();

}  // namespace xc::host

#endif
