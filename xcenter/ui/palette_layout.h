// palette_layout.h - where the palette's swatches and close box are, in window coordinates.
#ifndef XC_UI_PALETTE_LAYOUT_H
#define XC_UI_PALETTE_LAYOUT_H

#define INCL_WIN
#include <os2.h>

namespace xc::ui {

struct PaletteLayout {
  static constexpr LONG kCols = 8, kRows = 5, kCell = 14, kGap = 2, kBorder = 3, kStrip = 12;
  static constexpr LONG kDragSize = 14;

  constexpr LONG cx() const { return 2 * kBorder + kCols * kCell + (kCols - 1) * kGap; }
  constexpr LONG cy() const { return 2 * kBorder + kStrip + kRows * kCell + (kRows - 1) * kGap; }
  // Swatch i, row by row from the top left.
  constexpr RECTL swatch(int i) const {
    LONG col = i % kCols, row = i / kCols;
    LONG x = kBorder + col * (kCell + kGap);
    LONG top = cy() - kBorder - kStrip - row * (kCell + kGap);
    return {x, top - kCell, x + kCell, top};
  }
  // The swatch under p, or -1 (the gaps between swatches belong to none).
  constexpr int hit(POINTL p) const {
    for (int i = 0; i < kCols * kRows; ++i) {
      RECTL r = swatch(i);
      if (p.x >= r.xLeft && p.x < r.xRight && p.y >= r.yBottom && p.y < r.yTop) return i;
    }
    return -1;
  }
  constexpr RECTL closeBox() const {
    return {cx() - kBorder - 10, cy() - kBorder - 10, cx() - kBorder, cy() - kBorder};
  }
  constexpr bool inCloseBox(POINTL p) const {
    RECTL r = closeBox();
    return p.x >= r.xLeft && p.x < r.xRight && p.y >= r.yBottom && p.y < r.yTop;
  }
};

}  // namespace xc::ui

#endif
