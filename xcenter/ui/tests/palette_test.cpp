// The palette's colours and its swatch layout.
#include <gtest/gtest.h>

#include <algorithm>

#include "palette_layout.h"
#include "ui_internal.h"

namespace {

TEST(Palette, AtLeast32ColoursWithTheWidgetDefaults) {
  xc::ui::PaletteLayout layout;
  int n = xc::ui::PaletteLayout::kCols * xc::ui::PaletteLayout::kRows;
  EXPECT_GE(n, 32);
  std::vector<LONG> colours;
  for (int i = 0; i < n; ++i) colours.push_back(xc::ui::paletteColours().at(size_t(i)));
  for (LONG want : {0xCCCCCC, 0x000000, 0x00FF00, 0xFF0000})
    EXPECT_NE(std::find(colours.begin(), colours.end(), want), colours.end()) << std::hex << want;
  std::vector<LONG> sorted = colours;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end()) << "a colour twice";
  // Swatch hit tests: each swatch's corners hit it, the gap beside it hits none.
  for (int i = 0; i < n; ++i) {
    RECTL r = layout.swatch(i);
    EXPECT_EQ(layout.hit({r.xLeft, r.yBottom}), i);
    EXPECT_EQ(layout.hit({r.xRight - 1, r.yTop - 1}), i);
    EXPECT_EQ(layout.hit({r.xRight, r.yBottom}), -1) << "the gap right of " << i;
    EXPECT_EQ(layout.hit({r.xLeft, r.yBottom - 1}), -1) << "the gap below " << i;
  }
}

}  // namespace
