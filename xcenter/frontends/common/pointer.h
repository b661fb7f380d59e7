// pointer.h - the pointer position as the front ends hand it to PM.
#ifndef XC_FRONTENDS_POINTER_H
#define XC_FRONTENDS_POINTER_H

#define INCL_WIN
#include <os2.h>

#include "os2x/pm.h"

namespace xc::frontends {

// A button report that repeats the position where the pointer already is must not become a
// motion (a widget acts on each one, and the release of a drag would repeat its last step). PM
// compares with the position last reported: WinQueryPointerPos answers the position of the
// message handled last, which input still queued may not have reached.
inline void movePointer(POINTL p) { os2x::pm::inputPointer(p.x, p.y); }

}  // namespace xc::frontends

#endif
