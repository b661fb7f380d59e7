// palette_layout.h - where the palette's swatches and close box are, in window coordinates.
#ifndef XC_UI_PALETTE_LAYOUT_H
#define XC_UI_PALETTE_LAYOUT_H

#define INCL_WIN
#include <os2.h>

namespace xc::ui {

// A grid of framed swatches with a close box: in a title strip above the grid (the normal
// layout, the default), or, without a strip, in a column right of the grid (the compact ones
// for desktops too small for the normal palette, such as a terminal's).
struct PaletteLayout {
  static constexpr LONG kCols = 8, kRows = 5;  // the normal grid
  static constexpr LONG kDragSize = 14;

  LONG cols = kCols, rows = kRows;
  LONG cellCx = 14, cellCy = 14, gapX = 2, gapY = 2;
  LONG border = 3, strip = 12, closeSide = 10;

  constexpr LONG count() const { return cols * rows; }
  constexpr LONG gridCx() const { return cols * cellCx + (cols - 1) * gapX; }
  constexpr LONG gridCy() const { return rows * cellCy + (rows - 1) * gapY; }
  constexpr LONG cx() const { return 2 * border + gridCx() + (strip ? 0 : gapX + closeSide); }
  constexpr LONG cy() const { return 2 * border + strip + gridCy(); }
  // Swatch i, row by row from the top left.
  constexpr RECTL swatch(int i) const {
    LONG col = i % cols, row = i / cols;
    LONG x = border + col * (cellCx + gapX);
    LONG top = cy() - border - strip - row * (cellCy + gapY);
    return {x, top - cellCy, x + cellCx, top};
  }
  // The swatch under p, or -1 (the gaps between swatches belong to none).
  constexpr int hit(POINTL p) const {
    for (int i = 0; i < count(); ++i)
      if (inside(swatch(i), p)) return i;
    return -1;
  }
  constexpr RECTL closeBox() const {
    return {cx() - border - closeSide, cy() - border - closeSide, cx() - border, cy() - border};
  }
  constexpr bool inCloseBox(POINTL p) const { return inside(closeBox(), p); }

  // The largest layout of at most roomCx x roomCy, or the smallest when none is that small.
  static PaletteLayout fitting(LONG roomCx, LONG roomCy);

  // Where the dragged colour goes for the pointer at p: beside it, never under it (so that the
  // drop finds the target), right of and below it unless that would leave the desktop, then
  // left of or above it; on a desktop too low for either it keeps to the side, moved up or
  // down onto the desktop.
  static constexpr POINTL dragOrigin(POINTL p, LONG deskCx, LONG deskCy) {
    constexpr LONG gap = 8;
    LONG x = p.x + gap, y = p.y - gap - kDragSize;
    if (x + kDragSize > deskCx && p.x - gap - kDragSize >= 0) x = p.x - gap - kDragSize;
    if (y < 0) y = p.y + gap + kDragSize <= deskCy ? p.y + gap : 0;
    return {x, y};
  }

 private:
  static constexpr bool inside(const RECTL& r, POINTL p) {
    return p.x >= r.xLeft && p.x < r.xRight && p.y >= r.yBottom && p.y < r.yTop;
  }
};

}  // namespace xc::ui

#endif
