// gpi_draw.h - the graphics side's internals: clipping, and the bodies of the drawing entry
// points taking a PresSpace directly (the entry points look the handle up and call these).
#ifndef PM_GPI_DRAW_H
#define PM_GPI_DRAW_H

#include "raster.h"

#include <algorithm>

namespace pm::gpi {

inline bool isEmpty(const RECTL& r) { return r.xLeft >= r.xRight || r.yBottom >= r.yTop; }

inline RECTL intersection(const RECTL& a, const RECTL& b) {
  return RECTL{std::max(a.xLeft, b.xLeft), std::max(a.yBottom, b.yBottom),
               std::min(a.xRight, b.xRight), std::min(a.yTop, b.yTop)};
}

inline RECTL windowToSurface(const PresSpace& ps, const RECTL& r) {
  return RECTL{r.xLeft + ps.xOrigin, r.yBottom + ps.yOrigin, r.xRight + ps.xOrigin,
               r.yTop + ps.yOrigin};
}

// Calls fn(piece) for every non-empty part of `target` (surface coordinates) that the PS may
// paint: inside its clip region and inside the surface.
template <class Fn>
void forEachVisible(const PresSpace& ps, const RECTL& target, Fn&& fn) {
  if (!ps.surface) return;
  RECTL onSurface = intersection(target, RECTL{0, 0, ps.surface->cx, ps.surface->cy});
  if (isEmpty(onSurface)) return;
  for (const RECTL& c : ps.clip.rects()) {
    RECTL piece = intersection(onSurface, c);
    if (!isEmpty(piece)) fn(piece);
  }
}

// Records the visible part of `target` as painted.
void markDamage(PresSpace& ps, const RECTL& target);
// Sets every pixel of `piece` (surface coordinates, already clipped) to rgb.
void fillPiece(Surface& s, const RECTL& piece, uint32_t rgb);

// Colour of a background argument: CLR_DEFAULT there means the background entry.
bool resolveBackColor(const PresSpace& ps, LONG color, uint32_t* rgb);

BOOL fillRect(PresSpace& ps, const RECTL* prcl, LONG color);
LONG drawText(PresSpace& ps, LONG cch, const char* text, RECTL* prcl, LONG clrFore, LONG clrBack,
              ULONG flCmd);
BOOL queryTextBox(const PresSpace& ps, LONG cch, const char* text, LONG cptl, POINTL* aptl);
BOOL createLogColorTable(PresSpace& ps, ULONG flOptions, LONG lFormat, LONG lStart, LONG lCount,
                         const LONG* alTable);
LONG queryRGBColor(const PresSpace& ps, ULONG flOptions, LONG color);
BOOL drawBitmap(PresSpace& ps, HBITMAP hbm, const RECTL* pwrcSrc, const void* pptlDst, LONG clrFore,
                LONG clrBack, ULONG fl);
// GpiLoadBitmap without its PS: the bitmap does not depend on it.
HBITMAP loadBitmap(HMODULE hmod, ULONG id, LONG cx, LONG cy);

}  // namespace pm::gpi

#endif
