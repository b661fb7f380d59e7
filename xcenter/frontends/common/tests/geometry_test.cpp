// Desktop to screen coordinates, at every scale.
#include <gtest/gtest.h>

#include "geometry.h"

namespace {

using namespace xc::frontends;

TEST(ScreenMap, EveryScreenPixelOfADesktopPixelMapsBackToIt) {
  for (int scale : {1, 2, 3}) {
    ScreenMap m{scale, 768};
    // The negative values catch a division that rounds toward zero: at scale 2, desktop x -3
    // covers screen x -6 and -5, and -5 / 2 would give -2.
    for (LONG dx : {-3L, -1L, 0L, 5L, 1023L})
      for (LONG dy : {-2L, 0L, 19L, 767L, 800L}) {
        ScreenRect r = m.toScreen({dx, dy, dx + 1, dy + 1});
        ASSERT_EQ(r.w, scale);
        for (int sx = 0; sx < scale; ++sx)
          for (int sy = 0; sy < scale; ++sy) {
            POINTL p = m.toDesktop(r.x + sx, r.y + sy);
            EXPECT_EQ(p.x, dx) << "scale " << scale << " screen " << r.x + sx << "," << r.y + sy;
            EXPECT_EQ(p.y, dy) << "scale " << scale << " screen " << r.x + sx << "," << r.y + sy;
          }
      }
  }
}

TEST(ScreenMap, BarAtTheBottomEdge) {
  ScreenMap m{2, 384};
  ScreenRect r = m.toScreen({0, 0, 512, 20});
  EXPECT_EQ(r.x, 0);
  // Desktop y grows upward and screen y downward, so the bar's top edge, y = 20 of 384, lands at
  // (384 - 20) * 2 = 728.
  EXPECT_EQ(r.y, 768 - 40);
  EXPECT_EQ(r.w, 1024);
  EXPECT_EQ(r.h, 40);
}

}  // namespace
