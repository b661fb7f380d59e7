// bar.cpp - the bar window, its widgets and their layout.
#define INCL_WIN
#define INCL_GPI
#include "bar.h"

#include "hostmodule.h"

#include <os2x/pm.h>

#include <algorithm>

namespace xc {
namespace {

// Keeps a row of widget windows inside one top-level PM window and fits that window to them.
// addWidget makes a slot and a child window per widget, layout asks the widgets for their sizes
// and places them from left to right, and widgetDestroyed drops a slot once its window goes. Each
// widget is handed a pointer to the record inside its slot, so the slots live in a std::list,
// where they never move. The window procedure finds its Bar in the window words and hands input
// and setup saves to the callbacks.
const char kBarClass[] = "XCenterBar";
const ULONG BARM_LAYOUT = WM_USER + 0x100;  // posted: lay the bar out again
// A widget's window id is this plus its store entry: entry 3 gets 1003.
const ULONG kFirstWidgetId = 1000;

}  // namespace

Bar::Bar(HAB hab, Callbacks callbacks, LONG fixedHeight, Placement placement)
    : hab_(hab), callbacks_(std::move(callbacks)), fixedHeight_(fixedHeight), place_(placement) {}

Bar::~Bar() {
  // Widgets go first, under tearingDown_; left to the bar's own WinDestroyWindow, they would go as
  // its children and ask for a new layout.
  destroyWidgets();
  if (hwnd_) WinDestroyWindow(hwnd_);
}

bool Bar::create(std::string* error) {
  if (!WinRegisterClass(hab_, kBarClass, &Bar::windowProc, CS_SIZEREDRAW, sizeof(void*))) {
    *error = "the bar's window class cannot be registered (PM error " +
             std::to_string(WinGetLastError(hab_)) + ")";
    return false;
  }
  SIZEL desk = os2x::pm::desktopSize();
  // Created without WS_VISIBLE: the first layout() shows it. PM counts y upwards from the bottom,
  // so 0 is the bottom edge. `this` arrives as mp1 of WM_CREATE.
  hwnd_ = WinCreateWindow(HWND_DESKTOP, kBarClass, "XCenter", WS_CLIPCHILDREN, 0,
                          place_.atTop ? desk.cy - kMinHeight : 0, desk.cx, kMinHeight, NULLHANDLE,
                          HWND_TOP, ID_XCENTER_CLIENT, this, nullptr);
  if (!hwnd_) {
    *error =
        "the bar window cannot be created (PM error " + std::to_string(WinGetLastError(hab_)) + ")";
    return false;
  }
  return true;
}

bool Bar::addWidget(const WidgetClass& cls, unsigned entry, const std::string& setup,
                    std::string* error) {
  Slot& s = slots_.emplace_back();
  s.entry = entry;
  s.setup = setup;
  // These are pointers into the caller's WidgetClass, not copies, so the class must outlive the
  // slot. The setup string below points into the slot's own copy.
  s.cls = {cls.pmClass.c_str(), cls.extra, cls.widgetClass.c_str(),
           cls.title.c_str(),   cls.flags, nullptr};
  s.rec = {};
  s.rec.habWidget = hab_;
  s.rec.pfnwpDefWidgetProc = &ctrDefWidgetProc;
  s.rec.pWidgetClass = &s.cls;
  s.rec.pcszWidgetClass = s.cls.pcszWidgetClass;
  s.rec.pcszSetupString = s.setup.c_str();
  s.rec.pHostData = &s;
  const auto it = std::prev(slots_.end());
  // Marks the slot while its window is being made, so that widgetDestroyed can tell addWidget that
  // the slot is gone; `it` must not be used after that.
  creating_ = &s;
  HWND hwnd = WinCreateWindow(hwnd_, cls.pmClass.c_str(), "", WS_VISIBLE, 0, 0, 0, 0, hwnd_,
                              HWND_TOP, kFirstWidgetId + entry, &s.rec, nullptr);
  const bool kept = creating_ == &s;  // else its WM_DESTROY took the slot
  creating_ = nullptr;
  if (!hwnd) {
    if (kept) slots_.erase(it);
    *error = "the widget " + cls.widgetClass + " refused to be created";
    return false;
  }
  if (!kept) {
    *error = "the widget " + cls.widgetClass + " went away during its creation";
    return false;
  }
  it->rec.hwndWidget = hwnd;
  return true;
}

void Bar::destroyWidgets() {
  // Keeps widgetDestroyed from posting a layout for each widget that goes.
  tearingDown_ = true;
  while (!slots_.empty()) {
    HWND hwnd = slots_.front().rec.hwndWidget;
    // Only the address is kept, to see afterwards whether the front is still the same slot.
    // Without the pop below, a slot that stayed would keep the loop running for ever.
    const PXCENTERWIDGET rec = &slots_.front().rec;
    if (hwnd) WinDestroyWindow(hwnd);
    // A widget that never passed WM_DESTROY on leaves its record here.
    if (!slots_.empty() && &slots_.front().rec == rec) slots_.pop_front();
  }
  tearingDown_ = false;
}

void Bar::widgetDestroyed(HWND hwndWidget) {
  auto it = std::find_if(slots_.begin(), slots_.end(),
                         [&](const Slot& s) { return s.rec.hwndWidget == hwndWidget; });
  if (it == slots_.end()) return;
  if (&*it == creating_) creating_ = nullptr;
  slots_.erase(it);
  // Posted rather than done here, since the widget is still being destroyed. layoutPosted_ folds
  // several removals into one layout.
  if (!tearingDown_ && hwnd_ && !layoutPosted_) {
    layoutPosted_ = true;
    WinPostMsg(hwnd_, BARM_LAYOUT, MPVOID, MPVOID);
  }
}

SIZEL Bar::querySize(HWND hwndWidget) {
  SIZEL szl{0, 0};
  MRESULT mr = WinSendMsg(hwndWidget, WM_CONTROL, MPFROM2SHORT(ID_XCENTER_CLIENT, XN_QUERYSIZE),
                          MPFROMP(&szl));
  // A widget that does not answer, or answers with an empty size, gets 40 by 20.
  if (!LONGFROMMR(mr) || szl.cx <= 0 || szl.cy <= 0) szl = {2 * kMinHeight, kMinHeight};
  return szl;
}

void Bar::layout() {
  // Cleared first, so that a widget that goes during this layout can post the next one.
  layoutPosted_ = false;
  if (!hwnd_) return;
  // A positive fixed height wins over what the widgets ask for. Otherwise the tallest counts:
  // heights 18 and 26 give 26, and 18 alone gives the minimum, 20.
  LONG cy = fixedHeight_ > 0 ? fixedHeight_ : kMinHeight, widgetsCx = 0;
  for (Slot& s : slots_) {
    s.size = querySize(s.rec.hwndWidget);
    if (fixedHeight_ <= 0) cy = std::max(cy, s.size.cy);
    widgetsCx += s.size.cx;
  }
  const SIZEL desk = os2x::pm::desktopSize();
  // An empty compact bar keeps room to be right-clicked.
  const LONG cx = place_.compact ? std::min(desk.cx, std::max(widgetsCx, 2 * kMinHeight)) : desk.cx;
  // With a desktop 1024 wide and 150 of widgets, a compact bar starts at 437 for align 1 and at
  // 874 for align 2. A full-length bar gets 0 either way.
  const LONG barX = place_.align == 1 ? (desk.cx - cx) / 2 : place_.align == 2 ? desk.cx - cx : 0;
  WinSetWindowPos(hwnd_, HWND_TOP, barX, place_.atTop ? desk.cy - cy : 0, cx, cy,
                  SWP_MOVE | SWP_SIZE | SWP_SHOW | SWP_ZORDER);
  // One repaint of the whole bar at the end instead of one per widget moved.
  LONG x = 0;
  for (const Slot& s : slots_) {
    // Each widget keeps the width it asked for but takes the bar's full height.
    WinSetWindowPos(s.rec.hwndWidget, NULLHANDLE, x, 0, s.size.cx, cy,
                    SWP_MOVE | SWP_SIZE | SWP_SHOW | SWP_NOREDRAW);
    x += s.size.cx;
  }
  WinInvalidateRect(hwnd_, nullptr, TRUE);
}

HWND Bar::firstWidget() const {
  return slots_.empty() ? NULLHANDLE : slots_.front().rec.hwndWidget;
}

// Leaves *entry alone when the window is not one of the bar's widgets.
bool Bar::entryOf(HWND hwndWidget, unsigned* entry) const {
  for (const Slot& s : slots_) {
    if (s.rec.hwndWidget == hwndWidget) {
      *entry = s.entry;
      return true;
    }
  }
  return false;
}

void Bar::paint(HWND hwnd) {
  RECTL rcl{};
  HPS hps = WinBeginPaint(hwnd, NULLHANDLE, &rcl);
  if (!hps) return;
  // WinQuerySysColor gives an RGB value; without RGB mode it would be taken for a colour index.
  GpiCreateLogColorTable(hps, 0, LCOLF_RGB, 0, 0, nullptr);
  WinFillRect(hps, &rcl, WinQuerySysColor(HWND_DESKTOP, SYSCLR_DIALOGBACKGROUND, 0));
  WinEndPaint(hps);
}

MRESULT EXPENTRY Bar::windowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_CREATE) {
    WinSetWindowPtr(hwnd, QWL_USER, mp1);
    return MRFROMLONG(0);
  }
  Bar* bar = static_cast<Bar*>(WinQueryWindowPtr(hwnd, QWL_USER));
  // Messages that come before WM_CREATE find no Bar yet.
  if (!bar) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  return bar->handle(hwnd, msg, mp1, mp2);
}

