// ui.cpp - the entry points of the host's own windows, and the drawing helpers they share.
#include "os2x/pm.h"
#include "ui_internal.h"

namespace xc::ui {

State& state() {
  // Built on the first call, so every caller shares one instance whatever the start-up order.
  static State s;
  return s;
}

bool registerClasses(HAB hab) {
  // Stops at the first failure; classes registered before it stay registered.
  return registerPaletteClasses(hab) && registerMenuClass(hab) && registerTooltipClass(hab);
}

void closeAll() {
  closeMenus();
  closePalette();
  closeTooltip();
}

HWND topLevelOf(HWND hwnd) {
  while (hwnd) {
    HWND parent = WinQueryWindow(hwnd, QW_PARENT);
    if (!parent || parent == HWND_DESKTOP) return hwnd;
    hwnd = parent;
  }
  return NULLHANDLE;
}

bool popupOpen() {
  const State& s = state();
  return s.palette || s.menu || s.submenu;
}

bool isUiWindow(HWND hwnd) {
  const State& s = state();
  // Child windows count through their top-level window. The null test matters because closed
  // windows hold NULLHANDLE, which a null top would match.
  HWND top = topLevelOf(hwnd);
  return top && (top == s.palette || top == s.drag || top == s.menu || top == s.submenu);
}

HPS beginRgbPaint(HWND hwnd, RECTL* rclPaint) {
  HPS hps = WinBeginPaint(hwnd, NULLHANDLE, rclPaint);
  // Without this the PS would read the helpers' colours as indices, not RGB values.
  if (hps) GpiCreateLogColorTable(hps, 0, LCOLF_RGB, 0, 0, nullptr);
  return hps;
}

void fillRect(HPS hps, LONG xLeft, LONG yBottom, LONG xRight, LONG yTop, LONG rgb) {
  RECTL r = {xLeft, yBottom, xRight, yTop};
  WinFillRect(hps, &r, rgb);
}

void frameRect(HPS hps, const RECTL& r, LONG rgb) {
  // Fills exclude the right and top edges, so for yTop = 8 the top row is 7 to 8.
  fillRect(hps, r.xLeft, r.yBottom, r.xRight, r.yBottom + 1, rgb);
  fillRect(hps, r.xLeft, r.yTop - 1, r.xRight, r.yTop, rgb);
  fillRect(hps, r.xLeft, r.yBottom, r.xLeft + 1, r.yTop, rgb);
  fillRect(hps, r.xRight - 1, r.yBottom, r.xRight, r.yTop, rgb);
}

LONG sysRgb(LONG sysclr) { return WinQuerySysColor(HWND_DESKTOP, sysclr, 0); }

POINTL fitOnDesktop(LONG x, LONG y, LONG cx, LONG cy) {
  SIZEL desk = os2x::pm::desktopSize();
  POINTL p = {x, y};
  // The far edges go first, so an oversized window ends at 0. With desk.cx 1024, x 1000 and cx 100
  // give 924.
  if (p.x + cx > desk.cx) p.x = desk.cx - cx;
  if (p.y + cy > desk.cy) p.y = desk.cy - cy;
  if (p.x < 0) p.x = 0;
  if (p.y < 0) p.y = 0;
  return p;
}

}  // namespace xc::ui
