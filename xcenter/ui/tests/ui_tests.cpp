// The colour palette and the context menu on PM itself: real windows, real input through PM's
// front-end interface, real pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "os2x/pm.h"
#include "palette_layout.h"
#include "ui_internal.h"

namespace {

using xc::ui::PaletteLayout;
using xc::ui::state;

struct Drop {
  ULONG id;
  LONG rgb;
};
std::vector<Drop> gDrops;

MRESULT EXPENTRY targetProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_PRESPARAMCHANGED) {
    LONG rgb = -1;
    ULONG found = 0;
    WinQueryPresParam(hwnd, LONGFROMMP(mp1), 0, &found, sizeof rgb, &rgb, QPF_NOINHERIT);
    gDrops.push_back({ULONG(LONGFROMMP(mp1)), rgb});
    return MRFROMLONG(TRUE);
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class FakeHost : public xc::HostServices {
 public:
  HAB habValue = 0;
  HWND bar = 0, widget = 0;
  bool quit = false;
  std::vector<std::string> calls;
  HAB hab() override { return habValue; }
  HWND barWindow() override { return bar; }
  HWND firstWidgetWindow() override { return widget; }
  bool reload() override { return false; }
  void requestQuit() override { quit = true; }
  bool quitRequested() override { return quit; }
  void trace(const std::string&) override {}
  std::vector<WidgetClassInfo> widgetClasses() override {
    return {{"OZM_MASTER_QUENDAR", "Master Volume"}};
  }
  bool addWidget(const std::string& cls) override { return calls.push_back("add " + cls), true; }
  bool removeWidget(HWND h) override {
    return calls.push_back(h == widget ? "remove widget" : "remove other"), true;
  }
  std::vector<std::string> mixer;  // none unless a case offers one
  std::vector<std::string> mixerCommand() override { return mixer; }
  bool startMixer() override { return calls.push_back("mixer"), true; }
};

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os2x::pm::setDesktopSize(400, 300);
    host_.habValue = WinInitialize(0);
    hmq_ = WinCreateMsgQueue(host_.habValue, 0);
    static bool registered = false;
    if (!registered) {
      ASSERT_TRUE(xc::ui::registerClasses(host_.habValue));
      ASSERT_TRUE(WinRegisterClass(host_.habValue, "UiTestTarget", targetProc, 0, 0));
      registered = true;
    }
    host_.bar = WinCreateWindow(HWND_DESKTOP, "UiTestTarget", "", WS_VISIBLE, 0, 0, 300, 20, 0,
                                HWND_TOP, 1, nullptr, nullptr);
    host_.widget = WinCreateWindow(host_.bar, "UiTestTarget", "", WS_VISIBLE, 100, 0, 65, 20,
                                   host_.bar, HWND_TOP, 2, nullptr, nullptr);
    gDrops.clear();
    pump();
  }
  void TearDown() override {
    xc::ui::closeAll();
    WinDestroyWindow(host_.bar);
    pump();
    WinDestroyMsgQueue(hmq_);
    WinTerminate(host_.habValue);
  }
  void pump() { os2x::pm::pumpMessages(host_.habValue); }
  void move(LONG x, LONG y) {
    os2x::pm::inputPointer(x, y);
    pump();
  }
  void button(bool down, ULONG kc = 0, int b = 1) {
    os2x::pm::inputModifiers(kc);
    os2x::pm::inputButton(b, down, kc);
    pump();
  }
  void key(USHORT vk) {
    os2x::pm::inputKey(vk, vk == VK_ESC ? 0x1b : 0, KC_VIRTUALKEY);
    pump();
  }
  SWP pos(HWND h) {
    SWP swp = {};
    WinQueryWindowPos(h, &swp);
    return swp;
  }
  POINTL swatchCentre(int i) {
    SWP p = pos(state().palette);
    RECTL r = PaletteLayout().swatch(i);
    return {p.x + (r.xLeft + r.xRight) / 2, p.y + (r.yBottom + r.yTop) / 2};
  }
  // The centre of menu item i (from the top) on the desktop.
  POINTL itemCentre(HWND menu, int i, int count) {
    SWP p = pos(menu);
    LONG itemCy = (p.cy - 2) / count;
    return {p.x + p.cx / 2, p.y + p.cy - 1 - itemCy * i - itemCy / 2};
  }
  FakeHost host_;
  HMQ hmq_ = 0;
};

