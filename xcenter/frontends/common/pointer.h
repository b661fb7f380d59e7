// pointer.h - the pointer position as the front ends hand it to PM.
#ifndef XC_FRONTENDS_POINTER_H
#define XC_FRONTENDS_POINTER_H

#define INCL_WIN
#include <os2.h>

#include "os2x/pm.h"

namespace xc::frontends {

// PM turns every reported position into a WM_MOUSEMOVE; a button report that repeats the
// position where the pointer already is must not become one (a widget acts on each motion, and
// the release of a drag would repeat its last step).
inline void movePointer(POINTL p) {
  POINTL now{};
  WinQueryPointerPos(HWND_DESKTOP, &now);
  if (p.x != now.x || p.y != now.y) os2x::pm::inputPointer(p.x, p.y);
}

}  // namespace xc::frontends

#endif
