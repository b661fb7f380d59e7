// gpi_text.cpp - text in the built-in raster faces: WinDrawText and GpiQueryTextBox.
#include "font_face.h"
#include "gpi_draw.h"

#include <os2x/trace.h>

#include <cstring>

namespace pm::gpi {
namespace {

// Measures text and paints it in raster faces. drawText validates its arguments, places the text
// in the rectangle, and then either hands back the extent or resolves the colours, erases if
// asked, paints the ink and marks the damage. Layout is done in window coordinates and painting in
// surface coordinates. Each pixel is mapped back to a character and a glyph grid cell, so a run
// split by clipping paints the same pixels as a whole one.
constexpr ULONG kHorizontal = DT_CENTER | DT_RIGHT;
constexpr ULONG kVertical = DT_VCENTER | DT_BOTTOM;
constexpr ULONG kDrawn = DT_UNDERSCORE | DT_STRIKEOUT | DT_HALFTONE;
constexpr ULONG kKnown = DT_QUERYEXTENT | kHorizontal | kVertical | kDrawn | DT_TEXTATTRS |
                         DT_EXTERNALLEADING | DT_ERASERECT | DT_MNEMONIC | DT_WORDBREAK;

// Rounds down for negative values too, which plain division does not: -3 gives -2, not -1. Text 13
// wide centred in a rectangle from 0 to 10 therefore starts at x = -2.
LONG floorHalf(LONG v) { return v >= 0 ? v / 2 : -((1 - v) / 2); }

// Where the text's cell goes in the rectangle (window coordinates): its lower-left corner.
POINTL placeText(const RECTL& rcl, LONG width, LONG height, ULONG fl) {
  // Starts at the top left; y grows upward, so the lower edge is the top minus the height.
  // DT_RIGHT wins over DT_CENTER, and DT_BOTTOM over DT_VCENTER.
  POINTL p{rcl.xLeft, rcl.yTop - height};
  if (fl & DT_RIGHT)
    p.x = rcl.xRight - width;
  else if (fl & DT_CENTER)
    p.x = rcl.xLeft + floorHalf(rcl.xRight - rcl.xLeft - width);
  if (fl & DT_BOTTOM)
    p.y = rcl.yBottom;
  else if (fl & DT_VCENTER)
    p.y = rcl.yBottom + floorHalf(rcl.yTop - rcl.yBottom - height);
  return p;
}

struct TextRun {
  const Font& font;
  const char* text;
  LONG cch;
  POINTL cell;  // lower-left corner of the first cell, surface coordinates
  ULONG fl;
  uint32_t rgb;
};

// Whether grid column gx (0 .. advance/scale - 1) of grid row r of ch is ink.
bool ink(unsigned char ch, LONG gx, LONG r, ULONG fl) {
  // The line flags are tested before the column limit, so the lines also run through the gap
  // between characters.
  if ((fl & DT_UNDERSCORE) && r == kGlyphRowsAboveBaseline) return true;
  if ((fl & DT_STRIKEOUT) && r == 3) return true;
  if (gx >= kGlyphColumns || r < 0 || r >= kGlyphRows) return false;
  // Bit 0x8 is the leftmost column: gx 0 tests 0x8 and gx 3 tests 0x1.
  return (glyphRows(ch)[r] & (0x8 >> gx)) != 0;
}

// Paints the ink of the run inside one visible piece.
void drawRunPiece(Surface& s, const TextRun& run, const RECTL& piece) {
  const LONG scale = run.font.scale;
  const LONG baseline = run.cell.y + run.font.descender;
  for (LONG y = piece.yBottom; y < piece.yTop; ++y) {
    LONG above = y - baseline;  // may be negative below the baseline
    // Grid rows count downward from the top, and the division rounds down on both sides of the
    // baseline. At scale 2, above = 0 and 1 give the last row above it, and -1 and -2 the first
    // row below; plain division would put -1 in the upper row.
    LONG r = kGlyphRowsAboveBaseline - 1 -
             (above >= 0 ? above / scale : -((-above + scale - 1) / scale));
    uint32_t* row = s.at(piece.xLeft, y);
    for (LONG x = piece.xLeft; x < piece.xRight; ++x, ++row) {
      LONG dx = x - run.cell.x;
      // Pieces are cut from the run's extent, so dx is not negative. With an advance of 8 and a
      // scale of 2, dx = 13 is character 1, grid column 2.
      LONG index = dx / run.font.advance;
      LONG gx = (dx % run.font.advance) / scale;
      // The checkerboard is tied to surface coordinates, so it joins up across separately painted
      // pieces.
      if ((run.fl & DT_HALFTONE) && ((x + y) & 1)) continue;
      if (ink(static_cast<unsigned char>(run.text[index]), gx, r, run.fl)) *row = run.rgb;
    }
  }
}

bool checkFlags(ULONG fl) {
  if (fl & ~kKnown) return setLastError(PMERR_INVALID_FLAG), false;
  // These two flags are part of kKnown so that they get past the test above and are reported by
  // name before being refused.
  if (fl & (DT_MNEMONIC | DT_WORDBREAK)) {
    os2x::unsupported("gpi", "WinDrawText", (fl & DT_MNEMONIC) ? "DT_MNEMONIC" : "DT_WORDBREAK");
    return setLastError(PMERR_INVALID_FLAG), false;
  }
  return true;
}

bool textColours(const PresSpace& ps, ULONG fl, LONG fore, LONG back, uint32_t* f, uint32_t* b) {
  if (fl & DT_TEXTATTRS) fore = ps.color, back = CLR_DEFAULT;
  // Both colours must resolve even when DT_ERASERECT is absent, so a bad background colour fails
  // the whole call.
  if (resolveColor(ps, fore, f) && resolveBackColor(ps, back, b)) return true;
  setLastError(PMERR_PARAMETER_OUT_OF_RANGE);
  return false;
}

}  // namespace

LONG drawText(PresSpace& ps, LONG cch, const char* text, RECTL* prcl, LONG clrFore, LONG clrBack,
              ULONG fl) {
  if (cch < -1) return setLastError(PMERR_INVALID_LENGTH_OR_COUNT), 0;
  // A null text is accepted only with a count of 0, which also keeps strlen below from seeing null
  // when cch is -1.
  if (!prcl || (!text && cch != 0)) return setLastError(PMERR_INVALID_PARAMETERS), 0;
  if (!checkFlags(fl)) return 0;
  if (cch == -1) cch = LONG(std::strlen(text));
  const Font& font = fontOf(ps);
  POINTL at = placeText(*prcl, font.textWidth(cch), font.cellHeight(), fl);
  RECTL extent{at.x, at.y, at.x + font.textWidth(cch), at.y + font.cellHeight()};
  // A query leaves before the colours are resolved, so their values do not matter. It overwrites
  // the caller's rectangle and paints nothing.
  if (fl & DT_QUERYEXTENT) {
    *prcl = extent;
    return cch;
  }
  uint32_t fore, back;
  if (!textColours(ps, fl, clrFore, clrBack, &fore, &back)) return 0;
  // Covers the whole rectangle, not just the text, and must come before the ink. It records its
  // own damage.
  if (fl & DT_ERASERECT) fillWindowRect(ps, *prcl, back);
  // Text that overflows the rectangle is cut off at its edges, while the run keeps the unclipped
  // cell origin so that the glyphs do not shift.
  RECTL target = windowToSurface(ps, intersection(extent, *prcl));
  TextRun run{font, text, cch, POINTL{at.x + ps.xOrigin, at.y + ps.yOrigin}, fl, fore};
  forEachVisible(ps, target, [&](const RECTL& piece) { drawRunPiece(*ps.surface, run, piece); });
  markDamage(ps, target);
  return cch;
}

BOOL queryTextBox(const PresSpace& ps, LONG cch, const char* text, LONG cptl, POINTL* aptl) {
  if (cch < 0 || cptl < 0) return setLastError(PMERR_INVALID_LENGTH_OR_COUNT), FALSE;
  if ((cch > 0 && !text) || (cptl > 0 && !aptl))
    return setLastError(PMERR_INVALID_PARAMETERS), FALSE;
  const Font& font = fontOf(ps);
  LONG w = font.textWidth(cch);
  // Points are relative to the start of the baseline: top left, bottom left, top right, bottom
  // right, then where the next text would begin.
  const POINTL box[TXTBOX_COUNT] = {
      {0, font.ascender}, {0, -font.descender}, {w, font.ascender}, {w, -font.descender}, {w, 0}};
  for (LONG i = 0; i < cptl && i < TXTBOX_COUNT; ++i) aptl[i] = box[i];
  return TRUE;
}

}  // namespace pm::gpi

