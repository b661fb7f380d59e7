// menu.cpp - the bar's context menu: "Colour palette…", "Add widget ▸" (a submenu of the loaded
// classes), "Remove widget", "Close". The menu holds the pointer capture while it is open, so a
// click anywhere else closes it; Esc closes it too.
#include <algorithm>
#include <memory>

#include "ui_internal.h"

namespace xc::ui {
namespace {

enum class Action { Palette, AddSubmenu, Remove, Close, AddClass };

struct Item {
  std::string label;
  Action action;
  bool enabled = true;
  std::string widgetClass;  // AddClass
};

struct Menu {
  std::vector<Item> items;
  int hot = -1;
  LONG itemCy = 0, cx = 0;
  bool isSub = false;
};

constexpr LONG kPadX = 8, kArrowRoom = 12;

Menu* menuOf(HWND hwnd) { return hwnd ? static_cast<Menu*>(WinQueryWindowPtr(hwnd, QWL_USER)) : nullptr; }

// The raster font has no "…" or "▸": the dots are drawn as text, the arrow as a triangle.
std::string drawable(const std::string& label) {
  std::string s = label;
  if (auto at = s.find("\u2026"); at != std::string::npos) s.replace(at, 3, "...");
  if (auto at = s.find(" \u25B8"); at != std::string::npos) s.erase(at);
  return s;
}

SIZEL textSize(HPS hps, const std::string& text) {
  POINTL box[TXTBOX_COUNT] = {};
  GpiQueryTextBox(hps, LONG(text.size()), const_cast<PCH>(text.c_str()), TXTBOX_COUNT, box);
  return {box[TXTBOX_TOPRIGHT].x - box[TXTBOX_TOPLEFT].x, box[TXTBOX_TOPLEFT].y - box[TXTBOX_BOTTOMLEFT].y};
}

// Item i counted from the top.
RECTL itemRect(const Menu& m, int i) {
  LONG top = LONG(m.items.size()) * m.itemCy + 1 - i * m.itemCy;
  return {1, top - m.itemCy, m.cx - 1, top};
}

int itemAt(const Menu& m, POINTL p) {
  for (int i = 0; i < int(m.items.size()); ++i) {
    RECTL r = itemRect(m, i);
    if (p.x >= r.xLeft && p.x < r.xRight && p.y >= r.yBottom && p.y < r.yTop) return i;
  }
  return -1;
}

void drawArrow(HPS hps, const RECTL& r, LONG rgb) {
  LONG x = r.xRight - kPadX, yMid = (r.yBottom + r.yTop) / 2;
  for (LONG i = 0; i < 4; ++i) fillRect(hps, x - 4 + i, yMid - 3 + i, x - 3 + i, yMid + 4 - i, rgb);
}

void paintMenu(HWND hwnd) {
  RECTL rcl;
  HPS hps = beginRgbPaint(hwnd, &rcl);
  Menu* m = menuOf(hwnd);
  if (!hps) return;
  RECTL all;
  WinQueryWindowRect(hwnd, &all);
  WinFillRect(hps, &all, sysRgb(SYSCLR_MENU));
  frameRect(hps, all, sysRgb(SYSCLR_BUTTONDARK));
  for (int i = 0; m && i < int(m->items.size()); ++i) {
    const Item& it = m->items[size_t(i)];
    RECTL r = itemRect(*m, i);
    bool hot = i == m->hot && it.enabled;
    if (hot) WinFillRect(hps, &r, sysRgb(SYSCLR_MENUHILITEBGND));
    LONG fg = !it.enabled ? sysRgb(SYSCLR_MENUDISABLEDTEXT)
              : hot      ? sysRgb(SYSCLR_MENUHILITE)
                         : sysRgb(SYSCLR_MENUTEXT);
    RECTL text = {r.xLeft + kPadX, r.yBottom, r.xRight - kArrowRoom, r.yTop};
    std::string s = drawable(it.label);
    WinDrawText(hps, LONG(s.size()), s.c_str(), &text, fg, 0, DT_LEFT | DT_VCENTER);
    if (it.action == Action::AddSubmenu) drawArrow(hps, r, fg);
  }
  WinEndPaint(hps);
}

// Creates a menu window of the items' size with its top-left corner at (x, yTop), or with its
// bottom-left corner at (x, yBottomElse) when there is no room below.
HWND createMenu(std::vector<Item> items, LONG x, LONG yTop, LONG yBottomElse, bool isSub) {
  auto m = std::make_unique<Menu>();
  m->items = std::move(items);
  m->isSub = isSub;
  HWND hwnd = WinCreateWindow(HWND_DESKTOP, kMenuClass, "Menu", 0, x, yTop, 1, 1, NULLHANDLE,
                              HWND_TOP, 0, nullptr, nullptr);
  if (!hwnd) return NULLHANDLE;
  HPS hps = WinGetPS(hwnd);
  LONG textCx = 0, textCy = 8;
  for (const Item& it : m->items) {
    SIZEL sz = textSize(hps, drawable(it.label));
    textCx = std::max(textCx, sz.cx);
    textCy = std::max(textCy, sz.cy);
  }
  WinReleasePS(hps);
  m->itemCy = textCy + 6;
  m->cx = textCx + 2 * kPadX + kArrowRoom + 2;
  LONG cy = LONG(m->items.size()) * m->itemCy + 2;
  POINTL at = fitOnDesktop(x, yTop - cy >= 0 ? yTop - cy : yBottomElse, m->cx, cy);
  WinSetWindowPtr(hwnd, QWL_USER, m.release());
  WinSetWindowPos(hwnd, HWND_TOP, at.x, at.y, menuOf(hwnd)->cx, cy, SWP_MOVE | SWP_SIZE | SWP_SHOW);
  return hwnd;
}

void closeSubmenu() {
  State& s = state();
  if (s.submenu) WinDestroyWindow(s.submenu);
  s.submenu = NULLHANDLE;
}

void openSubmenu(HWND hwndMenu, int item) {
  State& s = state();
  if (s.submenu || !s.host) return;
  std::vector<Item> items;
  for (const HostServices::WidgetClassInfo& c : s.host->widgetClasses())
    items.push_back({c.title.empty() ? c.widgetClass : c.title, Action::AddClass, true, c.widgetClass});
  if (items.empty()) return;
  Menu* m = menuOf(hwndMenu);
  POINTL corner = {m->cx - 2, itemRect(*m, item).yTop};
  WinMapWindowPoints(hwndMenu, HWND_DESKTOP, &corner, 1);
  s.submenu = createMenu(std::move(items), corner.x, corner.y, corner.y - m->itemCy, true);
}

void activate(const Item& it, HWND hwndMenu, int index) {
  State& s = state();
  if (!it.enabled) return;
  if (it.action == Action::AddSubmenu) {
    openSubmenu(hwndMenu, index);
    return;
  }
  HostServices* host = s.host;
  HWND target = s.menuTarget;
  closeMenus();  // before the action: adding or removing a widget lays the bar out again
  if (!host) return;
  switch (it.action) {
    case Action::Palette: openPalette(*host); break;
    case Action::Remove: host->removeWidget(target); break;
    case Action::Close: host->requestQuit(); break;
    case Action::AddClass: host->addWidget(it.widgetClass); break;
    case Action::AddSubmenu: break;
  }
}

// The menu (main or sub) under a desktop point, and the point in its coordinates.
HWND menuAt(POINTL desk, POINTL* local) {
  for (HWND h : {state().submenu, state().menu}) {
    if (!h) continue;
    SWP swp = {};
    WinQueryWindowPos(h, &swp);
    if (desk.x >= swp.x && desk.x < swp.x + swp.cx && desk.y >= swp.y && desk.y < swp.y + swp.cy) {
      *local = {desk.x - swp.x, desk.y - swp.y};
      return h;
    }
  }
  return NULLHANDLE;
}

void setHot(HWND hwnd, int hot) {
  Menu* m = menuOf(hwnd);
  if (!m || m->hot == hot) return;
  m->hot = hot;
  WinInvalidateRect(hwnd, nullptr, FALSE);
}

// Every mouse message comes to the main menu, which holds the capture.
MRESULT mouse(HWND hwnd, ULONG msg, MPARAM mp1) {
  POINTL p = {SHORT(SHORT1FROMMP(mp1)), SHORT(SHORT2FROMMP(mp1))};
  WinMapWindowPoints(hwnd, HWND_DESKTOP, &p, 1);
  POINTL local;
  HWND over = menuAt(p, &local);
  Menu* m = menuOf(over);
  int item = m ? itemAt(*m, local) : -1;
  if (msg == WM_MOUSEMOVE) {
    if (over) setHot(over, item);
    if (over == state().menu && item >= 0) {
      if (m->items[size_t(item)].action == Action::AddSubmenu) openSubmenu(over, item);
      else closeSubmenu();
    }
  } else if (msg == WM_BUTTON1DOWN || msg == WM_BUTTON2DOWN || msg == WM_BUTTON3DOWN) {
    if (!over) closeMenus();
  } else if (over && item >= 0) {  // a button released on an item
    activate(Item(m->items[size_t(item)]), over, item);
  }
  return MRFROMLONG(TRUE);
}

MRESULT key(MPARAM mp1, MPARAM mp2) {
  USHORT fs = SHORT1FROMMP(mp1), vk = SHORT2FROMMP(mp2);
  if (fs & KC_KEYUP || !(fs & KC_VIRTUALKEY)) return MRFROMLONG(TRUE);
  State& s = state();
  HWND active = s.submenu ? s.submenu : s.menu;
  Menu* m = menuOf(active);
  int n = m ? int(m->items.size()) : 0;
  if (vk == VK_ESC) {
    if (s.submenu) closeSubmenu();
    else closeMenus();
  } else if (m && (vk == VK_DOWN || vk == VK_UP)) {
    setHot(active, ((m->hot < 0 ? (vk == VK_DOWN ? -1 : 0) : m->hot) + (vk == VK_DOWN ? 1 : n - 1)) % n);
  } else if (m && vk == VK_LEFT && s.submenu) {
    closeSubmenu();
  } else if (m && (vk == VK_ENTER || vk == VK_NEWLINE || vk == VK_RIGHT) && m->hot >= 0) {
    activate(Item(m->items[size_t(m->hot)]), active, m->hot);
  }
  return MRFROMLONG(TRUE);
}

MRESULT EXPENTRY menuProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_PAINT:
      paintMenu(hwnd);
      return 0;
    case WM_MOUSEMOVE:
    case WM_BUTTON1DOWN: case WM_BUTTON1UP:
    case WM_BUTTON2DOWN: case WM_BUTTON2UP:
    case WM_BUTTON3DOWN: case WM_BUTTON3UP:
      return mouse(hwnd, msg, mp1);
    case WM_CHAR:
      return key(mp1, mp2);
    case WM_DESTROY:
      delete menuOf(hwnd);
      WinSetWindowPtr(hwnd, QWL_USER, nullptr);
      break;
    default:
      break;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // namespace

bool registerMenuClass(HAB hab) { return WinRegisterClass(hab, kMenuClass, menuProc, CS_SYNCPAINT, 4); }

void openContextMenu(HostServices& host, HWND hwndOver, POINTL ptlDesktop) {
  closeMenus();
  State& s = state();
  s.host = &host;
  s.menuTarget = hwndOver;
  s.lastMenuAt = ptlDesktop;
  bool overWidget = hwndOver && hwndOver != host.barWindow();
  std::vector<Item> items = {
      {"Colour palette\u2026", Action::Palette, true, {}},
      {"Add widget \u25B8", Action::AddSubmenu, !host.widgetClasses().empty(), {}},
      {"Remove widget", Action::Remove, overWidget, {}},
      {"Close", Action::Close, true, {}},
  };
  // Below the pointer when the bar is at the top, else above it.
  s.menu = createMenu(std::move(items), ptlDesktop.x, ptlDesktop.y, ptlDesktop.y + 1, false);
  if (!s.menu) return;
  WinSetCapture(HWND_DESKTOP, s.menu);
  WinSetFocus(HWND_DESKTOP, s.menu);
}

void closeMenus() {
  State& s = state();
  closeSubmenu();
  if (s.menu) {
    if (WinQueryCapture(HWND_DESKTOP) == s.menu) WinSetCapture(HWND_DESKTOP, NULLHANDLE);
    WinDestroyWindow(s.menu);
  }
  s.menu = NULLHANDLE;
  s.menuTarget = NULLHANDLE;
}

}  // namespace xc::ui
