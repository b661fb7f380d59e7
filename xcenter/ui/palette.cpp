// palette.cpp - the colour palette: a grid of colours to drag onto any window. Dropped plainly a
// colour becomes the window's background (PP_BACKGROUNDCOLOR), with Ctrl held its foreground
// (PP_FOREGROUNDCOLOR), set on the window under the pointer at the drop.
#include <algorithm>

#include "os2x/pm.h"
#include "palette_layout.h"
#include "ui_internal.h"

namespace xc::ui {
namespace {

struct Drag {
  bool active = false;
  LONG rgb = 0;
};
Drag gDrag;

POINTL dragOrigin() {
  POINTL p;
  WinQueryPointerPos(HWND_DESKTOP, &p);
  const SIZEL desk = os2x::pm::desktopSize();
  return PaletteLayout::dragOrigin(p, desk.cx, desk.cy);
}

void moveDragWindow() {
  const POINTL o = dragOrigin();
  WinSetWindowPos(state().drag, HWND_TOP, o.x, o.y, 0, 0, SWP_MOVE);
}

void startDrag(HWND hwnd, LONG rgb) {
  State& s = state();
  gDrag = {true, rgb};
  WinSetCapture(HWND_DESKTOP, hwnd);
  const POINTL o = dragOrigin();
  s.drag = WinCreateWindow(HWND_DESKTOP, kDragClass, "", 0, o.x, o.y, PaletteLayout::kDragSize,
                           PaletteLayout::kDragSize, NULLHANDLE, HWND_TOP, 0, nullptr, nullptr);
  if (s.drag) {
    WinSetWindowULong(s.drag, QWL_USER, ULONG(rgb));
    WinShowWindow(s.drag, TRUE);
  }
}

void endDrag() {
  State& s = state();
  gDrag.active = false;
  if (WinQueryCapture(HWND_DESKTOP) == s.palette) WinSetCapture(HWND_DESKTOP, NULLHANDLE);
  if (s.drag) WinDestroyWindow(s.drag);
  s.drag = NULLHANDLE;
}

void drop(bool foreground) {
  LONG rgb = gDrag.rgb;
  endDrag();
  POINTL p;
  WinQueryPointerPos(HWND_DESKTOP, &p);
  HWND target = WinWindowFromPoint(HWND_DESKTOP, &p, TRUE);
  if (!target || target == HWND_DESKTOP || isUiWindow(target)) return;  // dropped on nothing
  WinSetPresParam(target, foreground ? PP_FOREGROUNDCOLOR : PP_BACKGROUNDCOLOR, sizeof rgb, &rgb);
}

// The swatches this layout shows: no more than there are colours.
int swatchCount(const PaletteLayout& layout) {
  return int(std::min(size_t(layout.count()), paletteColours().size()));
}

void paintPalette(HWND hwnd) {
  RECTL rcl;
  HPS hps = beginRgbPaint(hwnd, &rcl);
  if (!hps) return;
  const PaletteLayout& layout = state().paletteLayout;
  RECTL all = {0, 0, layout.cx(), layout.cy()};
  WinFillRect(hps, &all, sysRgb(SYSCLR_DIALOGBACKGROUND));
  frameRect(hps, all, sysRgb(SYSCLR_BUTTONDARK));
  RECTL box = layout.closeBox();
  frameRect(hps, box, sysRgb(SYSCLR_BUTTONDARK));
  for (LONG i = 2; i < box.xRight - box.xLeft - 2; ++i) {  // the cross of the close box
    fillRect(hps, box.xLeft + i, box.yBottom + i, box.xLeft + i + 1, box.yBottom + i + 1, 0);
    fillRect(hps, box.xLeft + i, box.yTop - 1 - i, box.xLeft + i + 1, box.yTop - i, 0);
  }
  const std::vector<LONG>& colours = paletteColours();
  for (size_t i = 0; i < size_t(swatchCount(layout)); ++i) {
    RECTL r = layout.swatch(int(i));
    frameRect(hps, r, 0x000000);
    fillRect(hps, r.xLeft + 1, r.yBottom + 1, r.xRight - 1, r.yTop - 1, colours[i]);
  }
  WinEndPaint(hps);
}

MRESULT buttonDown(HWND hwnd, MPARAM mp1) {
  POINTL p = {SHORT(SHORT1FROMMP(mp1)), SHORT(SHORT2FROMMP(mp1))};
  const PaletteLayout& layout = state().paletteLayout;
  int i = layout.hit(p);
  if (i >= 0 && i < swatchCount(layout))
    startDrag(hwnd, paletteColours()[size_t(i)]);
  else if (layout.inCloseBox(p))
    closePalette();
  return MRFROMLONG(TRUE);
}

MRESULT EXPENTRY paletteProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_PAINT:
      paintPalette(hwnd);
      return 0;
    case WM_BUTTON1DOWN:
      return buttonDown(hwnd, mp1);
    case WM_MOUSEMOVE:
      if (gDrag.active && state().drag) moveDragWindow();
      return MRFROMLONG(TRUE);
    case WM_BUTTON1UP:
      if (gDrag.active) drop(SHORT2FROMMP(mp2) & KC_CTRL);
      return MRFROMLONG(TRUE);
    case WM_CHAR:
      if (!(SHORT1FROMMP(mp1) & KC_KEYUP) && SHORT2FROMMP(mp2) == VK_ESC &&
          (SHORT1FROMMP(mp1) & KC_VIRTUALKEY)) {
        if (gDrag.active)
          endDrag();
        else
          closePalette();
        return MRFROMLONG(TRUE);
      }
      break;
    case WM_DESTROY:
      if (gDrag.active) endDrag();
      state().palette = NULLHANDLE;
      break;
    default:
      break;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

MRESULT EXPENTRY dragProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_PAINT) {
    RECTL rcl;
    HPS hps = beginRgbPaint(hwnd, &rcl);
    if (!hps) return 0;
    RECTL all;
    WinQueryWindowRect(hwnd, &all);
    WinFillRect(hps, &all, LONG(WinQueryWindowULong(hwnd, QWL_USER)));
    frameRect(hps, all, 0x000000);
    WinEndPaint(hps);
    return 0;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Smaller desktops (a terminal's) get a compact grid: the normal one does not fit beside their bar.
constexpr PaletteLayout kLayouts[] = {
    {},
    {8, 5, 6, 5, 1, 1, 1, 0, 7},
    {8, 5, 6, 4, 1, 1, 1, 0, 7},
    {10, 4, 6, 4, 1, 0, 1, 0, 7},
};

constexpr LONG kBarGap = 2;  // between the palette and the bar, when there is room for it

// hwnd's rectangle in desktop coordinates.
RECTL desktopRect(HWND hwnd) {
  SWP swp = {};
  WinQueryWindowPos(hwnd, &swp);
  POINTL p = {0, 0};
  WinMapWindowPoints(hwnd, HWND_DESKTOP, &p, 1);
  return {p.x, p.y, p.x + swp.cx, p.y + swp.cy};
}

// The widget the palette is opened for: the one the menu was opened over, else the first.
HWND paletteTarget(HostServices& host) {
  HWND over = state().lastMenuOver;
  bool onBar = over && over != host.barWindow() && WinIsWindow(host.hab(), over) &&
               topLevelOf(over) == host.barWindow();
  return onBar ? over : host.firstWidgetWindow();
}

// The palette goes into the free space beside the bar (above a bottom bar, below a top one):
// the largest layout that fits there. Where nothing fits, the smallest one covers the bar at the
// desktop's far edge, beside the widget when there is room, so that the widget's rows nearest
// the bar's other edge stay free for the drop.
POINTL placePalette(HostServices& host, PaletteLayout* layout) {
  SIZEL desk = os2x::pm::desktopSize();
  RECTL bar = desktopRect(host.barWindow());
  LONG above = desk.cy - bar.yTop, below = bar.yBottom;
  bool up = above >= below;
  LONG room = up ? above : below;
  *layout = PaletteLayout::fitting(desk.cx, room);
  const LONG cx = layout->cx(), cy = layout->cy();
  LONG x = state().lastMenuAt.x - cx / 2;
  if (cy <= room) {
    LONG gap = room >= cy + kBarGap ? kBarGap : 0;
    return fitOnDesktop(x, up ? bar.yTop + gap : bar.yBottom - gap - cy, cx, cy);
  }
  if (HWND target = paletteTarget(host)) {
    RECTL w = desktopRect(target);
    if (w.xRight + cx <= desk.cx)
      x = w.xRight;
    else if (w.xLeft - cx >= 0)
      x = w.xLeft - cx;
  }
  return fitOnDesktop(x, up ? desk.cy - cy : 0, cx, cy);
}

}  // namespace

const std::vector<LONG>& paletteColours() {
  // The widget's defaults first (background, text, volume, mute; bar background is black too).
  static const std::vector<LONG> colours = {
      0xCCCCCC, 0x000000, 0x00FF00, 0xFF0000, 0xFFFFFF, 0x999999, 0x666666, 0x333333,
      0x800000, 0xFF8000, 0xFFFF00, 0x808000, 0x008000, 0x00FFFF, 0x008080, 0x0000FF,
      0x000080, 0xFF00FF, 0x800080, 0xFFC0C0, 0xFFE0C0, 0xFFFFC0, 0xC0FFC0, 0xC0FFFF,
      0xC0C0FF, 0xFFC0FF, 0x804000, 0xC08040, 0x408000, 0x004080, 0x4040C0, 0x8000FF,
      0x3366FF, 0x66CCFF, 0x99FF66, 0xFF6699, 0xFFCC00, 0x00CC99, 0xCC3300, 0x202020};
  return colours;
}

PaletteLayout PaletteLayout::fitting(LONG roomCx, LONG roomCy) {
  for (const PaletteLayout& l : kLayouts)
    if (l.cx() <= roomCx && l.cy() <= roomCy) return l;
  return std::end(kLayouts)[-1];
}

bool registerPaletteClasses(HAB hab) {
  return WinRegisterClass(hab, kPaletteClass, paletteProc, CS_SYNCPAINT, 0) &&
         WinRegisterClass(hab, kDragClass, dragProc, CS_SYNCPAINT, 4);
}

void openPalette(HostServices& host) {
  closeTooltip();
  State& s = state();
  s.host = &host;
  if (s.palette) {
    WinSetWindowPos(s.palette, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER);
    return;
  }
  POINTL at = placePalette(host, &s.paletteLayout);
  const PaletteLayout& layout = s.paletteLayout;
  s.palette = WinCreateWindow(HWND_DESKTOP, kPaletteClass, "Colour palette", WS_VISIBLE, at.x, at.y,
                              layout.cx(), layout.cy(), NULLHANDLE, HWND_TOP, 0, nullptr, nullptr);
  if (s.palette) WinSetFocus(HWND_DESKTOP, s.palette);
}

void closePalette() {
  State& s = state();
  if (gDrag.active) endDrag();
  if (s.palette) WinDestroyWindow(s.palette);
  s.palette = NULLHANDLE;
}

PaletteView paletteView() {
  PaletteView v;
  const State& s = state();
  if (!s.palette) return v;
  v.hwnd = s.palette;
  v.colours = paletteColours();
  for (int i = 0; i < s.paletteLayout.count(); ++i) v.swatches.push_back(s.paletteLayout.swatch(i));
  v.closeBox = s.paletteLayout.closeBox();
  return v;
}

}  // namespace xc::ui
