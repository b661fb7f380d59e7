// tooltip.cpp - a widget's tooltip: after the pointer rested 0.5 s on a widget, a small popup
// above it (below a bar at the top) with the text the widget answers to WM_XC_QUERYTOOLTIP. The
// rest is a PM timer of an object window of ours: nothing runs while the pointer is still or
// away.
#include "os2x/pm.h"
#include "os2x/widget.h"
#include "ui_internal.h"

namespace xc::ui {
namespace {

constexpr ULONG kRestMs = 500;
constexpr ULONG kRestTimer = 1;
constexpr LONG kPadX = 3, kPadY = 2;

struct Tip {
  HostServices* host = nullptr;
  HWND clock = NULLHANDLE;  // the object window whose timer times the rest
  HWND over = NULLHANDLE;   // the widget the pointer rests on
  std::string text;
};

Tip& tip() {
  static Tip t;
  return t;
}

// The raster font has no dash: drawn as a hyphen.
std::string drawable(const std::string& s) {
  static const std::string dash = "\u2014";
  std::string out;
  for (size_t from = 0;;) {
    size_t at = s.find(dash, from);
    out.append(s, from, at == std::string::npos ? std::string::npos : at - from);
    if (at == std::string::npos) return out;
    out += '-';
    from = at + dash.size();
  }
}

SIZEL textSize(HWND hwnd, const std::string& text) {
  HPS hps = WinGetPS(hwnd);
  POINTL box[TXTBOX_COUNT] = {};
  GpiQueryTextBox(hps, LONG(text.size()), const_cast<PCH>(text.c_str()), TXTBOX_COUNT, box);
  WinReleasePS(hps);
  return {box[TXTBOX_TOPRIGHT].x - box[TXTBOX_TOPLEFT].x,
          box[TXTBOX_TOPLEFT].y - box[TXTBOX_BOTTOMLEFT].y};
}

// What the widget says, or "" when it offers no tooltip.
std::string askWidget(HWND widget) {
  char buf[256] = {};
  if (!WinSendMsg(widget, os2x::widget::WM_XC_QUERYTOOLTIP, MPFROMP(buf),
                  MPFROMSHORT(USHORT(sizeof buf))))
    return "";
  buf[sizeof buf - 1] = '\0';
  return buf;
}

// Above the widget, or below it where there is no room above; wholly on the desktop.
void placeTip(HWND widget, HWND w, const std::string& text) {
  SIZEL t = textSize(w, drawable(text));
  LONG cx = t.cx + 2 * kPadX + 2, cy = t.cy + 2 * kPadY + 2;
  RECTL r;
  WinQueryWindowRect(widget, &r);
  POINTL corners[2] = {{r.xLeft, r.yBottom}, {r.xRight, r.yTop}};
  WinMapWindowPoints(widget, HWND_DESKTOP, corners, 2);
  LONG y = corners[1].y + 2;
  if (y + cy > os2x::pm::desktopSize().cy) y = corners[0].y - 2 - cy;
  POINTL at = fitOnDesktop(corners[0].x, y, cx, cy);
  WinSetWindowPos(w, HWND_TOP, at.x, at.y, cx, cy, SWP_MOVE | SWP_SIZE | SWP_SHOW);
}

void hide() {
  State& s = state();
  if (s.tooltip) WinDestroyWindow(s.tooltip);
  s.tooltip = NULLHANDLE;
  tip().text.clear();
}

// A new text comes in a new window: front ends name a popup by its text when it appears.
void show(HWND widget, const std::string& text) {
  State& s = state();
  if (s.tooltip && text != tip().text) hide();
  if (!s.tooltip)
    s.tooltip = WinCreateWindow(HWND_DESKTOP, kTooltipClass, text.c_str(), 0, 0, 0, 1, 1,
                                NULLHANDLE, HWND_TOP, 0, nullptr, nullptr);
  if (!s.tooltip) return;
  tip().text = text;
  placeTip(widget, s.tooltip, text);
  WinInvalidateRect(s.tooltip, nullptr, FALSE);
}

// The rest is over: the tooltip shows when the pointer is still on that widget, nothing holds
// the pointer and no other popup is open.
void rested() {
  Tip& t = tip();
  if (!t.over || !WinIsWindow(0, t.over) || popupOpen() || WinQueryCapture(HWND_DESKTOP)) return;
  POINTL p;
  WinQueryPointerPos(HWND_DESKTOP, &p);
  if (WinWindowFromPoint(HWND_DESKTOP, &p, TRUE) != t.over) return;
  std::string text = askWidget(t.over);
  if (!text.empty()) show(t.over, text);
}

void paintTip(HWND hwnd) {
  RECTL rcl;
  HPS hps = beginRgbPaint(hwnd, &rcl);
  if (!hps) return;
  RECTL all;
  WinQueryWindowRect(hwnd, &all);
  WinFillRect(hps, &all, sysRgb(SYSCLR_MENU));
  frameRect(hps, all, sysRgb(SYSCLR_BUTTONDARK));
  std::string s = drawable(tip().text);
  RECTL text = {all.xLeft + 1 + kPadX, all.yBottom + 1 + kPadY, all.xRight - 1, all.yTop - 1};
  WinDrawText(hps, LONG(s.size()), s.c_str(), &text, sysRgb(SYSCLR_MENUTEXT), 0,
              DT_LEFT | DT_BOTTOM);
  WinEndPaint(hps);
}

MRESULT EXPENTRY tooltipProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_PAINT:
      paintTip(hwnd);
      return 0;
    case WM_MOUSEMOVE:  // the pointer on the tooltip itself: it goes
      hide();
      return 0;
    case WM_TIMER:
      if (SHORT1FROMMP(mp1) != SHORT(kRestTimer)) return WinDefWindowProc(hwnd, msg, mp1, mp2);
      WinStopTimer(0, hwnd, kRestTimer);
      rested();
      return 0;
    case WM_CHAR:  // the topmost window takes the keys while it shows: they are the bar's
      return tip().host && hwnd == state().tooltip
                 ? WinSendMsg(tip().host->barWindow(), msg, mp1, mp2)
                 : MRFROMLONG(FALSE);
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace

bool registerTooltipClass(HAB hab) {
  return WinRegisterClass(hab, kTooltipClass, tooltipProc, CS_SYNCPAINT, 4);
}

void pointerEvent(HostServices& host, HWND hwnd, ULONG msg) {
  Tip& t = tip();
  State& s = state();
  t.host = &host;
  const bool onWidget = hwnd && hwnd != host.barWindow();
  if (msg == WM_PAINT) {
    // Shown: it follows what the widget now says.
    if (s.tooltip && hwnd == t.over) {
      std::string text = askWidget(hwnd);
      if (text.empty())
        hide();
      else if (text != t.text)
        show(hwnd, text);
    }
    return;
  }
  if (msg == WM_MOUSEMOVE && onWidget && hwnd == t.over && s.tooltip) return;  // still on it
  hide();
  t.over = NULLHANDLE;
  if (t.clock) WinStopTimer(0, t.clock, kRestTimer);
  if (msg != WM_MOUSEMOVE || !onWidget) return;  // a press, or off the widgets
  if (!t.clock)
    t.clock = WinCreateWindow(HWND_OBJECT, kTooltipClass, "", 0, 0, 0, 0, 0, NULLHANDLE, HWND_TOP,
                              0, nullptr, nullptr);
  if (!t.clock) return;
  t.over = hwnd;
  WinStartTimer(0, t.clock, kRestTimer, kRestMs);
}

void closeTooltip() {
  hide();
  tip().over = NULLHANDLE;
  if (tip().clock) WinDestroyWindow(tip().clock);
  tip().clock = NULLHANDLE;
}

TooltipView tooltipView() {
  TooltipView v;
  if (state().tooltip) v = {state().tooltip, tip().text};
  return v;
}

}  // namespace xc::ui
