// menu.cpp - the bar's context menu: "Colour palette…", "Mixer…" (when one is installed), "Add
// widget ▸" (a submenu of the loaded classes), "Output ▸" (the sound outputs, when there is a
// choice), "Remove widget", "Close". The menu holds the pointer capture while it is open, so a
// click anywhere else closes it; Esc closes it too.
#include <algorithm>
#include <memory>

#include "os2x/pm.h"
#include "ui_internal.h"

namespace xc::ui {
namespace {

enum class Action {
  Palette,
  AddSubmenu,
  Remove,
  Close,
  AddClass,
  OutputSubmenu,
  ChooseOutput,
  Mixer
};

struct Item {
  std::string label;
  Action action;
  bool enabled = true;
  std::string widgetClass;  // AddClass
  std::string output;       // ChooseOutput
  bool checked = false;     // the output in use
};

Item makeItem(std::string label, Action action, bool enabled, std::string widgetClass = {},
              std::string output = {}, bool checked = false) {
  return Item{std::move(label),  action, enabled, std::move(widgetClass),
              std::move(output), checked};
}

bool opensSubmenu(Action a) { return a == Action::AddSubmenu || a == Action::OutputSubmenu; }

// How items are laid out across: the normal look, or a compact one for a desktop narrower than
// the normal menu (a terminal's), with small margins and the ellipsis drawn as three dots.
struct Metrics {
  LONG padLeft, padRight, arrowRoom;
  bool arrowRoomOnEveryItem, dotsForEllipsis;
};
constexpr Metrics kNormal = {8, 8, 12, true, false}, kCompact = {2, 1, 6, false, true};

// The raster face inks 9 rows from the bottom of its cell: an item that low still shows it whole.
constexpr LONG kInkCy = 9, kCompactItemCy = kInkCy + 2, kEllipsisCx = 5;

struct Menu {
  std::vector<Item> items;
  int hot = -1;
  LONG itemCy = 0, cx = 0;
  LONG textCy = 0, descender = 0;  // of the font's cell
  Metrics metrics = kNormal;
  bool isSub = false;
  // A submenu that the pointer's hovering opened under the pointer (over its menu, on a narrow
  // desktop) lets the click meant for its menu's item pass: it takes a release once the pointer
  // has moved, or at the second click.
  bool armed = true;
  POINTL openedUnder = {0, 0};
};

Menu* menuOf(HWND hwnd) {
  return hwnd ? static_cast<Menu*>(WinQueryWindowPtr(hwnd, QWL_USER)) : nullptr;
}

bool hasEllipsis(const std::string& label) { return label.find("\u2026") != std::string::npos; }

// The raster font has no "…" or "▸": the dots are drawn as text (or as pixels, dotsForEllipsis),
// the arrow as a triangle.
std::string drawable(const std::string& label, const Metrics& metrics) {
  std::string s = label;
  if (auto at = s.find("\u2026"); at != std::string::npos)
    s.replace(at, 3, metrics.dotsForEllipsis ? "" : "...");
  if (auto at = s.find(" \u25B8"); at != std::string::npos) s.erase(at);
  return s;
}

SIZEL textSize(HPS hps, const std::string& text) {
  POINTL box[TXTBOX_COUNT] = {};
  GpiQueryTextBox(hps, LONG(text.size()), const_cast<PCH>(text.c_str()), TXTBOX_COUNT, box);
  return {box[TXTBOX_TOPRIGHT].x - box[TXTBOX_TOPLEFT].x,
          box[TXTBOX_TOPLEFT].y - box[TXTBOX_BOTTOMLEFT].y};
}

// The widest label, in PM pixels: a name as long as a sound server lets it be (a sink's
// description has no limit) ends in an ellipsis there rather than make a menu wider than any
// screen.
constexpr LONG kMaxLabelCx = 300;

// A name from outside (an output's description, a class's title) as one line of text: control characters
// become spaces, and an ellipsis of its own three dots, since only ours is drawn as one.
std::string oneLine(const std::string& text) {
  std::string s;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (text.compare(i, 3, "\u2026") == 0) {
      s += "...";
      i += 2;
    } else {
      s += c < 0x20 || c == 0x7F ? ' ' : char(c);
    }
  }
  return s;
}

// The label cut, at a character's start, to what fits in maxCx with an ellipsis after it.
std::string fitted(HPS hps, const std::string& label, LONG maxCx) {
  if (textSize(hps, label).cx <= maxCx) return label;
  size_t lo = 0, hi = label.size();  // lo fits; the longest prefix that fits is found by halving
  auto start = [&](size_t n) {
    while (n > 0 && n < label.size() && (static_cast<unsigned char>(label[n]) & 0xC0) == 0x80) --n;
    return n;
  };
  while (lo < hi) {
    const size_t mid = start((lo + hi + 1) / 2);
    if (mid <= lo) break;
    if (textSize(hps, label.substr(0, mid) + "...").cx <= maxCx)
      lo = mid;
    else
      hi = mid - 1;
  }
  std::string cut = label.substr(0, start(lo));
  while (!cut.empty() && cut.back() == ' ') cut.pop_back();
  return cut + "\u2026";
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

void drawArrow(HPS hps, const RECTL& r, LONG padRight, LONG rgb) {
  LONG x = r.xRight - padRight, yMid = (r.yBottom + r.yTop) / 2;
  for (LONG i = 0; i < 4; ++i) fillRect(hps, x - 4 + i, yMid - 3 + i, x - 3 + i, yMid + 4 - i, rgb);
}

// The label centred in item r: the font's cell where the item is high enough for it, else its ink.
void drawLabel(HPS hps, const Menu& m, const Item& it, const RECTL& r, LONG rgb) {
  LONG itemCy = r.yTop - r.yBottom;
  // Too low even for the ink: the descenders go first.
  LONG cellBottom = r.yBottom + (itemCy >= m.textCy ? (itemCy - m.textCy) / 2
                                 : itemCy >= kInkCy ? (itemCy - kInkCy) / 2
                                                    : std::max(itemCy - kInkCy, -m.descender));
  RECTL text = {r.xLeft + m.metrics.padLeft, cellBottom, r.xRight - m.metrics.padRight, r.yTop};
  std::string s = drawable(it.label, m.metrics);
  WinDrawText(hps, LONG(s.size()), s.c_str(), &text, rgb, 0, DT_LEFT | DT_BOTTOM);
  if (!m.metrics.dotsForEllipsis || !hasEllipsis(it.label)) return;
  LONG x = text.xLeft + textSize(hps, s).cx, baseline = cellBottom + m.descender;
  for (LONG dot = 0; dot < kEllipsisCx; dot += 2)
    fillRect(hps, x + dot, baseline, x + dot + 1, baseline + 1, rgb);
}

// The mark of the checked item, in its left margin: a tick, or a bar where the margin is narrow.
void drawCheck(HPS hps, const Menu& m, const RECTL& r, LONG rgb) {
  if (m.metrics.padLeft < 7) {
    fillRect(hps, r.xLeft, r.yBottom + 1, r.xLeft + 1, r.yTop - 1, rgb);
    return;
  }
  LONG x = r.xLeft + 1, y = (r.yBottom + r.yTop) / 2 - 2;
  const POINTL tick[] = {{0, 2}, {1, 1}, {2, 0}, {3, 1}, {4, 2}, {5, 3}};
  for (const POINTL& p : tick) fillRect(hps, x + p.x, y + p.y, x + p.x + 1, y + p.y + 2, rgb);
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
              : hot       ? sysRgb(SYSCLR_MENUHILITE)
                          : sysRgb(SYSCLR_MENUTEXT);
    drawLabel(hps, *m, it, r, fg);
    if (opensSubmenu(it.action)) drawArrow(hps, r, m->metrics.padRight, fg);
    if (it.checked) drawCheck(hps, *m, r, fg);
  }
  WinEndPaint(hps);
}

// The width of an item's row, margins and frame aside.
LONG rowCx(HPS hps, const Item& it, const Metrics& metrics) {
  LONG cx = textSize(hps, drawable(it.label, metrics)).cx;
  if (metrics.dotsForEllipsis && hasEllipsis(it.label)) cx += kEllipsisCx;
  if (metrics.arrowRoomOnEveryItem || opensSubmenu(it.action)) cx += metrics.arrowRoom;
  return cx;
}

LONG menuCx(HPS hps, const Menu& m, const Metrics& metrics) {
  LONG cx = 0;
  for (const Item& it : m.items) cx = std::max(cx, rowCx(hps, it, metrics));
  return cx + metrics.padLeft + metrics.padRight + 2;
}

// The normal metrics where they fit the desktop; else the compact width, and items as high as
// the font's cell and a margin, or as its ink and a margin, or as its ink alone, or on a desktop
// lower still, as high as there is room for. A submenu looks like its menu.
void layOut(HWND hwnd, Menu* m, const Menu* parent) {
  const SIZEL desk = os2x::pm::desktopSize();
  HPS hps = WinGetPS(hwnd);
  // Within the desktop too, at the compact margins (a terminal's desktop is narrow).
  const Metrics& c = kCompact;
  const LONG maxCx =
      std::max(LONG(24), std::min(kMaxLabelCx, desk.cx - c.padLeft - c.padRight - 2 - c.arrowRoom));
  for (Item& it : m->items)
    if (it.action == Action::ChooseOutput || it.action == Action::AddClass)
      it.label = fitted(hps, it.label, maxCx);
  m->textCy = 8;
  for (const Item& it : m->items)
    m->textCy = std::max(m->textCy, textSize(hps, drawable(it.label, kNormal)).cy);
  POINTL box[TXTBOX_COUNT] = {};
  GpiQueryTextBox(hps, 1, const_cast<PCH>("x"), TXTBOX_COUNT, box);
  m->descender = -box[TXTBOX_BOTTOMLEFT].y;
  m->metrics = parent ? parent->metrics : menuCx(hps, *m, kNormal) <= desk.cx ? kNormal : kCompact;
  // A menu with a tick gives it room of its own, clear of the labels.
  if (std::any_of(m->items.begin(), m->items.end(), [](const Item& it) { return it.checked; }))
    m->metrics.padLeft += m->metrics.padLeft < 7 ? 1 : 3;
  m->cx = menuCx(hps, *m, m->metrics);
  WinReleasePS(hps);
  const LONG n = LONG(m->items.size());
  m->itemCy = std::max(LONG(1), (desk.cy - 2) / std::max(LONG(1), n));
  if (parent) m->itemCy = std::min(m->itemCy, parent->itemCy);
  for (LONG cy : {m->textCy + 6, kCompactItemCy, kInkCy}) {
    if (parent && cy > parent->itemCy) continue;
    if (n * cy + 2 > desk.cy) continue;
    m->itemCy = cy;
    break;
  }
}

// Where a menu goes: its top-left corner at (x, yTop); where that leaves the desktop, its right
// edge at xRightElse, its bottom at yBottomElse (the menu flips); then slid wholly onto it.
struct Anchor {
  LONG x, xRightElse, yTop, yBottomElse;
};

POINTL place(const Anchor& a, LONG cx, LONG cy) {
  const SIZEL desk = os2x::pm::desktopSize();
  LONG x = a.x + cx <= desk.cx ? a.x : a.xRightElse - cx;
  LONG y = a.yTop - cy >= 0 ? a.yTop - cy : a.yBottomElse;
  return fitOnDesktop(x, y, cx, cy);
}

HWND createMenu(std::vector<Item> items, const Anchor& anchor, const Menu* parent, bool byHover) {
  auto m = std::make_unique<Menu>();
  m->items = std::move(items);
  m->isSub = parent != nullptr;
  HWND hwnd = WinCreateWindow(HWND_DESKTOP, kMenuClass, "Menu", 0, anchor.x, anchor.yTop, 1, 1,
                              NULLHANDLE, HWND_TOP, 0, nullptr, nullptr);
  if (!hwnd) return NULLHANDLE;
  layOut(hwnd, m.get(), parent);
  LONG cx = m->cx, cy = LONG(m->items.size()) * m->itemCy + 2;
  POINTL at = place(anchor, cx, cy);
  WinQueryPointerPos(HWND_DESKTOP, &m->openedUnder);
  const POINTL& p = m->openedUnder;
  m->armed = !byHover || !(p.x >= at.x && p.x < at.x + cx && p.y >= at.y && p.y < at.y + cy);
  WinSetWindowPtr(hwnd, QWL_USER, m.release());
  WinSetWindowPos(hwnd, HWND_TOP, at.x, at.y, cx, cy, SWP_MOVE | SWP_SIZE | SWP_SHOW);
  return hwnd;
}

void closeSubmenu() {
  State& s = state();
  if (s.submenu) WinDestroyWindow(s.submenu);
  s.submenu = NULLHANDLE;
  s.submenuItem = -1;
}

// What a submenu item opens: the loaded classes, or the outputs as the host now finds them.
std::vector<Item> submenuItems(HostServices& host, Action action) {
  std::vector<Item> items;
  if (action == Action::OutputSubmenu) {
    for (const HostServices::OutputInfo& o : host.outputs())
      items.push_back(
          makeItem(oneLine(o.description), Action::ChooseOutput, true, {}, o.id, o.current));
    return items;
  }
  for (const HostServices::WidgetClassInfo& c : host.widgetClasses())
    items.push_back(makeItem(oneLine(c.title.empty() ? c.widgetClass : c.title), Action::AddClass,
                             true, c.widgetClass));
  return items;
}

void openSubmenu(HWND hwndMenu, int item, bool byHover) {
  State& s = state();
  if ((s.submenu && s.submenuItem == item) || !s.host) return;
  closeSubmenu();  // another item's
  Menu* m = menuOf(hwndMenu);
  std::vector<Item> items = submenuItems(*s.host, m->items[size_t(item)].action);
  if (items.empty()) return;
  RECTL r = itemRect(*m, item);
  POINTL corners[2] = {{2, r.yBottom}, {m->cx - 2, r.yTop}};
  WinMapWindowPoints(hwndMenu, HWND_DESKTOP, corners, 2);
  // Right of the item, or left of the menu; downwards from the item's top, or upwards from its bottom.
  s.submenu = createMenu(std::move(items), {corners[1].x, corners[0].x, corners[1].y, corners[0].y},
                         m, byHover);
  if (s.submenu) s.submenuItem = item;
}

void activate(const Item& it, HWND hwndMenu, int index) {
  State& s = state();
  if (!it.enabled) return;
  if (opensSubmenu(it.action)) {
    openSubmenu(hwndMenu, index, false);
    return;
  }
  HostServices* host = s.host;
  HWND target = s.menuTarget;
  closeMenus();  // before the action: adding or removing a widget lays the bar out again
  if (!host) return;
  switch (it.action) {
    case Action::Palette:
      openPalette(*host);
      break;
    case Action::Remove:
      host->removeWidget(target);
      break;
    case Action::Close:
      host->requestQuit();
      break;
    case Action::AddClass:
      host->addWidget(it.widgetClass);
      break;
    case Action::ChooseOutput:
      host->chooseOutput(it.output);
      break;
    case Action::Mixer:
      host->startMixer();
      break;
    case Action::AddSubmenu:
    case Action::OutputSubmenu:
      break;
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
    if (m && (p.x != m->openedUnder.x || p.y != m->openedUnder.y)) m->armed = true;
    if (over) setHot(over, item);
    if (over == state().menu && item >= 0) {
      if (opensSubmenu(m->items[size_t(item)].action))
        openSubmenu(over, item, true);
      else
        closeSubmenu();
    }
  } else if (msg == WM_BUTTON1DOWN || msg == WM_BUTTON2DOWN || msg == WM_BUTTON3DOWN) {
    if (!over) closeMenus();
  } else if (over && item >= 0) {  // a button released on an item
    if (m->armed)
      activate(Item(m->items[size_t(item)]), over, item);
    else
      m->armed = true;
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
    if (s.submenu)
      closeSubmenu();
    else
      closeMenus();
  } else if (m && (vk == VK_DOWN || vk == VK_UP)) {
    setHot(active,
           ((m->hot < 0 ? (vk == VK_DOWN ? -1 : 0) : m->hot) + (vk == VK_DOWN ? 1 : n - 1)) % n);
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
    case WM_BUTTON1DOWN:
    case WM_BUTTON1UP:
    case WM_BUTTON2DOWN:
    case WM_BUTTON2UP:
    case WM_BUTTON3DOWN:
    case WM_BUTTON3UP:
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

bool registerMenuClass(HAB hab) {
  return WinRegisterClass(hab, kMenuClass, menuProc, CS_SYNCPAINT, 4);
}

void openContextMenu(HostServices& host, HWND hwndOver, POINTL ptlDesktop) {
  closeTooltip();
  closeMenus();
  State& s = state();
  s.host = &host;
  s.menuTarget = hwndOver;
  s.lastMenuAt = ptlDesktop;
  s.lastMenuOver = hwndOver;
  bool overWidget = hwndOver && hwndOver != host.barWindow();
  std::vector<Item> items = {
      makeItem("Colour palette\u2026", Action::Palette, true),
      makeItem("Add widget \u25B8", Action::AddSubmenu, !host.widgetClasses().empty()),
      makeItem("Remove widget", Action::Remove, overWidget),
      makeItem("Close", Action::Close, true),
  };
  // Outputs only when there is one to choose instead of the one in use.
  if (host.outputs().size() > 1)
    items.insert(items.end() - 2, makeItem("Output \u25B8", Action::OutputSubmenu, true));
  // Only a mixer that is there is offered.
  if (!host.mixerCommand().empty())
    items.insert(items.begin() + 1, makeItem("Mixer\u2026", Action::Mixer, true));
  // Below the pointer when the bar is at the top, else above it.
  s.menu = createMenu(std::move(items),
                      {ptlDesktop.x, ptlDesktop.x, ptlDesktop.y, ptlDesktop.y + 1}, nullptr, false);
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

std::vector<MenuView> openMenus() {
  std::vector<MenuView> out;
  for (HWND h : {state().menu, state().submenu}) {
    const Menu* m = menuOf(h);
    if (!m) continue;
    MenuView v{h, {}};
    for (int i = 0; i < int(m->items.size()); ++i) {
      const Item& it = m->items[size_t(i)];
      v.items.push_back({it.label, itemRect(*m, i), it.enabled, opensSubmenu(it.action),
                         it.action == Action::ChooseOutput, it.checked});
    }
    out.push_back(std::move(v));
  }
  return out;
}

}  // namespace xc::ui