LONG APIENTRY WinDrawText(HPS hps, LONG cchText, PCCH lpchText, PRECTL prcl, LONG clrFore,
                          LONG clrBack, ULONG flCmd) {
  pm::PresSpace* ps = pm::psFromHandle(hps);
  LONG n = ps ? pm::gpi::drawText(*ps, cchText, lpchText, prcl, clrFore, clrBack, flCmd)
              : (pm::setLastError(PMERR_INVALID_HPS), 0);
  OS2X_TRACE("gpi", "WinDrawText(%u, %d, \"%.*s\", 0x%x, 0x%x, 0x%x) = %d", hps, cchText,
             lpchText ? (cchText < 0 ? 64 : int(cchText)) : 0, lpchText ? lpchText : "", clrFore,
             clrBack, flCmd, n);
  return n;
}

BOOL APIENTRY GpiQueryTextBox(HPS hps, LONG lCount1, PCH pchString, LONG lCount2,
                              PPOINTL aptlPoints) {
  pm::PresSpace* ps = pm::psFromHandle(hps);
  BOOL ok = ps ? pm::gpi::queryTextBox(*ps, lCount1, pchString, lCount2, aptlPoints)
               : (pm::setLastError(PMERR_INVALID_HPS), FALSE);
  OS2X_TRACE("gpi", "GpiQueryTextBox(%u, %d, \"%.*s\", %d) = %d", hps, lCount1,
             pchString && lCount1 > 0 ? int(lCount1) : 0, pchString ? pchString : "", lCount2, ok);
  return ok;
}
