// gpi_fill.cpp - surfaces, damage and rectangle fills (WinFillRect).
#include "gpi_draw.h"

#include <os2x/trace.h>

namespace pm {

// Resizes surfaces while keeping the overlapping pixels, and fills rectangles, recording what was
// painted as damage. A fill passes from WinFillRect to fillRect, which resolves the colour, and on
// to fillWindowRect, which shifts the rectangle to surface coordinates. The visible pieces are
// then walked twice, once to paint and once to add them to the damage. A space without a surface
// paints nothing, yet the fill still returns TRUE.
void Surface::resize(LONG newCx, LONG newCy, uint32_t fill) {
  newCx = std::max<LONG>(newCx, 0);
  newCy = std::max<LONG>(newCy, 0);
  // The same size keeps every pixel: no second picture, even for a moment.
  if (newCx == cx && newCy == cy) return;
  std::vector<uint32_t> next(size_t(newCx) * size_t(newCy), fill);
  // Keep what overlaps, anchored at the lower left as PM coordinates are.
  LONG keepX = std::min(cx, newCx), keepY = std::min(cy, newCy);
  for (LONG y = 0; keepX > 0 && y < keepY; ++y) {
    // Rows are stored top first, so height y is row cy - 1 - y. Growing from 2 rows to 3 copies y
    // = 0 from row 1 to row 2, and the new top row keeps the fill colour.
    const uint32_t* from = px.data() + size_t(cy - 1 - y) * size_t(cx);
    std::copy(from, from + keepX, next.data() + size_t(newCy - 1 - y) * size_t(newCx));
  }
  px.swap(next);
  cx = newCx;
  cy = newCy;
  // Damage outside the new size is dropped, so its rectangles stay within px; newly exposed pixels
  // are not added here.
  damage.intersect(RECTL{0, 0, cx, cy});
}

void fillWindowRect(PresSpace& ps, const RECTL& rclWindow, uint32_t rgb) {
  RECTL target = gpi::windowToSurface(ps, rclWindow);
  gpi::forEachVisible(ps, target,
                      [&](const RECTL& piece) { gpi::fillPiece(*ps.surface, piece, rgb); });
  gpi::markDamage(ps, target);
}

namespace gpi {

void fillPiece(Surface& s, const RECTL& piece, uint32_t rgb) {
  for (LONG y = piece.yBottom; y < piece.yTop; ++y) {
    uint32_t* row = s.at(piece.xLeft, y);
    std::fill(row, row + (piece.xRight - piece.xLeft), rgb);
  }
}

void markDamage(PresSpace& ps, const RECTL& target) {
  forEachVisible(ps, target, [&](const RECTL& piece) { ps.surface->damage.add(piece); });
}

BOOL fillRect(PresSpace& ps, const RECTL* prcl, LONG color) {
  uint32_t rgb;
  if (!prcl) return setLastError(PMERR_INVALID_PARAMETERS), FALSE;
  if (!resolveColor(ps, color, &rgb)) return setLastError(PMERR_PARAMETER_OUT_OF_RANGE), FALSE;
  fillWindowRect(ps, *prcl, rgb);
  return TRUE;
}

}  // namespace gpi
}  // namespace pm

BOOL APIENTRY WinFillRect(HPS hps, PRECTL prcl, LONG lColor) {
  pm::PresSpace* ps = pm::psFromHandle(hps);
  BOOL ok =
      ps ? pm::gpi::fillRect(*ps, prcl, lColor) : (pm::setLastError(PMERR_INVALID_HPS), FALSE);
  if (prcl)
    OS2X_TRACE("gpi", "WinFillRect(%u, {%d,%d,%d,%d}, 0x%x) = %d", hps, prcl->xLeft, prcl->yBottom,
               prcl->xRight, prcl->yTop, lColor, ok);
  else
    OS2X_TRACE("gpi", "WinFillRect(%u, NULL, 0x%x) = %d", hps, lColor, ok);
  return ok;
}
