// The presenter's shape: PM's windows against what a front end shows, and the scaled copy of a
// surface into a picture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "present.h"

namespace {

using namespace xc::frontends;
using os2x::pm::SurfaceView;

// The pixels can be null because diffFrame never reads them. Width and height come from the
// rectangle, so {5, 5, 5, 9} gets width 0 and showable() turns it down.
SurfaceView view(HWND hwnd, RECTL r, bool visible = true) {
  return {hwnd, r, r.xRight - r.xLeft, r.yTop - r.yBottom, nullptr, 0, visible};
}

std::string rect(const RECTL& r) {
  return std::to_string(r.xLeft) + "," + std::to_string(r.yBottom) + "-" +
         std::to_string(r.xRight) + "," + std::to_string(r.yTop);
}

// "created 0x101; moved 0x102; destroyed 0x103; damage 0x101 0,0-4,4": a frame as one line.
std::string describe(const Frame& f) {
  std::string s;
  auto hwnds = [&](const char* what, const std::vector<size_t>& at) {
    s += what;
    // `created` and `moved` hold indexes into the frame's own views, while `destroyed` holds
    // handles, because a window that is gone may have no view.
    for (size_t i : at) s += " " + std::to_string(f.views[i].hwnd);
    s += "; ";
  };
  hwnds("created", f.created);
  hwnds("moved", f.moved);
  s += "destroyed";
  for (HWND h : f.destroyed) s += " " + std::to_string(h);
  s += "; damage";
  // The map is ordered by handle and each list keeps the order of the damage, so the text is the
  // same on every run.
  for (const auto& [hwnd, rects] : f.damage)
    for (const RECTL& r : rects) s += " " + std::to_string(hwnd) + " " + rect(r);
  return s;
}

// The last case works out the clipping: {40, 10, 60, 30} crosses the bar, which ends at y = 20,
// and the menu, which starts there and ends at x = 50. It is split into 40,10-60,20 and
// 40,20-50,30, and the second rectangle touches neither.
TEST(Present, PmWindowsAgainstWhatIsShown) {
  const RECTL bar = {0, 0, 100, 20}, menu = {10, 20, 50, 80};
  struct Case {
    const char* name;
    std::vector<SurfaceView> views;
    std::vector<RECTL> damage;
    // When false, differences between `views` and `shown` must go unreported, even a resized bar
    // or a window that is missing.
    bool layout;
    ShownRects shown;
    const char* expected;
  } cases[] = {
      {"the first frame makes every window",
       {view(1, bar), view(2, menu)},
       {},
       true,
       {},
       "created 1 2; moved; destroyed; damage"},
      {"a hidden window and one without pixels are not made",
       {view(1, bar), view(2, menu, false), view(3, {5, 5, 5, 9})},
       {},
       true,
       {},
       "created 1; moved; destroyed; damage"},
      {"a moved window, a resized one, one in place",
       {view(1, bar), view(2, {10, 20, 50, 81}), view(3, {0, 30, 5, 35})},
       {},
       true,
       {{1, bar}, {2, menu}, {3, {1, 30, 6, 35}}},
       "created; moved 2 3; destroyed; damage"},
      {"a window PM hid or destroyed goes",
       {view(1, bar), view(2, menu, false)},
       {},
       true,
       {{1, bar}, {2, menu}, {7, menu}},
       "created; moved; destroyed 2 7; damage"},
      {"without a layout change only damage counts",
       {view(1, {0, 0, 100, 25})},
       {{0, 0, 4, 4}},
       false,
       {{1, bar}, {9, menu}},
       "created; moved; destroyed; damage 1 0,0-4,4"},
      {"damage is cut to each window it touches, and a hidden one gets none",
       {view(1, bar), view(2, menu), view(3, {0, 0, 100, 100}, false)},
       {{40, 10, 60, 30}, {200, 200, 210, 210}},
       false,
       {{1, bar}, {2, menu}},
       "created; moved; destroyed; damage 1 40,10-60,20 2 40,20-50,30"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(describe(diffFrame(c.views, c.damage, c.layout, c.shown)), c.expected) << c.name;
}

// A 3 x 2 surface with the pixels 1..6 (row 0 on top), at the desktop's (10, 100).
struct Blit {
  const char* name;
  // In desktop coordinates, y upward: {12, 100, 13, 101} is column 12 - 10 = 2 and row 102 - 101 =
  // 1, the pixel with value 6.
  RECTL r;
  // The width and height are the picture's. At 5 x 3 and scale 2 there is room for 5 / 2 = 2
  // columns and 3 / 2 = 1 row, so 4 x 2 picture pixels are written.
  int scale, width, height, x0, y0;
  PixelForm form;
  std::vector<uint32_t> expected;  // the picture, 0 where nothing was written
  // In picture pixels from the top left, so the offset x0, y0 is included; all zeros when nothing
  // was copied.
  ScreenRect wrote;
};

TEST(Present, ScaledCopyIntoAPicture) {
  // The 0xAA shows that the source's top byte is masked off before the form's alpha goes in.
  const uint32_t surface[] = {0xAA000001, 2, 3, 4, 5, 6};
  // The stride of 3 counts pixels, not bytes.
  SurfaceView v = {1, {10, 100, 13, 102}, 3, 2, surface, 3, true};
  const Blit cases[] = {
      {"the whole window at scale 1, its top byte dropped",
       v.rclDesktop,
       1,
       3,
       2,
       0,
       0,
       {},
       {1, 2, 3, 4, 5, 6},
       {0, 0, 3, 2}},
      {"scale 2: each pixel a 2 x 2 block",
       v.rclDesktop,
       2,
       6,
       4,
       0,
       0,
       {},
       {1, 1, 2, 2, 3, 3, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 4, 4, 5, 5, 6, 6},
       {0, 0, 6, 4}},
      {"a damaged rectangle: the lower right pixel only",
       {12, 100, 13, 101},
       1,
       3,
       2,
       0,
       0,
       {},
       {0, 0, 0, 0, 0, 6},
       {2, 1, 1, 1}},
      {"damage beyond the window is cut to it",
       {0, 101, 11, 200},
       1,
       3,
       2,
       0,
       0,
       {},
       {1, 0, 0, 0, 0, 0},
       {0, 0, 1, 1}},
      {"at an offset, in a larger picture, opaque",
       v.rclDesktop,
       1,
       5,
       3,
       1,
       1,
       {0xFF000000u, false},
       {0, 0, 0, 0, 0, 0, 0xFF000001, 0xFF000002, 0xFF000003, 0, 0, 0xFF000004, 0xFF000005,
        0xFF000006, 0},
       {1, 1, 3, 2}},
      {"a picture smaller than the window takes whole blocks only",
       v.rclDesktop,
       2,
       5,
       3,
       0,
       0,
       {},
       {1, 1, 2, 2, 0, 1, 1, 2, 2, 0, 0, 0, 0, 0, 0},
       {0, 0, 4, 2}},
      {"the bytes reversed for a display that reads them so",
       {10, 101, 11, 102},
       1,
       1,
       1,
       0,
       0,
       {0, true},
       {0x01000000},
       {0, 0, 1, 1}},
      {"a rectangle outside the window writes nothing",
       {0, 0, 5, 5},
       1,
       3,
       2,
       0,
       0,
       {},
       {0, 0, 0, 0, 0, 0},
       {0, 0, 0, 0}},
  };
  for (const Blit& c : cases) {
    // Starts as zeros, so a pixel the copy left alone can be told from one it wrote.
    std::vector<uint32_t> picture(size_t(c.width) * size_t(c.height), 0);
    const ScreenRect w =
        blitScaled(v, c.r, c.scale, {picture.data(), c.width, c.height}, c.x0, c.y0, c.form);
    // Compares the whole picture, so a write outside the expected blocks fails as surely as a
    // missing one.
    EXPECT_EQ(picture, c.expected) << c.name;
    EXPECT_EQ(std::vector<int>({w.x, w.y, w.w, w.h}),
              std::vector<int>({c.wrote.x, c.wrote.y, c.wrote.w, c.wrote.h}))
        << c.name;
  }
}

}  // namespace
