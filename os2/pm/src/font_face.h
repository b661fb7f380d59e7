// font_face.h - built-in raster faces: cell metrics and glyph access.
#ifndef PM_FONT_FACE_H
#define PM_FONT_FACE_H

#include "raster.h"

#include <cstdint>

namespace pm {

// A glyph is drawn from a 4 x 9 grid: rows 0..6 stand on the baseline (row 6 on it), rows 7..8
// hang below it. `scale` magnifies each grid pixel; a cell is `advance` wide.
constexpr int kGlyphColumns = 4;
constexpr int kGlyphRows = 9;
constexpr int kGlyphRowsAboveBaseline = 7;

struct Font {
  const char* face;
  LONG points;
  LONG scale;
  LONG advance;    // every character is this wide (monospaced)
  LONG ascender;   // cell rows above the baseline
  LONG descender;  // cell rows below it; ascender + descender = cell height
  LONG cellHeight() const { return ascender + descender; }
  LONG textWidth(LONG cch) const { return LONG(int64_t(cch) * advance); }
};

// The grid of character ch: kGlyphRows bytes, top row first, bit 3 the leftmost column.
// Characters without a glyph of their own get a hollow box.
const uint8_t* glyphRows(unsigned char ch);

const Font& defaultFont();
// The PS's font, or the default when it has none.
inline const Font& fontOf(const PresSpace& ps) { return ps.font ? *ps.font : defaultFont(); }

}  // namespace pm

#endif
