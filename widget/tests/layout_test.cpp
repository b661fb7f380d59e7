// Placement: the size answer, vertical centring on WM_SIZE, where the bar's filled part ends.
#include <gtest/gtest.h>

#include "world.h"

namespace {

TEST(Layout, SizeAnswerIsWPlusFiftyByTwentyAtAnyHeight)
{
  Isolated("size", [] {
    StartAtVolume(50);
    World w;
    HWND hwnd = w.Create(kColourSetup);
    for (LONG cy : {20, 30, 17}) {
      w.Resize(hwnd, cy);
      SIZEL szl = w.QuerySize(hwnd);
      EXPECT_EQ(szl.cx, 65) << "height " << cy;
      EXPECT_EQ(szl.cy, 20) << "height " << cy;
    }
  });
}

TEST(Layout, CentringTableForHeights17To30)
{
  Isolated("centring", [] {
    StartAtVolume(50);
    World w;
    HWND hwnd = w.Create(kColourSetup);
    struct {
      LONG cy, offset;
    } rows[] = {{17, -2}, {18, -1}, {19, -1}, {20, 0}, {21, 0}, {22, 0}, {23, 1},
                {24, 1},  {25, 2},  {26, 2},  {27, 3}, {28, 3}, {29, 4}, {30, 4},
                {30, 4},  {24, 1},  {30, 4},  {20, 0}};  // repeated sizes and jumps back
    for (auto r : rows) {
      SCOPED_TRACE("height " + std::to_string(r.cy));
      w.Resize(hwnd, r.cy);
      WinInvalidateRect(hwnd, nullptr, FALSE);
      ExpectLook(w, hwnd, {41, false, "50", r.offset});
    }
  });
}

TEST(Layout, CreationAfterCentringKeepsTheOffset)
{
  Isolated("second creation", [] {
    StartAtVolume(50);
    World w;
    HWND first = w.Create(kColourSetup, 30);
    HWND second = w.Create(kColourSetup, 30, 70);
    ExpectLook(w, second, {41, false, "50", 4});
    WinInvalidateRect(first, nullptr, FALSE);
    ExpectLook(w, first, {41, false, "50", 4});
  });
}

// After an arrow step at any height the widget looks exactly as one started at the new level:
// the step's pixels equal those of a whole repaint, and both equal the look.
TEST(Layout, ArrowStepAtEveryHeightEqualsAFreshStart)
{
  for (LONG cy = 17; cy <= 40; cy++)
    for (bool fUp : {true, false})
      Isolated("height " + std::to_string(cy) + (fUp ? ", up" : ", down"), [&] {
        StartAtVolume(50);
        World w;
        HWND hwnd = w.Create(kColourSetup, cy);
        w.ClickAt(hwnd, fUp ? 56 : 25, 13 + (cy - 21) / 2);
        const Look look = {fUp ? 42 : 40, false, fUp ? "53" : "47", (cy - 21) / 2};
        ExpectLook(w, hwnd, look);
        std::vector<uint32_t> stepped = w.px;
        WinInvalidateRect(hwnd, nullptr, FALSE);
        w.Snap(hwnd);
        EXPECT_TRUE(stepped == w.px) << "the step left pixels a whole repaint draws otherwise";
      });
}

struct ClickCase {
  bool fFromW;  // x is W + dx, else dx
  LONG dx, y;
  std::vector<std::string> audio;
};

// Starting at 50: the up arrow covers columns W + 37 to W + 46 and rows 9 to 18; the bar's hit
// area covers columns 21 to W + 46.
const ClickCase kEdgeClicks[] = {
    {true, 36, 13, {}},        {true, 37, 13, {"set 53"}}, {true, 46, 13, {"set 56"}},
    {true, 47, 13, {}},        {true, 41, 19, {}},         {true, 41, 8, {}},
    {true, 41, 9, {"set 59"}}, {true, 47, 3, {}},          {false, 20, 0, {}},
};

// A press on the bar's hit area sets the level of its x (single-precision rule) and the release
// clicks.
struct BarPress {
  bool fFromW;
  LONG dx, y;
};
const BarPress kBarPresses[] = {{true, 46, 0}, {false, 21, 0}, {true, 46, 4}};

TEST(Layout, WidthOfHundredPlacesTheElements)
{
  for (const FontWidth &f : kFontWidths) {
    Isolated(std::string("W ") + std::to_string(f.W), [&] {
      StartAtVolume(50);
      World w;
      w.GiveFont(f.font);
      HWND hwnd = w.Create(kColourSetup);
      const LONG W = f.W, cxBar = W + 26;
      EXPECT_STREQ(w.pStats->szLastFont, "2.System VIO") << "the font the widget asks for";
      SIZEL szl = w.QuerySize(hwnd);
      EXPECT_EQ(szl.cx, W + 50);
      EXPECT_EQ(szl.cy, 20);
      ExpectLook(w, hwnd, {21 + cxBar * 50 / 100, false, "50", 0, 0, 301, 303, W});
      w.TakeAudio();
      for (const ClickCase &c : kEdgeClicks) {
        w.ClickAt(hwnd, (c.fFromW ? W : 0) + c.dx, c.y);
        EXPECT_EQ(w.TakeAudio(), c.audio)
            << "click at (" << (c.fFromW ? "W + " : "") << c.dx << ", " << c.y << ")";
      }
      // An arrow step repaints exactly rclBarArea.
      FillWindow(hwnd, kMarker);
      w.ClickAt(hwnd, W + 41, 13);
      EXPECT_EQ(w.TakeAudio(), (std::vector<std::string>{"set 62"}));
      const RECTL rclBarArea = {21, 2, W + 47, 23};
      Look look = {21 + cxBar * 62 / 100, false, "62", 0, 0, 301, 303, W};
      look.prclRepainted = &rclBarArea;
      ExpectLook(w, hwnd, look);
      for (const BarPress &c : kBarPresses) {
        LONG x = (c.fFromW ? W : 0) + c.dx;
        int level = int(100.0 * double(float(x - 21) / float(cxBar)));
        w.ClickAt(hwnd, x, c.y);
        EXPECT_EQ(w.TakeAudio(),
                  (std::vector<std::string>{"set " + std::to_string(level), "play 102 300"}))
            << "press at (" << (c.fFromW ? "W + " : "") << c.dx << ", " << c.y << ")";
      }
    });
  }
}

}  // namespace