struct DropCase {
  const char* name;
  int swatch;
  ULONG kcAtDrop;
  POINTL dropAt;  // desktop
  std::vector<ULONG> ids;
  LONG rgb;
};

TEST_F(UiTest, DragAColourOntoAWindow) {
  const DropCase cases[] = {
      {"plain drop: background", 3, 0, {120, 10}, {PP_BACKGROUNDCOLOR}, 0xFF0000},
      {"Ctrl at the drop: foreground", 2, KC_CTRL, {120, 10}, {PP_FOREGROUNDCOLOR}, 0x00FF00},
      {"on the bar around the widget", 0, 0, {20, 10}, {PP_BACKGROUNDCOLOR}, 0xCCCCCC},
      {"on no window", 3, 0, {390, 290}, {}, 0},
  };
  for (const DropCase& c : cases) {
    gDrops.clear();
    xc::ui::openPalette(host_);
    ASSERT_NE(state().palette, 0u) << c.name;
    POINTL s = swatchCentre(c.swatch);
    move(s.x, s.y);
    button(true);
    move(c.dropAt.x, c.dropAt.y);
    // The colour follows the pointer in its own small top-level window, beside the pointer
    // (right of and below it where the desktop has room).
    ASSERT_NE(state().drag, 0u) << c.name;
    SWP d = pos(state().drag);
    EXPECT_TRUE(d.x > c.dropAt.x || d.x + d.cx <= c.dropAt.x) << c.name;
    EXPECT_TRUE(d.y + d.cy <= c.dropAt.y || d.y > c.dropAt.y) << c.name;
    std::vector<uint32_t> px;
    LONG cx, cy;
    ASSERT_TRUE(os2x::pm::windowPixels(state().drag, &px, &cx, &cy));
    EXPECT_EQ(px[size_t(cy / 2 * cx + cx / 2)],
              uint32_t(xc::ui::paletteColours()[size_t(c.swatch)]))
        << c.name;
    button(false, c.kcAtDrop);
    EXPECT_EQ(state().drag, 0u) << c.name;
    EXPECT_EQ(WinQueryCapture(HWND_DESKTOP), 0u) << c.name;
    ASSERT_EQ(gDrops.size(), c.ids.size()) << c.name;
    for (size_t i = 0; i < c.ids.size(); ++i) {
      EXPECT_EQ(gDrops[i].id, c.ids[i]) << c.name;
      EXPECT_EQ(gDrops[i].rgb, c.rgb) << c.name;
    }
    xc::ui::closePalette();
  }
}

TEST_F(UiTest, EscCancelsADragThenClosesThePalette) {
  xc::ui::openPalette(host_);
  POINTL s = swatchCentre(5);
  move(s.x, s.y);
  button(true);
  move(120, 10);
  key(VK_ESC);
  EXPECT_EQ(state().drag, 0u);
  button(false);
  EXPECT_TRUE(gDrops.empty()) << "a cancelled drag drops nothing";
  ASSERT_NE(state().palette, 0u);
  key(VK_ESC);
  EXPECT_EQ(state().palette, 0u);
}

