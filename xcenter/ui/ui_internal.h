// ui_internal.h - what the palette and the menu share inside xc_ui.
#ifndef XC_UI_INTERNAL_H
#define XC_UI_INTERNAL_H

#define INCL_WIN
#define INCL_GPI
#include <os2.h>

#include <string>
#include <vector>

#include "ui.h"
#include "palette_layout.h"

namespace xc::ui {

inline constexpr char kPaletteClass[] = "XCenterColourPalette";
inline constexpr char kDragClass[] = "XCenterColourDrag";
inline constexpr char kMenuClass[] = "XCenterContextMenu";
inline constexpr char kTooltipClass[] = "XCenterTooltip";

// The host's windows of this library; one of each at a time.
struct State {
  HostServices* host = nullptr;
  HWND palette = NULLHANDLE;
  HWND drag = NULLHANDLE;  // the colour following the pointer
  HWND menu = NULLHANDLE;
  HWND submenu = NULLHANDLE;
  HWND tooltip = NULLHANDLE;
  int submenuItem = -1;          // the menu's item that opened it
  HWND menuTarget = NULLHANDLE;  // the window the menu was opened over
  POINTL lastMenuAt = {0, 0};
  HWND lastMenuOver = NULLHANDLE;  // kept when the menu closes: the palette's widget
  PaletteLayout paletteLayout;     // the open palette's
};
State& state();

// The top-level window that holds hwnd (hwnd itself when it is one).
HWND topLevelOf(HWND hwnd);
bool isUiWindow(HWND hwnd);

// Drawing helpers on a PS in RGB mode.
HPS beginRgbPaint(HWND hwnd, RECTL* rclPaint);
void fillRect(HPS hps, LONG xLeft, LONG yBottom, LONG xRight, LONG yTop, LONG rgb);
void frameRect(HPS hps, const RECTL& r, LONG rgb);  // a 1-pixel frame inside r
LONG sysRgb(LONG sysclr);
// Places a cx x cy window near (x, y) so that it lies wholly on the desktop.
POINTL fitOnDesktop(LONG x, LONG y, LONG cx, LONG cy);

bool registerPaletteClasses(HAB hab);
bool registerMenuClass(HAB hab);
bool registerTooltipClass(HAB hab);
void closeTooltip();
void closeMenus();
void closePalette();

}  // namespace xc::ui

#endif
