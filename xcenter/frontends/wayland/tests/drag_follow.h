// drag_follow.h - the check that a colour carried from the palette follows the pointer, shared
// by the bar's tests on each compositor: they differ in how they move the pointer and take the
// screen, not in what a drag must look like. Include it after gtest.
#ifndef XC_WAYLAND_TESTS_DRAG_FOLLOW_H
#define XC_WAYLAND_TESTS_DRAG_FOLLOW_H

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "palette_layout.h"
#include "process_support.h"

namespace wltest {

struct ScreenPoint {
  int x, y;
};

// The middle of the carried colour for a pointer at `at` of a cx x cy screen (rows from the top).
inline ScreenPoint dragColourAt(ScreenPoint at, int cx, int cy) {
  const POINTL o = xc::ui::PaletteLayout::dragOrigin({at.x, cy - 1 - at.y}, cx, cy);
  const int half = xc::ui::PaletteLayout::kDragSize / 2;
  return {int(o.x) + half, cy - int(o.y) - xc::ui::PaletteLayout::kDragSize + half};
}

// With a colour held, moves the pointer along `path`: at each point the colour stands beside
// the pointer, and the palette (seen at `probe`) stays where it was opened, as in `withPalette`.
template <class Picture, class Move, class Screen>
void expectColourFollows(const std::vector<ScreenPoint>& path, int cx, int cy, uint32_t colour,
                         ScreenPoint probe, const Picture& withPalette, Move move, Screen screen) {
  for (const ScreenPoint& at : path) {
    ASSERT_TRUE(move(at.x, at.y));
    const ScreenPoint where = dragColourAt(at, cx, cy);
    Picture s;
    EXPECT_TRUE(gui::eventually([&] {
      s = screen();
      return s.at(where.x, where.y) == colour;
    })) << "the colour is not beside the pointer at "
        << at.x << "," << at.y;
    EXPECT_EQ(s.at(probe.x, probe.y), withPalette.at(probe.x, probe.y)) << "the palette moved";
  }
}

// After the drop nothing of the colour stays along `path`.
template <class Picture, class Screen>
void expectColourGone(const std::vector<ScreenPoint>& path, int cx, int cy,
                      const Picture& withPalette, Screen screen) {
  for (const ScreenPoint& at : path) {
    const ScreenPoint where = dragColourAt(at, cx, cy);
    EXPECT_TRUE(gui::eventually([&] {
      return screen().at(where.x, where.y) == withPalette.at(where.x, where.y);
    })) << "the colour stayed at "
        << at.x << "," << at.y;
  }
}

}  // namespace wltest

#endif