TEST_F(UiTest, PaletteShowsItsColours) {
  xc::ui::openPalette(host_);
  pump();
  std::vector<uint32_t> px;
  LONG cx, cy;
  ASSERT_TRUE(os2x::pm::windowPixels(state().palette, &px, &cx, &cy));
  for (int i : {0, 3, 17, 39}) {
    RECTL r = PaletteLayout().swatch(i);
    LONG x = (r.xLeft + r.xRight) / 2, yTopDown = cy - 1 - (r.yBottom + r.yTop) / 2;
    EXPECT_EQ(px[size_t(yTopDown * cx + x)], uint32_t(xc::ui::paletteColours()[size_t(i)])) << i;
    EXPECT_EQ(px[size_t((cy - r.yTop) * cx + r.xLeft)], 0u) << "frame of " << i;
  }
  // Above the bar, wholly on the desktop.
  SWP p = pos(state().palette);
  EXPECT_GE(p.y, 20);
  EXPECT_LE(p.y + p.cy, 300);
}

struct MenuCase {
  const char* name;
  bool overWidget;
  int item;                        // clicked, from the top
  std::vector<std::string> calls;  // host calls that follow
  bool quit, palette, menuOpen;
};

TEST_F(UiTest, ContextMenuItems) {
  const MenuCase cases[] = {
      {"Colour palette opens the palette", false, 0, {}, false, true, false},
      {"Remove widget over a widget", true, 2, {"remove widget"}, false, false, false},
      {"Remove widget is disabled over the bar", false, 2, {}, false, false, true},
      {"Close quits", false, 3, {}, true, false, false},
  };
  for (const MenuCase& c : cases) {
    host_.calls.clear();
    host_.quit = false;
    xc::ui::openContextMenu(host_, c.overWidget ? host_.widget : host_.bar, {120, 10});
    pump();
    ASSERT_NE(state().menu, 0u) << c.name;
    EXPECT_GE(pos(state().menu).y, 11) << c.name << ": above the pointer";
    POINTL at = itemCentre(state().menu, c.item, 4);
    move(at.x, at.y);
    button(true);
    button(false);
    EXPECT_EQ(host_.calls, c.calls) << c.name;
    EXPECT_EQ(host_.quit, c.quit) << c.name;
    EXPECT_EQ(state().palette != 0, c.palette) << c.name;
    EXPECT_EQ(state().menu != 0, c.menuOpen) << c.name;
    xc::ui::closeAll();
  }
}

// With a mixer installed the menu has "Mixer…" second, and the items below move down one.
TEST_F(UiTest, MixerIsOfferedOnlyWhenThereIsOne) {
  const struct {
    const char* name;
    std::vector<std::string> mixer;
    int item, count;
    std::vector<std::string> calls;
    bool quit;
  } cases[] = {
      {"Mixer starts the mixer", {"pavucontrol"}, 1, 5, {"mixer"}, false},
      {"Close is last", {"pavucontrol"}, 4, 5, {}, true},
      {"no mixer: Close is fourth", {}, 3, 4, {}, true},
  };
  for (const auto& c : cases) {
    host_.calls.clear();
    host_.quit = false;
    host_.mixer = c.mixer;
    xc::ui::openContextMenu(host_, host_.widget, {120, 10});
    pump();
    ASSERT_NE(state().menu, 0u) << c.name;
    POINTL at = itemCentre(state().menu, c.item, c.count);
    move(at.x, at.y);
    button(true);
    button(false);
    EXPECT_EQ(host_.calls, c.calls) << c.name;
    EXPECT_EQ(host_.quit, c.quit) << c.name;
    EXPECT_EQ(state().menu, 0u) << c.name << ": the menu closes";
    xc::ui::closeAll();
  }
  host_.mixer.clear();
}

TEST_F(UiTest, AddWidgetSubmenuListsTheLoadedClasses) {
  xc::ui::openContextMenu(host_, host_.bar, {120, 10});
  POINTL add = itemCentre(state().menu, 1, 4);
  move(add.x, add.y);
  ASSERT_NE(state().submenu, 0u) << "hovering Add widget opens the classes";
  POINTL first = itemCentre(state().submenu, 0, 1);
  move(first.x, first.y);
  ASSERT_NE(state().submenu, 0u);
  button(true);
  button(false);
  EXPECT_EQ(host_.calls, std::vector<std::string>{"add OZM_MASTER_QUENDAR"});
  EXPECT_EQ(state().menu, 0u);
  EXPECT_EQ(state().submenu, 0u);
}

