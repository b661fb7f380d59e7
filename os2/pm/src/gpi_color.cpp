// gpi_color.cpp - colour state of a presentation space: the index table, RGB mode, the current
// colour; GpiCreateLogColorTable, GpiQueryRGBColor, GpiSetColor, GpiQueryColor.
#include "gpi_draw.h"

#include <os2x/trace.h>

namespace pm {
namespace {

// Holds the colour state of a presentation space and turns the colour arguments of calls into
// 24-bit RGB values. The state is the index table, the RGB-mode flag and the current colour;
// createLogColorTable changes it and resolveColor reads it to give a number its meaning. The
// exported functions look the handle up first and fail with PMERR_INVALID_HPS when that gives
// null. The current colour is stored as the caller passed it, not as RGB, so a later change of
// table or mode also changes what it resolves to.
constexpr std::array<LONG, 16> kDefaultTable = {
    0xFFFFFF,  // CLR_BACKGROUND
    0x0000FF,  // CLR_BLUE
    0xFF0000,  // CLR_RED
    0xFF00FF,  // CLR_PINK
    0x00FF00,  // CLR_GREEN
    0x00FFFF,  // CLR_CYAN
    0xFFFF00,  // CLR_YELLOW
    0x000000,  // CLR_NEUTRAL
    0x808080,  // CLR_DARKGRAY
    0x000080,  // CLR_DARKBLUE
    0x800000,  // CLR_DARKRED
    0x800080,  // CLR_DARKPINK
    0x008000,  // CLR_DARKGREEN
    0x008080,  // CLR_DARKCYAN
    0x808000,  // CLR_BROWN
    0xCCCCCC,  // CLR_PALEGRAY
};

constexpr LONG kTableSize = LONG(kDefaultTable.size());
constexpr ULONG kKnownOptions = LCOL_RESET | LCOL_REALIZABLE | LCOL_PURECOLOR;

bool isRgb(LONG v) { return v >= 0 && v <= 0xFFFFFF; }

// Checks the entries of an LCOLF_CONSECRGB or LCOLF_INDRGB table before anything is changed.
ERRORID checkEntries(LONG lFormat, LONG lStart, LONG lCount, const LONG* t) {
  if (lCount < 0 || lStart < 0) return PMERR_PARAMETER_OUT_OF_RANGE;
  if (lCount > 0 && !t) return PMERR_INVALID_PARAMETERS;
  // The pair format is index, colour, index, colour, so an odd count would leave an index without
  // its colour.
  if (lFormat == LCOLF_INDRGB && lCount % 2 != 0) return PMERR_INVALID_LENGTH_OR_COUNT;
  bool consec = lFormat == LCOLF_CONSECRGB;
  for (LONG i = 0; i < lCount; ++i) {
    // In pairs, even positions hold indexes and odd ones colours: {4, 0x123456} is tested as index
    // 4, then as an RGB value.
    bool isIndex = !consec && i % 2 == 0;
    if (isIndex && t[i] < 0) return PMERR_PARAMETER_OUT_OF_RANGE;
    if (isIndex && t[i] >= kTableSize) return PMERR_NOT_IMPLEMENTED;
    if (!isIndex && !isRgb(t[i])) return PMERR_PARAMETER_OUT_OF_RANGE;
  }
  // The sum is formed in 64 bits so that a huge lStart cannot overflow LONG. A start of 14 with 3
  // entries gives 17, beyond the 16 slots, and is refused.
  if (consec && int64_t(lStart) + lCount > kTableSize) return PMERR_NOT_IMPLEMENTED;
  return 0;
}

// Does no range checks of its own, so it may run only after checkEntries has returned 0. Entries
// that the table does not name keep their value, and when pairs repeat an index the last one wins.
void loadEntries(PresSpace& ps, LONG lFormat, LONG lStart, LONG lCount, const LONG* t) {
  if (lFormat == LCOLF_CONSECRGB) {
    for (LONG i = 0; i < lCount; ++i) ps.indexTable[size_t(lStart + i)] = t[i];
  } else {
    for (LONG i = 0; i + 1 < lCount; i += 2) ps.indexTable[size_t(t[i])] = t[i + 1];
  }
}

}  // namespace

void resetColorState(PresSpace& ps) {
  ps.rgbMode = false;
  ps.indexTable = kDefaultTable;
  ps.color = CLR_DEFAULT;
}

// The special CLR_ values are tested before the mode, so they work in both modes. On failure *rgb
// is left unwritten, and callers must not read it.
bool resolveColor(const PresSpace& ps, LONG color, uint32_t* rgb) {
  LONG v;
  switch (color) {
    case CLR_WHITE:
    case CLR_TRUE:
      v = 0xFFFFFF;
      break;
    case CLR_BLACK:
    case CLR_FALSE:
      v = 0;
      break;
    case CLR_DEFAULT:
      // The table is consulted even in RGB mode, so the default foreground is whatever entry
      // CLR_NEUTRAL holds, which is black until a table replaces it.
      v = ps.indexTable[CLR_NEUTRAL];
      break;
    default:
      // The same number differs by mode: with the default table, 2 means entry 2, 0xFF0000, while
      // in RGB mode it is the colour 0x000002. In index mode 16 is already unknown.
      if (ps.rgbMode && isRgb(color))
        v = color;
      else if (!ps.rgbMode && color >= 0 && color < kTableSize)
        v = ps.indexTable[size_t(color)];
      else
        return false;
  }
  *rgb = uint32_t(v) & 0xFFFFFF;
  return true;
}

namespace gpi {

bool resolveBackColor(const PresSpace& ps, LONG color, uint32_t* rgb) {
  // In RGB mode the index 0 would be read as the colour black, so the entry's RGB value is fetched
  // here instead of passing the index on.
  if (color == CLR_DEFAULT) color = ps.rgbMode ? ps.indexTable[CLR_BACKGROUND] : CLR_BACKGROUND;
  return resolveColor(ps, color, rgb);
}

BOOL createLogColorTable(PresSpace& ps, ULONG flOptions, LONG lFormat, LONG lStart, LONG lCount,
                         const LONG* alTable) {
  if (flOptions & ~kKnownOptions) return setLastError(PMERR_INVALID_COLOR_OPTION), FALSE;
  if (lFormat == LCOLF_PALETTE) {
    os2x::unsupported("gpi", "GpiCreateLogColorTable", "LCOLF_PALETTE");
    return setLastError(PMERR_NOT_IMPLEMENTED), FALSE;
  }
  bool entries = lFormat == LCOLF_CONSECRGB || lFormat == LCOLF_INDRGB;
  if (!entries && lFormat != LCOLF_DEFAULT && lFormat != LCOLF_RGB)
    return setLastError(PMERR_INVALID_COLOR_FORMAT), FALSE;
  if (entries) {
    // All entries are checked before the reset and the load below, so a rejected call leaves the
    // table, mode and current colour as they were.
    ERRORID e = checkEntries(lFormat, lStart, lCount, alTable);
    if (e == PMERR_NOT_IMPLEMENTED)
      os2x::unsupported("gpi", "GpiCreateLogColorTable", "colour indexes above 15");
    if (e) return setLastError(e), FALSE;
  }
  // The reset comes before the load so that the new entries land on top of the default table. It
  // also returns the current colour to CLR_DEFAULT.
  if ((flOptions & LCOL_RESET) || lFormat == LCOLF_DEFAULT) resetColorState(ps);
  if (entries) loadEntries(ps, lFormat, lStart, lCount, alTable);
  // Set last, because resetColorState clears the flag. Any accepted format other than LCOLF_RGB
  // returns the space to index mode.
  ps.rgbMode = lFormat == LCOLF_RGB;
  return TRUE;
}

LONG queryRGBColor(const PresSpace& ps, ULONG flOptions, LONG color) {
  (void)flOptions;  // LCOLOPT_REALIZED and the pure colour: the same here, nothing is dithered
  uint32_t rgb;
  if (!resolveColor(ps, color, &rgb))
    return setLastError(PMERR_PARAMETER_OUT_OF_RANGE), GPI_ALTERROR;
  return LONG(rgb);
}

}  // namespace gpi
}  // namespace pm

