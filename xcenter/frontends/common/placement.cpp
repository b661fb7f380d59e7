/*
 * Works out the bar's rectangle for a new desktop size and moves the window there. desktopChanged
 * reads the old size from PM before replacing it, because barPlace needs both to tell a full-width
 * bar from a compact one.
 */
#include "placement.h"

#include <algorithm>

#include "os2x/pm.h"

namespace xc::frontends {

RECTL barPlace(const SWP& bar, SIZEL was, SIZEL now, const FrontendOptions& options) {
  const bool whole = bar.cx == was.cx;
  const LONG cx = whole ? now.cx : bar.cx;
  const LONG y = options.barAtTop ? now.cy - bar.cy : 0;
  const LONG x = whole || options.align == 0 ? 0
                 : options.align == 1        ? (now.cx - cx) / 2
                                             : now.cx - cx;
  // A compact bar 65 long on a desktop 40 wide gives 40 - 65 = -25, raised to 0.
  const LONG left = std::max(LONG(0), x);
  return {left, y, left + cx, y + bar.cy};
}

void desktopChanged(HWND bar, SIZEL now, const FrontendOptions& options) {
  const SIZEL was = os2x::pm::desktopSize();
  os2x::pm::setDesktopSize(now.cx, now.cy);
  SWP swp = {};
  if (!bar || !WinQueryWindowPos(bar, &swp)) return;
  const RECTL r = barPlace(swp, was, now, options);
  WinSetWindowPos(bar, NULLHANDLE, r.xLeft, r.yBottom, r.xRight - r.xLeft, r.yTop - r.yBottom,
                  SWP_MOVE | SWP_SIZE);
}

}  // namespace xc::frontends