TEST_F(UiTest, MenuClosesOnEscAndOnAClickElsewhere) {
  xc::ui::openContextMenu(host_, host_.bar, {120, 10});
  key(VK_ESC);
  EXPECT_EQ(state().menu, 0u);
  EXPECT_EQ(WinQueryCapture(HWND_DESKTOP), 0u);
  xc::ui::openContextMenu(host_, host_.bar, {120, 10});
  move(10, 290);
  button(true);
  button(false);
  EXPECT_EQ(state().menu, 0u);
  EXPECT_TRUE(host_.calls.empty());
  EXPECT_FALSE(host_.quit);
}

TEST_F(UiTest, MenuHighlightsTheItemUnderThePointer) {
  xc::ui::openContextMenu(host_, host_.bar, {120, 10});
  POINTL at = itemCentre(state().menu, 0, 4);
  move(at.x, at.y);
  std::vector<uint32_t> px;
  LONG cx, cy;
  ASSERT_TRUE(os2x::pm::windowPixels(state().menu, &px, &cx, &cy));
  LONG itemCy = (cy - 2) / 4;
  uint32_t hilite = uint32_t(WinQuerySysColor(HWND_DESKTOP, SYSCLR_MENUHILITEBGND, 0));
  uint32_t menu = uint32_t(WinQuerySysColor(HWND_DESKTOP, SYSCLR_MENU, 0));
  EXPECT_EQ(px[size_t(2 * cx + 2)], hilite) << "first item, top-left inside";
  EXPECT_EQ(px[size_t((1 + itemCy + 2) * cx + 2)], menu) << "second item";
}

// Desktops from a screen down to small terminals (a cell is one pixel wide and two high), the
// bar 20 rows at the bottom or the top edge, the widget at its left end as the real one is.
struct Desk {
  const char* name;
  LONG cx, cy;
  bool barAtTop;
  SIZEL menu, palette;  // the sizes they get
  LONG widgetRows;      // rows of the widget, from the bar's outer edge, the palette leaves free
};

const Desk kDesks[] = {
    {"screen 1024x768", 1024, 768, false, {115, 74}, {132, 96}, 20},
    {"screen 1024x768, bar at the top", 1024, 768, true, {115, 74}, {132, 96}, 20},
    {"terminal 160x35", 160, 70, false, {115, 46}, {65, 31}, 20},
    {"terminal 80x24", 80, 48, false, {80, 46}, {65, 26}, 20},
    {"terminal 80x24, bar at the top", 80, 48, true, {80, 46}, {65, 26}, 20},
    {"terminal 80x20", 80, 40, false, {80, 38}, {79, 18}, 20},
    {"terminal 80x15: the palette covers the bar", 80, 30, false, {80, 30}, {79, 18}, 12},
    {"terminal 80x15, bar at the top", 80, 30, true, {80, 30}, {79, 18}, 12},
};

