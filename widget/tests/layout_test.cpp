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
    struct { LONG cy, offset; } rows[] = {
        {17, -2}, {18, -1}, {19, -1}, {20, 0}, {21, 0}, {22, 0}, {23, 1}, {24, 1},
        {25, 2}, {26, 2}, {27, 3}, {28, 3}, {29, 4}, {30, 4},
        {30, 4}, {24, 1}, {30, 4}, {20, 0}};  // repeated sizes and jumps back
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

}  // namespace
