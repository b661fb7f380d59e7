// geometry.h - where desktop pixels land on a screen or terminal, and back.
//
// The desktop has its origin at the lower left and y up; screens and terminals count rows from the
// top. Every mapping here is exact: a desktop pixel scaled by s covers s x s screen pixels, and
// any screen pixel of that block maps back to it.
#ifndef XC_FRONTENDS_GEOMETRY_H
#define XC_FRONTENDS_GEOMETRY_H

#define INCL_WIN
#include <os2.h>

namespace xc::frontends {

// Division that rounds towards minus infinity, so that pointer positions left of or above the
// screen origin (a captured drag outside the window) map to the right desktop pixel.
constexpr LONG floorDiv(LONG a, LONG b) {
  LONG q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

struct ScreenRect {
  int x, y, w, h;  // top-left origin, screen pixels
};

// A desktop of height deskCy shown at integer scale on a screen with rows from the top.
struct ScreenMap {
  int scale = 1;
  LONG deskCy = 0;

  ScreenRect toScreen(const RECTL& r) const {
    return {int(r.xLeft) * scale, int(deskCy - r.yTop) * scale, int(r.xRight - r.xLeft) * scale,
            int(r.yTop - r.yBottom) * scale};
  }
  POINTL toDesktop(LONG screenX, LONG screenY) const {
    return {floorDiv(screenX, scale), deskCy - 1 - floorDiv(screenY, scale)};
  }
};

// A terminal cell holds two desktop pixels, one above the other; the desktop is cols x rows*2.
// A pointer in a cell stands on its upper pixel.
struct CellMap {
  LONG cols = 0, rows = 0;
  LONG deskCx() const { return cols; }
  LONG deskCy() const { return rows * 2; }
  // col, row: 0-based from the top-left cell
  POINTL toDesktop(LONG col, LONG row) const { return {col, deskCy() - 1 - 2 * row}; }
};

}  // namespace xc::frontends

#endif