class UiFitTest : public UiTest {
 protected:
  void desktop(const Desk& d) {
    desk_ = d;
    WinDestroyWindow(host_.bar);
    os2x::pm::setDesktopSize(d.cx, d.cy);
    host_.bar =
        WinCreateWindow(HWND_DESKTOP, "UiTestTarget", "", WS_VISIBLE, 0, d.barAtTop ? d.cy - 20 : 0,
                        d.cx, 20, 0, HWND_TOP, 1, nullptr, nullptr);
    host_.widget = WinCreateWindow(host_.bar, "UiTestTarget", "", WS_VISIBLE, 0, 0, 65, 20,
                                   host_.bar, HWND_TOP, 2, nullptr, nullptr);
    pump();
  }
  // Widget point (x, y) on the desktop.
  POINTL onWidget(LONG x, LONG y) const { return {x, (desk_.barAtTop ? desk_.cy - 20 : 0) + y}; }
  // A terminal's pointer stands on the upper pixel of its cell: the nearest such row at or below y.
  LONG cellRow(LONG y) const { return (desk_.cy - 1 - y) % 2 ? y - 1 : y; }
  void click(POINTL p) {
    move(p.x, cellRow(p.y));
    button(true);
    button(false);
  }
  void openMenu() {
    xc::ui::openContextMenu(host_, host_.widget, onWidget(40, 13));
    pump();
  }
  // The centre of item i of count from the top, for a terminal's pointer.
  POINTL item(HWND menu, int i, int count = 4) {
    POINTL c = itemCentre(menu, i, count);
    return {c.x, cellRow(c.y)};
  }
  ::testing::AssertionResult onDesktop(const char* what, HWND h) {
    SWP p = pos(h);
    if (p.x >= 0 && p.y >= 0 && p.x + p.cx <= desk_.cx && p.y + p.cy <= desk_.cy)
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << " at " << p.x << "," << p.y << " size " << p.cx
                                         << "x" << p.cy << " is not wholly on " << desk_.name;
  }
  Desk desk_ = kDesks[0];
};

// Ink pixels (neither the menu's background, nor the highlight's, nor the frame's) in each item.
std::vector<int> inkPerItem(HWND menu, int count) {
  std::vector<uint32_t> px;
  LONG cx, cy;
  if (!os2x::pm::windowPixels(menu, &px, &cx, &cy)) return {};
  std::vector<int> ink(size_t(count), 0);
  LONG itemCy = (cy - 2) / count;
  for (LONG y = 1; y < cy - 1; ++y)
    for (LONG x = 1; x < cx - 1; ++x) {
      uint32_t c = px[size_t(y * cx + x)];
      if (c != 0xCCCCCC && c != 0x808080 && (y - 1) / itemCy < count)
        ++ink[size_t((y - 1) / itemCy)];
    }
  return ink;
}

TEST_F(UiFitTest, MenuLiesOnTheDesktopAndEveryItemIsReachable) {
  std::vector<int> normalInk;
  for (const Desk& d : kDesks) {
    desktop(d);
    openMenu();
    ASSERT_NE(state().menu, 0u) << d.name;
    EXPECT_TRUE(onDesktop("the menu", state().menu));
    EXPECT_EQ(pos(state().menu).cx, d.menu.cx) << d.name;
    EXPECT_EQ(pos(state().menu).cy, d.menu.cy) << d.name;
    // Every label whole where the items are as high as the font's ink (9 rows): as much ink as
    // on the screen (the ellipsis aside, drawn otherwise there).
    std::vector<int> ink = inkPerItem(state().menu, 4);
    if (normalInk.empty()) normalInk = ink;
    ASSERT_EQ(ink.size(), 4u) << d.name;
    for (size_t i = 0; i < 4; ++i) {
      if (d.menu.cy < 4 * 9 + 2)
        EXPECT_GT(ink[i], normalInk[i] / 2) << d.name << ", item " << i;
      else if (i == 0)
        EXPECT_GE(ink[i], normalInk[i] - 6) << d.name << ", item " << i;
      else
        EXPECT_EQ(ink[i], normalInk[i]) << d.name << ", item " << i;
    }
    // "Add widget" opens the classes beside it (or over the menu where there is no room), and
    // with them open each other item is still there for the pointer.
    for (int other : {-1, 0, 2, 3}) {
      host_.calls.clear();
      host_.quit = false;
      if (!state().menu) openMenu();
      click(item(state().menu, 1));
      ASSERT_NE(state().submenu, 0u) << d.name << ", item " << other;
      EXPECT_TRUE(onDesktop("the submenu", state().submenu));
      click(other < 0 ? item(state().submenu, 0, 1) : item(state().menu, other));
      const std::vector<std::string> calls[] = {
          {"add OZM_MASTER_QUENDAR"}, {}, {}, {"remove widget"}, {}};
      EXPECT_EQ(host_.calls, calls[other + 1]) << d.name << ", item " << other;
      EXPECT_EQ(state().palette != 0, other == 0) << d.name;
      EXPECT_EQ(host_.quit, other == 3) << d.name;
      EXPECT_EQ(state().menu, 0u) << d.name << ", item " << other;
      xc::ui::closeAll();
    }
  }
}

