// The colour palette and the context menu on PM itself: real windows, real input through PM's
// front-end interface, real pixels.
#include <gtest/gtest.h>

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
// A global, since a window procedure is a plain function and cannot reach the fixture. SetUp()
// empties it, and the drag test does so before each case.
std::vector<Drop> gDrops;

MRESULT EXPENTRY targetProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_PRESPARAMCHANGED) {
    // No RGB value is -1, so a parameter that cannot be read fails the colour comparison instead
    // of passing as black.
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
  std::vector<WidgetClassInfo> widgetClasses() override { return {{"OZM_MASTER_QUENDAR", "Master Volume"}}; }
  bool addWidget(const std::string& cls) override { return calls.push_back("add " + cls), true; }
  bool removeWidget(HWND h) override {
    return calls.push_back(h == widget ? "remove widget" : "remove other"), true;
  }
};

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os2x::pm::setDesktopSize(400, 300);
    host_.habValue = WinInitialize(0);
    hmq_ = WinCreateMsgQueue(host_.habValue, 0);
    // Static because each test gets a new fixture object, while the classes are registered once
    // for the run. The flag is set after both calls succeed, so a failure is tried again by the
    // next test.
    static bool registered = false;
    if (!registered) {
      ASSERT_TRUE(xc::ui::registerClasses(host_.habValue));
      ASSERT_TRUE(WinRegisterClass(host_.habValue, "UiTestTarget", targetProc, 0, 0));
      registered = true;
    }
    // The bar covers x 0..299 and y 0..19, the widget x 100..164 of that. So {120, 10} hits the
    // widget, {20, 10} the bare bar and {390, 290} neither.
    host_.bar = WinCreateWindow(HWND_DESKTOP, "UiTestTarget", "", WS_VISIBLE, 0, 0, 300, 20, 0,
                                HWND_TOP, 1, nullptr, nullptr);
    host_.widget = WinCreateWindow(host_.bar, "UiTestTarget", "", WS_VISIBLE, 100, 0, 65, 20,
                                   host_.bar, HWND_TOP, 2, nullptr, nullptr);
    gDrops.clear();
    pump();
  }
  void TearDown() override {
    // Popups close first: state() is shared between tests, and one left open would carry over into
    // the next. The pump has to run while the message queue still exists.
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
  // The modifiers are set before the button event, so they are in place when it is handled. The
  // default of 0 also clears a Ctrl left by an earlier call.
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
    // The 2 is a one-pixel border at top and bottom. A menu at y 11, 82 high with 4 items, has
    // items of 20; item 2 fills rows 32..51, and its centre comes out as 11 + 82 - 1 - 40 - 10 =
    // 42.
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
    // The colour follows the pointer in its own small top-level window, beside the pointer.
    ASSERT_NE(state().drag, 0u) << c.name;
    SWP d = pos(state().drag);
    EXPECT_GT(d.x, c.dropAt.x) << c.name;
    // The top row of the drag window is d.y + d.cy - 1, so it must end below the pointer's row and
    // leave the spot being pointed at uncovered.
    EXPECT_LT(d.y + d.cy, c.dropAt.y + 1) << c.name;
    std::vector<uint32_t> px;
    LONG cx, cy;
    ASSERT_TRUE(os2x::pm::windowPixels(state().drag, &px, &cx, &cy));
    EXPECT_EQ(px[size_t(cy / 2 * cx + cx / 2)], uint32_t(xc::ui::paletteColours()[size_t(c.swatch)])) << c.name;
    // Ctrl goes down only here; the press had no modifier. The foreground case thus shows that the
    // release decides which colour is set.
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
  // The pointer is over the widget, so a drag that survived Esc would add an entry to gDrops at
  // this release.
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
    // Pixel rows run from the top, swatch rectangles from the bottom, so y becomes cy - 1 - y:
    // with cy 100, a centre at y 20 is row 79. The frame check below uses cy - yTop because yTop
    // is exclusive: the highest row of the swatch is yTop - 1.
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
  int item;                       // clicked, from the top
  std::vector<std::string> calls; // host calls that follow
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
    // Every case passes the same point, which lies over the widget, so it is the window handle
    // that makes Remove widget enabled or disabled.
    xc::ui::openContextMenu(host_, c.overWidget ? host_.widget : host_.bar, {120, 10});
    pump();
    ASSERT_NE(state().menu, 0u) << c.name;
    EXPECT_GE(pos(state().menu).y, 11) << c.name << ": above the pointer";
    // The 4 must equal the number of items in the menu; with another count the computed centres
    // drift onto neighbouring items.
    POINTL at = itemCentre(state().menu, c.item, 4);
    move(at.x, at.y);
    button(true);
    button(false);
    EXPECT_EQ(host_.calls, c.calls) << c.name;
    EXPECT_EQ(host_.quit, c.quit) << c.name;
    EXPECT_EQ(state().palette != 0, c.palette) << c.name;
    EXPECT_EQ(state().menu != 0, c.menuOpen) << c.name;
    // Some cases end with the palette or the menu still open, which would spoil the checks of the
    // next one.
    xc::ui::closeAll();
  }
}

TEST_F(UiTest, AddWidgetSubmenuListsTheLoadedClasses) {
  xc::ui::openContextMenu(host_, host_.bar, {120, 10});
  POINTL add = itemCentre(state().menu, 1, 4);
  move(add.x, add.y);
  ASSERT_NE(state().submenu, 0u) << "hovering Add widget opens the classes";
  // The count is 1 because FakeHost offers a single class. Moving there leaves the Add widget
  // item, and the submenu has to stay open meanwhile.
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
  // The click lands on the empty desktop; it should close the menu without choosing an item, hence
  // no host call and no quit.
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
  // Row 2, column 2 is just inside the one-pixel border. The second item starts at row 1 + itemCy,
  // so with items of 20 its sample is taken at row 23.
  EXPECT_EQ(px[size_t(2 * cx + 2)], hilite) << "first item, top-left inside";
  EXPECT_EQ(px[size_t((1 + itemCy + 2) * cx + 2)], menu) << "second item";
}

}  // namespace
