// widget_layout.h - where a widget has its controls, as the host finds them from outside: the
// widget's record (QWL_USER, as the XCenter contract has it) and its window's size through PM.
// The Master Volume widget (class OZM_MASTER_QUENDAR of KESTRAM) places its speaker, arrows
// and bar at fixed offsets from its window's left and right edges, centred in its height; the
// keyboard and the accessible objects act there as the pointer would.
#ifndef XCENTER_WIDGET_LAYOUT_H
#define XCENTER_WIDGET_LAYOUT_H

#define INCL_WIN
#include <os2.h>
#include <os2x/pm.h>
#include <xcenter.h>

#include <string>

namespace xc::layout {

struct Controls {
  RECTL speaker, down, up, bar;
};

inline const XCENTERWIDGET* widgetRecord(HWND hwnd) {
  auto* w = static_cast<const XCENTERWIDGET*>(WinQueryWindowPtr(hwnd, QWL_USER));
  return w && w->hwndWidget == hwnd ? w : nullptr;
}

// A Master Volume widget: its controls in its window's coordinates. False for other widgets.
inline bool masterVolumeControls(HWND hwnd, Controls* c) {
  const XCENTERWIDGET* w = widgetRecord(hwnd);
  if (!w || !w->pcszWidgetClass || std::string(w->pcszWidgetClass) != "OZM_MASTER_QUENDAR")
    return false;
  RECTL r = {};
  WinQueryWindowRect(hwnd, &r);
  const LONG cx = r.xRight, dy = (r.yTop - 21) / 2;
  *c = {{2, 3 + dy, 18, 19 + dy},
        {21, 9 + dy, 31, 19 + dy},
        {cx - 13, 9 + dy, cx - 3, 19 + dy},
        {21, 2 + dy, cx - 3, 5 + dy}};
  return true;
}

// The middle of r of hwnd, on the desktop.
inline POINTL middleOnDesktop(HWND hwnd, const RECTL& r) {
  POINTL p = {(r.xLeft + r.xRight) / 2, (r.yBottom + r.yTop) / 2};
  WinMapWindowPoints(hwnd, HWND_DESKTOP, &p, 1);
  return p;
}

// A click of button 1 at the middle of r of hwnd, as the pointer makes it (the same PM input,
// so the widget's rules and trace lines are a click's); the pointer is put back where it was.
inline void clickAt(HAB hab, HWND hwnd, const RECTL& r) {
  POINTL was = {}, at = middleOnDesktop(hwnd, r);
  WinQueryPointerPos(HWND_DESKTOP, &was);
  os2x::pm::inputPointer(at.x, at.y);
  os2x::pm::pumpMessages(hab);
  os2x::pm::inputButton(1, true, 0);
  os2x::pm::inputButton(1, false, 0);
  os2x::pm::pumpMessages(hab);
  os2x::pm::inputPointer(was.x, was.y);
  os2x::pm::pumpMessages(hab);
}

}  // namespace xc::layout

#endif
