// gpi_blit.cpp - WinDrawBitmap: a bitmap drawn into a PS, clipped, stretched, inverted.
#define INCL_DOS
#include "gpi_bitmap.h"
#include "gpi_draw.h"

#include <os2x/trace.h>

#include <cstring>

namespace pm::gpi {
namespace {

// Loads bitmaps from module resources and draws them into a presentation space. Drawing validates
// its arguments, settles the source and target rectangles, converts the target to surface
// coordinates and then blits each visible piece. Every piece is mapped from the whole target
// rectangle, so clipping does not shift or rescale the image. Loading copies the resource into a
// decoded Bitmap, scales it if asked and registers it for a handle.
constexpr ULONG kKnownDbm = DBM_INVERT | DBM_HALFTONE | DBM_STRETCH | DBM_IMAGEATTRS;

// Where the bitmap's pixels come from for one call: source rectangle mapped onto the target.
struct Blit {
  const Bitmap& bm;
  RECTL src;  // bitmap coordinates, may reach outside the bitmap
  RECTL dst;  // surface coordinates
  uint32_t fore, back;
  ULONG fl;
};

// Maps a target coordinate to a source one, rounding down: with 2 source pixels over 4 target
// pixels, offsets 0 to 3 give 0, 0, 1, 1. dstLen must not be zero; drawBitmap returns early for an
// empty target.
LONG mapAxis(LONG d, LONG dstFrom, LONG dstLen, LONG srcFrom, LONG srcLen) {
  if (dstLen == srcLen) return srcFrom + (d - dstFrom);
  return srcFrom + LONG(int64_t(d - dstFrom) * srcLen / dstLen);
}

void blitPiece(Surface& s, const Blit& b, const RECTL& piece) {
  const LONG dw = b.dst.xRight - b.dst.xLeft, dh = b.dst.yTop - b.dst.yBottom;
  const LONG sw = b.src.xRight - b.src.xLeft, sh = b.src.yTop - b.src.yBottom;
  for (LONG y = piece.yBottom; y < piece.yTop; ++y) {
    LONG sy = mapAxis(y, b.dst.yBottom, dh, b.src.yBottom, sh);
    // Target pixels whose source lies outside the bitmap keep what the surface already shows.
    if (sy < 0 || sy >= b.bm.cy) continue;
    uint32_t* out = s.at(piece.xLeft, y);
    for (LONG x = piece.xLeft; x < piece.xRight; ++x, ++out) {
      LONG sx = mapAxis(x, b.dst.xLeft, dw, b.src.xLeft, sw);
      // Halftone skips pixels where x + y is odd, leaving a checkerboard of the old surface.
      if (sx < 0 || sx >= b.bm.cx || ((b.fl & DBM_HALFTONE) && ((x + y) & 1))) continue;
      size_t i = size_t(sy) * size_t(b.bm.cx) + size_t(sx);
      uint32_t v = b.bm.mono() ? (b.bm.bits[i] ? b.fore : b.back) : b.bm.rgb[i];
      *out = (b.fl & DBM_INVERT) ? v ^ 0xFFFFFFu : v;
    }
  }
}

bool monoColours(const PresSpace& ps, LONG fore, LONG back, ULONG fl, uint32_t* f, uint32_t* b) {
  if (fl & DBM_IMAGEATTRS) fore = ps.color, back = CLR_DEFAULT;
  return resolveColor(ps, fore, f) && resolveBackColor(ps, back, b);
}

bool inverted(const RECTL& r) { return r.xLeft > r.xRight || r.yBottom > r.yTop; }

}  // namespace

BOOL drawBitmap(PresSpace& ps, HBITMAP hbm, const RECTL* pwrcSrc, const void* pptlDst, LONG clrFore,
                LONG clrBack, ULONG fl) {
  const Bitmap* bm = findBitmap(hbm);
  if (!bm) return setLastError(PMERR_INVALID_HBITMAP), FALSE;
  if (!pptlDst) return setLastError(PMERR_INVALID_PARAMETERS), FALSE;
  if (fl & ~kKnownDbm) return setLastError(PMERR_INVALID_FLAG), FALSE;
  RECTL src = pwrcSrc ? *pwrcSrc : RECTL{0, 0, bm->cx, bm->cy};
  RECTL dst;
  if (fl & DBM_STRETCH) {
    // With DBM_STRETCH the pointer must lead to a full RECTL, not just a point.
    dst = *static_cast<const RECTL*>(pptlDst);
  } else {
    const POINTL& p = *static_cast<const POINTL*>(pptlDst);
    dst = RECTL{p.x, p.y, p.x + (src.xRight - src.xLeft), p.y + (src.yTop - src.yBottom)};
  }
  if (inverted(src) || inverted(dst)) return setLastError(PMERR_INVALID_RECT), FALSE;
  uint32_t fore = 0, back = 0;
  // Only 1-bit bitmaps use the two colours, so for others the colour arguments are not checked.
  if (bm->mono() && !monoColours(ps, clrFore, clrBack, fl, &fore, &back))
    return setLastError(PMERR_PARAMETER_OUT_OF_RANGE), FALSE;
  // Tested after validation, so bad arguments still fail even when nothing would be drawn.
  if (isEmpty(src) || isEmpty(dst)) return TRUE;
  Blit b{*bm, src, windowToSurface(ps, dst), fore, back, fl};
  forEachVisible(ps, b.dst, [&](const RECTL& piece) { blitPiece(*ps.surface, b, piece); });
  markDamage(ps, b.dst);
  return TRUE;
}

HBITMAP loadBitmap(HMODULE hmod, ULONG id, LONG cx, LONG cy) {
  if (cx < 0 || cy < 0 || uint64_t(cx) * uint64_t(cy) > kMaxBitmapPixels)
    return setLastError(PMERR_PARAMETER_OUT_OF_RANGE), 0;
  ULONG size = 0;
  PVOID data = nullptr;
  if (DosQueryResourceSize(hmod, RT_BITMAP, id, &size) != NO_ERROR ||
      DosGetResource(hmod, RT_BITMAP, id, &data) != NO_ERROR)
    return setLastError(PMERR_RESOURCE_NOT_FOUND), 0;
  Bitmap bm;
  ERRORID e = decodeBitmap(static_cast<const unsigned char*>(data), size, &bm);
  // Decoding copied the pixels, so the resource can go before the result is checked, which covers
  // the failure path too.
  DosFreeResource(data);
  if (e) return setLastError(e), 0;
  // A zero keeps the file's own size on that axis: a 32 x 16 bitmap loaded with cx 64 and cy 0
  // becomes 64 x 16.
  LONG wantX = cx ? cx : bm.cx, wantY = cy ? cy : bm.cy;
  if (wantX != bm.cx || wantY != bm.cy) bm = scaleBitmap(bm, wantX, wantY);
  return addBitmap(std::move(bm));
}

}  // namespace pm::gpi

BOOL APIENTRY WinDrawBitmap(HPS hpsDst, HBITMAP hbm, PRECTL pwrcSrc, PPOINTL pptlDst, LONG clrFore,
                            LONG clrBack, ULONG fl) {
  pm::PresSpace* ps = pm::psFromHandle(hpsDst);
  BOOL ok = ps ? pm::gpi::drawBitmap(*ps, hbm, pwrcSrc, pptlDst, clrFore, clrBack, fl)
               : (pm::setLastError(PMERR_INVALID_HPS), FALSE);
  OS2X_TRACE("gpi", "WinDrawBitmap(%u, %u, %s, (%d,%d), %d, %d, 0x%x) = %d", hpsDst, hbm,
             pwrcSrc ? "part" : "NULL", pptlDst ? pptlDst->x : 0, pptlDst ? pptlDst->y : 0, clrFore,
             clrBack, fl, ok);
  return ok;
}
