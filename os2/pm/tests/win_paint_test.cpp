// Painting with real pixels: the update region clips WM_PAINT, windows clip to themselves and
// (with WS_CLIPCHILDREN) their children, and the front end hears what changed where.
#include "win_harness.h"

#include <algorithm>
#include <functional>
#include <string>

using namespace wintest;

namespace {

// Colours are 0xRRGGBB, the form in which the surface holds its pixels, as the front end test
// reads them back. The legend gives zero its own sign, so such a pixel can't pass for white
// ground.
constexpr LONG kWhite = 0xFFFFFF, kRed = 0xFF0000, kBlue = 0x0000FF, kGreen = 0x00FF00;
const std::vector<std::pair<uint32_t, char>> kLegend = {
    {kWhite, '.'}, {kRed, 'R'}, {kBlue, 'B'}, {kGreen, 'G'}, {0, '0'}};

class Paint : public WinTest {
 protected:
  // Draws at once through a window PS, outside any paint cycle. The RGB table must come before
  // WinFillRect, which would otherwise take the value as a colour index. A failed ASSERT_NE
  // returns from this helper only, and the calling test goes on.
  void fill(HWND hwnd, RECTL rcl, LONG rgb) {
    HPS hps = WinGetPS(hwnd);
    ASSERT_NE(hps, NULLHANDLE);
    GpiCreateLogColorTable(hps, 0, LCOLF_RGB, 0, 0, nullptr);
    WinFillRect(hps, &rcl, rgb);
    WinReleasePS(hps);
  }
};

TEST_F(Paint, WmPaintIsClippedToTheUpdateRegion) {
  HWND h = window(HWND_DESKTOP, 100, 100, 14, 6, kNoFill);
  settle();
  fill(h, {0, 0, 14, 6}, kWhite);
  WinSetWindowULong(h, 0, ULONG(kRed));  // the procedure fills its whole paint rectangle
  // PM counts y from the bottom and leaves out the right and top edges, while rows() lists the top
  // row first. So {2, 1, 5, 3} covers columns 2 to 4 at y 1 and 2, which are the strings at index
  // 3 and 4 of the six.
  RECTL a{2, 1, 5, 3}, b{10, 2, 12, 5};
  WinInvalidateRect(h, &a, FALSE);
  WinInvalidateRect(h, &b, FALSE);
  // Paints synchronously, with no message loop. The procedure fills the bounding box of both
  // rectangles, so white left between them shows that the region itself is the clip.
  WinUpdateWindow(h);
  EXPECT_EQ(rows(h, kLegend), (std::vector<std::string>{
                                  "..............",
                                  "..........RR..",
                                  "..........RR..",
                                  "..RRR.....RR..",
                                  "..RRR.........",
                                  "..............",
                              }));
}

TEST_F(Paint, BeginPaintGivesTheBoundingBoxAndEmptiesTheRegion) {
  HWND h = window(HWND_DESKTOP, 100, 100, 14, 6, kNoFill);
  settle();
  // The two rectangles join to the box {2, 1, 12, 5}: the smaller left and bottom edges, the
  // larger right and top ones.
  RECTL a{2, 1, 5, 3}, b{10, 2, 12, 5}, got, upd;
  WinInvalidateRect(h, &a, FALSE);
  WinInvalidateRect(h, &b, FALSE);
  HPS hps = WinBeginPaint(h, NULLHANDLE, &got);
  ASSERT_NE(hps, NULLHANDLE);
  EXPECT_EQ(got.xLeft, 2);
  EXPECT_EQ(got.yBottom, 1);
  EXPECT_EQ(got.xRight, 12);
  EXPECT_EQ(got.yTop, 5);
  // The region is emptied by WinBeginPaint itself, so this holds before WinEndPaint is called.
  EXPECT_FALSE(WinQueryUpdateRect(h, &upd));
  // nested: a second WinBeginPaint finds nothing left to paint
  RECTL inner;
  HPS hps2 = WinBeginPaint(h, NULLHANDLE, &inner);
  EXPECT_NE(hps2, hps);
  EXPECT_TRUE(WinIsRectEmpty(0, &inner));
  EXPECT_TRUE(WinEndPaint(hps2));
  EXPECT_TRUE(WinEndPaint(hps));
  EXPECT_FALSE(WinEndPaint(hps)) << "ended once";
}

TEST_F(Paint, BeginPaintOnAGivenPsRestoresItsClipAtTheEnd) {
  HWND h = window(HWND_DESKTOP, 100, 100, 8, 2, kNoFill);
  settle();
  HPS hps = WinGetPS(h);
  GpiCreateLogColorTable(hps, 0, LCOLF_RGB, 0, 0, nullptr);
  RECTL all{0, 0, 8, 2}, part{0, 0, 2, 2}, got;
  WinFillRect(hps, &all, kWhite);
  WinInvalidateRect(h, &part, FALSE);
  ASSERT_EQ(WinBeginPaint(h, hps, &got), hps);
  // Asks for all eight columns, but only 0 and 1 are in the update region and turn red.
  WinFillRect(hps, &all, kRed);
  WinEndPaint(hps);
  // Columns 6 and 7 lie outside the invalidated part, so blue can appear there only if WinEndPaint
  // has lifted the paint clip. The PS belongs to the caller and stays usable until WinReleasePS.
  RECTL right{6, 0, 8, 2};
  WinFillRect(hps, &right, kBlue);  // the whole window again
  WinReleasePS(hps);
  EXPECT_EQ(rows(h, kLegend), (std::vector<std::string>{"RR....BB", "RR....BB"}));
}

struct ChildClipCase {
  const char* name;
  ULONG parentStyle;
  // Expected rows of the parent, top row first.
  std::vector<std::string> want;
};

TEST_F(Paint, ParentAndChildClipping) {
  const ChildClipCase cases[] = {
      {"clip children",
       WS_VISIBLE | WS_CLIPCHILDREN,
       {"RRRRRRRRRR", "RRRRGGGRRR", "RRRRGGGRRR", "RRRRRRRRRR"}},
      {"paint over children", WS_VISIBLE, {"RRRRRRRRRR", "RRRRRRRRRR", "RRRRRRRRRR", "RRRRRRRRRR"}},
  };
  for (const ChildClipCase& c : cases) {
    SCOPED_TRACE(c.name);
    HWND top = window(HWND_DESKTOP, 100, 100, 10, 4, kNoFill, c.parentStyle);
    HWND child = window(top, 4, 1, 3, 2, kNoFill);
    settle();
    fill(child, {-5, -5, 50, 50}, kGreen);  // stays inside the child
    // The parent paints last, so only clipping can save the green. The child at (4, 1), 3 by 2,
    // takes columns 4 to 6 of the two middle rows.
    fill(top, {0, 0, 10, 4}, kRed);
    EXPECT_EQ(rows(top, kLegend), c.want);
    // Without WS_CLIPCHILDREN the child reads back the parent's red: what the parent draws over it
    // replaces the child's picture too.
    EXPECT_EQ(rows(child, kLegend),
              (std::vector<std::string>{c.parentStyle & WS_CLIPCHILDREN ? "GGG" : "RRR",
                                        c.parentStyle & WS_CLIPCHILDREN ? "GGG" : "RRR"}));
    WinDestroyWindow(top);
  }
}

// Side-by-side siblings clip nothing of each other; once one is moved, sized, shown or restyled
// over the other, a drawing in the lower one leaves the upper one alone.
TEST_F(Paint, SiblingsClipOnceTheyComeToOverlap) {
  const struct {
    const char* name;
    std::function<void(HWND upper)> act;
  } cases[] = {
      {"moved over", [](HWND u) { WinSetWindowPos(u, 0, 2, 0, 0, 0, SWP_MOVE); }},
      {"grown over", [](HWND u) { WinSetWindowPos(u, 0, 2, 0, 4, 2, SWP_MOVE | SWP_SIZE); }},
      {"shown over", [](HWND u) { WinShowWindow(u, TRUE); }},
      {"made visible by its style",
       [](HWND u) { WinSetWindowULong(u, QWL_STYLE, WS_VISIBLE | WS_CLIPSIBLINGS); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The start position depends on the text of the case name. Names with "shown" or "visible"
    // start hidden and already at x 2; the others start visible at x 4, beside the lower window.
    // Renaming a case can change its setup.
    bool hidden = std::string(c.name).find("visible") != std::string::npos ||
                  std::string(c.name).find("shown") != std::string::npos;
    HWND top = window(HWND_DESKTOP, 100, 100, 8, 2, kNoFill);
    HWND lower = window(top, 0, 0, 4, 2, kNoFill, WS_VISIBLE | WS_CLIPSIBLINGS);
    HWND upper =
        window(top, hidden ? 2 : 4, 0, 4, 2, kNoFill, (hidden ? 0 : WS_VISIBLE) | WS_CLIPSIBLINGS);
    settle();
    fill(top, {0, 0, 8, 2}, kWhite);
    fill(lower, {0, 0, 4, 2}, kRed);  // while they lie apart
    c.act(upper);
    fill(upper, {0, 0, 4, 2}, kBlue);
    // The lower window spans columns 0 to 3 and the upper one now 2 to 5. Columns 2 and 3 must
    // stay blue although the lower one paints last, which gives RRBBBB. Columns 6 and 7 are not
    // compared.
    fill(lower, {0, 0, 4, 2}, kRed);
    EXPECT_EQ(rows(top, kLegend).front().substr(0, 6), "RRBBBB");
    WinDestroyWindow(top);
  }
}

TEST_F(Paint, ChildIsClippedToItsParent) {
  HWND top = window(HWND_DESKTOP, 100, 100, 6, 3, kNoFill);
  // A 10 by 10 child at (3, 1) in a 6 by 3 parent leaves only columns 3 to 5 at y 1 and 2 to draw
  // on.
  HWND child = window(top, 3, 1, 10, 10, kNoFill);
  settle();
  fill(top, {0, 0, 6, 3}, kWhite);
  fill(child, {0, 0, 10, 10}, kBlue);
  EXPECT_EQ(rows(top, kLegend), (std::vector<std::string>{"...BBB", "...BBB", "......"}));
}

TEST_F(Paint, HiddenWindowsDrawNothing) {
  HWND top = window(HWND_DESKTOP, 100, 100, 4, 1, kNoFill);
  HWND child = window(top, 0, 0, 2, 1, kNoFill, 0);  // not visible
  settle();
  fill(top, {0, 0, 4, 1}, kWhite);
  // A hidden window still gets a valid PS, as fill() asserts, but nothing drawn through it reaches
  // the parent's pixels.
  fill(child, {0, 0, 2, 1}, kRed);
  EXPECT_EQ(rows(top, kLegend), (std::vector<std::string>{"...."}));
}

TEST_F(Paint, FrontEndLearnsDamageAndLayout) {
  // Taking the changes also clears them, so this call throws away whatever was collected before
  // the window exists.
  os2x::pm::takeChanges();
  HWND h = window(HWND_DESKTOP, 100, 200, 10, 10, kNoFill);
  settle();
  os2x::pm::Changes first = os2x::pm::takeChanges();
  EXPECT_TRUE(first.layoutChanged);
  fill(h, {1, 1, 3, 4}, kRed);
  os2x::pm::Changes c = os2x::pm::takeChanges();
  EXPECT_FALSE(c.layoutChanged);
  ASSERT_EQ(c.damage.size(), 1u);
  // Damage is reported in desktop coordinates: {1, 1, 3, 4} in a window at (100, 200) becomes
  // {101, 201, 103, 204}.
  EXPECT_EQ(c.damage[0].xLeft, 101);
  EXPECT_EQ(c.damage[0].yBottom, 201);
  EXPECT_EQ(c.damage[0].xRight, 103);
  EXPECT_EQ(c.damage[0].yTop, 204);
  EXPECT_TRUE(os2x::pm::takeChanges().damage.empty());
  auto views = os2x::pm::surfaces();
  auto it = std::find_if(views.begin(), views.end(), [&](const auto& v) { return v.hwnd == h; });
  ASSERT_NE(it, views.end());
  EXPECT_EQ(it->rclDesktop.xLeft, 100);
  EXPECT_EQ(it->rclDesktop.yTop, 210);
  EXPECT_EQ(it->cx, 10);
  ASSERT_NE(it->pixels, nullptr);
  // The pixel at x 1, y 1 is in row 10 - 1 - 1 = 8 from the top, at index 8 * 10 + 1 = 81, inside
  // the red fill.
  EXPECT_EQ(it->pixels[size_t(10 - 1 - 1) * 10 + 1], uint32_t(kRed)) << "row 0 is the top row";
  WinSetWindowPos(h, 0, 0, 0, 0, 0, SWP_HIDE);
  EXPECT_TRUE(os2x::pm::takeChanges().layoutChanged);
}

TEST_F(Paint, SizeChangeResizesTheSurface) {
  HWND h = window(HWND_DESKTOP, 100, 100, 4, 2, kNoFill);
  settle();
  WinSetWindowPos(h, 0, 0, 0, 6, 3, SWP_SIZE);
  os2x::pm::SurfaceView v;
  // The surface has its new size as soon as WinSetWindowPos returns, before any message is pumped.
  ASSERT_TRUE(os2x::pm::surface(h, &v));
  EXPECT_EQ(v.cx, 6);
  EXPECT_EQ(v.cy, 3);
  // The colour must be set before pump(), because the waiting paint reads it then.
  WinSetWindowULong(h, 0, ULONG(kBlue));
  pump();  // the grown window is painted whole
  EXPECT_EQ(rows(h, kLegend), (std::vector<std::string>{"BBBBBB", "BBBBBB", "BBBBBB"}));
}

}  // namespace