using pm::psFromHandle;

BOOL APIENTRY GpiCreateLogColorTable(HPS hps, ULONG flOptions, LONG lFormat, LONG lStart,
                                     LONG lCount, PLONG alTable) {
  pm::PresSpace* ps = psFromHandle(hps);
  BOOL ok = ps ? pm::gpi::createLogColorTable(*ps, flOptions, lFormat, lStart, lCount, alTable)
               : (pm::setLastError(PMERR_INVALID_HPS), FALSE);
  OS2X_TRACE("gpi", "GpiCreateLogColorTable(%u, 0x%x, %d, %d, %d) = %d", hps, flOptions, lFormat,
             lStart, lCount, ok);
  return ok;
}

LONG APIENTRY GpiQueryRGBColor(HPS hps, ULONG flOptions, LONG lColorIndex) {
  pm::PresSpace* ps = psFromHandle(hps);
  LONG rgb = ps ? pm::gpi::queryRGBColor(*ps, flOptions, lColorIndex)
                : (pm::setLastError(PMERR_INVALID_HPS), GPI_ALTERROR);
  OS2X_TRACE("gpi", "GpiQueryRGBColor(%u, 0x%x, %d) = 0x%06x", hps, flOptions, lColorIndex, rgb);
  return rgb;
}

// The colour is resolved only to test that it is valid in the present mode; the RGB result is
// dropped, and a refused colour leaves the old one in place.
BOOL APIENTRY GpiSetColor(HPS hps, LONG lColor) {
  pm::PresSpace* ps = psFromHandle(hps);
  uint32_t rgb;
  BOOL ok = FALSE;
  if (!ps)
    pm::setLastError(PMERR_INVALID_HPS);
  else if (!pm::resolveColor(*ps, lColor, &rgb))
    pm::setLastError(PMERR_PARAMETER_OUT_OF_RANGE);
  else
    ps->color = lColor, ok = TRUE;
  OS2X_TRACE("gpi", "GpiSetColor(%u, %d) = %d", hps, lColor, ok);
  return ok;
}

LONG APIENTRY GpiQueryColor(HPS hps) {
  pm::PresSpace* ps = psFromHandle(hps);
  LONG c = ps ? ps->color : (pm::setLastError(PMERR_INVALID_HPS), CLR_ERROR);
  OS2X_TRACE("gpi", "GpiQueryColor(%u) = %d", hps, c);
  return c;
}