// Opened near an edge the menu flips: above the pointer at the bottom, below it at the top, left
// of it at the right edge; its classes go left of it where there is no room on the right.
struct EdgeCase {
  POINTL pointer;
  POINTL menu, submenu;  // lower-left corners
};

TEST_F(UiFitTest, MenuFlipsAtTheDesktopEdges) {
  desktop(kDesks[0]);
  const EdgeCase cases[] = {
      {{40, 13}, {40, 14}, {153, 14 + 74 - 1 - 18 - 20}},
      {{1020, 13}, {905, 14}, {905 + 2 - 95, 14 + 74 - 1 - 18 - 20}},
      {{1020, 760}, {905, 760 - 74}, {905 + 2 - 95, 760 - 1 - 18 - 20}},
      {{40, 760}, {40, 760 - 74}, {153, 760 - 1 - 18 - 20}},
  };
  for (const EdgeCase& c : cases) {
    xc::ui::openContextMenu(host_, host_.widget, c.pointer);
    ASSERT_NE(state().menu, 0u);
    SWP m = pos(state().menu);
    EXPECT_EQ(m.x, c.menu.x) << "pointer " << c.pointer.x << "," << c.pointer.y;
    EXPECT_EQ(m.y, c.menu.y) << "pointer " << c.pointer.x << "," << c.pointer.y;
    click(item(state().menu, 1));
    ASSERT_NE(state().submenu, 0u);
    SWP sub = pos(state().submenu);
    EXPECT_EQ(sub.x, c.submenu.x) << "pointer " << c.pointer.x << "," << c.pointer.y;
    EXPECT_EQ(sub.y, c.submenu.y) << "pointer " << c.pointer.x << "," << c.pointer.y;
    xc::ui::closeAll();
  }
}

// On a desktop too narrow for the classes beside the menu, hovering "Add widget" opens them over
// it, under the pointer: the click meant for "Add widget" adds nothing, a second one adds.
TEST_F(UiFitTest, SubmenuOpenedUnderThePointerLetsTheClickForItsMenuPass) {
  desktop(kDesks[3]);
  openMenu();
  POINTL add = item(state().menu, 1);
  move(add.x, add.y);
  ASSERT_NE(state().submenu, 0u);
  POINTL local = add;
  ASSERT_EQ(WinWindowFromPoint(HWND_DESKTOP, &local, TRUE), state().submenu)
      << "the classes are under the pointer";
  click(add);
  EXPECT_TRUE(host_.calls.empty());
  ASSERT_NE(state().submenu, 0u);
  click(add);
  EXPECT_EQ(host_.calls, std::vector<std::string>{"add OZM_MASTER_QUENDAR"});
  EXPECT_EQ(state().menu, 0u);
}