MRESULT Bar::handle(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case XCM_SAVESETUP: {
      unsigned entry = 0;
      const char* setup = static_cast<const char*>(PVOIDFROMMP(mp2));
      if (!setup || !entryOf(HWNDFROMMP(mp1), &entry) || !callbacks_.saveSetup)
        return MRFROMLONG(FALSE);
      return MRFROMLONG(callbacks_.saveSetup(entry, setup) ? TRUE : FALSE);
    }
    case BARM_LAYOUT:
      layout();
      return MRFROMLONG(0);
    case WM_PAINT:
      paint(hwnd);
      return MRFROMLONG(0);
    case WM_CLOSE:
      // Not passed on: PM's default answer to WM_CLOSE is to post WM_QUIT, and here the callback
      // decides.
      if (callbacks_.close) callbacks_.close();
      return MRFROMLONG(0);
    case WM_MOUSEMOVE:
      if (callbacks_.pointerOver) callbacks_.pointerOver(hwnd);
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_CONTEXTMENU: {
      if (!callbacks_.contextMenu) return MRFROMLONG(FALSE);
      POINTL ptl{};
      WinQueryPointerPos(HWND_DESKTOP, &ptl);
      callbacks_.contextMenu(hwnd, ptl);
      return MRFROMLONG(TRUE);
    }
    case WM_CHAR:
      return MRFROMLONG(callbacks_.key && callbacks_.key(mp1, mp2));
    case WM_DESTROY:
      // The destructor, layout() and widgetDestroyed() test this handle, so it must not outlive
      // the window.
      hwnd_ = NULLHANDLE;
      return MRFROMLONG(0);
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace xc