TEST_F(UiFitTest, PaletteLiesOnTheDesktopEveryColourReachesTheWidget) {
  for (const Desk& d : kDesks) {
    desktop(d);
    openMenu();
    ASSERT_NE(state().menu, 0u) << d.name;
    click(item(state().menu, 0));  // "Colour palette…"
    ASSERT_NE(state().palette, 0u) << d.name;
    ASSERT_TRUE(onDesktop("the palette", state().palette));
    SWP p = pos(state().palette);
    EXPECT_EQ(p.cx, d.palette.cx) << d.name;
    EXPECT_EQ(p.cy, d.palette.cy) << d.name;
    // The widget's rows nearest the bar's outer edge are its own, not the palette's.
    int covered = 0;
    for (LONG row = 0; row < d.widgetRows; ++row)
      for (LONG x = 0; x < 65; ++x) {
        POINTL at = onWidget(x, d.barAtTop ? 19 - row : row);
        covered += WinWindowFromPoint(HWND_DESKTOP, &at, TRUE) != host_.widget;
      }
    EXPECT_EQ(covered, 0) << d.name << ": widget pixels under the palette";
    // Each swatch, pressed where a terminal's pointer can stand, drags the colour it shows; dropped
    // on the widget, the colour becomes its background.
    std::vector<uint32_t> px;
    LONG cx, cy;
    ASSERT_TRUE(os2x::pm::windowPixels(state().palette, &px, &cx, &cy));
    std::vector<LONG> reached;
    const POINTL target = onWidget(40, d.barAtTop ? 19 - d.widgetRows / 2 : d.widgetRows / 2);
    for (int i = 0; i < state().paletteLayout.count(); ++i) {
      RECTL r = state().paletteLayout.swatch(i);
      POINTL at = {p.x + (r.xLeft + r.xRight) / 2, cellRow(p.y + (r.yBottom + r.yTop) / 2)};
      uint32_t shown = px[size_t((p.y + cy - 1 - at.y) * cx + at.x - p.x)];
      gDrops.clear();
      move(at.x, at.y);
      button(true);
      move(target.x, cellRow(target.y));
      button(false);
      ASSERT_EQ(gDrops.size(), 1u) << d.name << ", swatch " << i;
      EXPECT_EQ(uint32_t(gDrops[0].rgb), shown) << d.name << ", swatch " << i;
      reached.push_back(gDrops[0].rgb);
    }
    std::sort(reached.begin(), reached.end());
    reached.erase(std::unique(reached.begin(), reached.end()), reached.end());
    EXPECT_GE(reached.size(), 32u) << d.name;
    for (LONG want : {0xCCCCCC, 0x000000, 0x00FF00, 0xFF0000})
      EXPECT_TRUE(std::binary_search(reached.begin(), reached.end(), want))
          << d.name << std::hex << ": " << want;
    // The close box closes it.
    RECTL box = state().paletteLayout.closeBox();
    click({p.x + (box.xLeft + box.xRight) / 2, p.y + (box.yBottom + box.yTop) / 2});
    EXPECT_EQ(state().palette, 0u) << d.name << ": the close box";
    xc::ui::closeAll();
  }
}

// The colour being dragged stays wholly on the desktop wherever the pointer is, beside it and
// never under it: at the bottom edge it goes above the pointer, at the right edge left of it.
TEST_F(UiFitTest, DraggedColourStaysOnTheDesktop) {
  struct Case {
    const char* name;
    POINTL at;  // pointer, desktop
  };
  for (const Desk& d : kDesks) {
    desktop(d);
    openMenu();
    ASSERT_NE(state().menu, 0u) << d.name;
    click(item(state().menu, 0));
    ASSERT_NE(state().palette, 0u) << d.name;
    SWP p = pos(state().palette);
    RECTL r = state().paletteLayout.swatch(0);
    move(p.x + (r.xLeft + r.xRight) / 2, cellRow(p.y + (r.yBottom + r.yTop) / 2));
    button(true);
    const Case cases[] = {
        {"bottom edge", {30, 0}},
        {"top edge", {30, d.cy - 1}},
        {"right edge", {d.cx - 1, d.cy / 2}},
        {"lower right corner", {d.cx - 1, 0}},
        {"middle", {d.cx / 2, d.cy / 2}},
    };
    for (const Case& c : cases) {
      move(c.at.x, c.at.y);
      ASSERT_NE(state().drag, 0u) << d.name << ", " << c.name;
      SWP g = pos(state().drag);
      bool under = c.at.x >= g.x && c.at.x < g.x + g.cx && c.at.y >= g.y && c.at.y < g.y + g.cy;
      EXPECT_TRUE(onDesktop("the dragged colour", state().drag)) << d.name << ", " << c.name;
      EXPECT_FALSE(under) << d.name << ", " << c.name << ": the colour covers the pointer at "
                          << g.x << "," << g.y;
    }
    key(VK_ESC);
    button(false);
    xc::ui::closeAll();
  }
}

}  // namespace
