// pictures.cpp - the button pictures, from the rules of their frames and glyphs.
#include "pictures.h"

// An n by n button face with a one-pixel edge, light at the top and left, dark at the right and
// bottom; sunken swaps the two. The loop ranges settle the corners: the top right takes the right
// edge's colour, the bottom left keeps the left edge's.
Grid Frame(int n, bool fSunken)
{
  Grid g(n, std::string(n, '.'));
  char hi = fSunken ? 'G' : 'W', lo = fSunken ? 'W' : 'G';
  for (int c = 0; c <= n - 2; c++) g[0][c] = hi;
  for (int r = 0; r < n; r++) g[r][0] = hi;
  for (int r = 0; r < n; r++) g[r][n - 1] = lo;
  for (int c = 1; c <= n - 1; c++) g[n - 1][c] = lo;
  return g;
}

namespace {
struct Px {
  int col, row;
};
const std::vector<Px> kLeftArrow = {{3, 4}, {4, 3}, {4, 4}, {4, 5}, {5, 2},
                                    {5, 3}, {5, 4}, {5, 5}, {5, 6}};
const std::vector<Px> kRightArrow = {{4, 2}, {4, 3}, {4, 4}, {4, 5}, {4, 6},
                                     {5, 3}, {5, 4}, {5, 5}, {6, 4}};
}  // namespace

// dc and dr shift the glyph, which is drawn over the finished frame. Nothing checks the range, so
// a shift must keep it within columns and rows 1 to 8; the pressed left arrow, moved by (1, 1),
// covers columns 4 to 6 and rows 3 to 7.
Grid Arrow(bool fSunken, bool fLeft, int dc, int dr)
{
  Grid g = Frame(10, fSunken);
  for (Px p : fLeft ? kLeftArrow : kRightArrow) g[p.row + dr][p.col + dc] = 'K';
  return g;
}

// External linkage comes from the extern declaration in pictures.h; without that include a const
// at namespace scope would be private to this file.
const Grid kSpeaker = {
    "WWWWWWWWWWWWWWWG", "W..............G", "W.....DGK......G", "W....D.K.G...K.G",
    "W...D.YK.G..KW.G", "W..D.YGK..G.W..G", "W.D.DWKGG.G....G", "W.DYDYKKK.G.KK.G",
    "W.D.DWKGG.G.WW.G", "W..D.YGK..G....G", "W...D.YK..G.K..G", "W....D.K.G..WK.G",
    "W.....DK.G...W.G", "W......DK......G", "W..............G", "WGGGGGGGGGGGGGGG"};

// The loudspeaker (columns 2..10, rows 2..13) moved right by dc, with or without the rays.
Grid Speaker(bool fSunken, int dc, bool fRays)
{
  // Face cells are skipped when copying, so the frame's own face stays. The rays stay in columns
  // 12 and 13 whatever dc is; a loudspeaker moved by 2 reaches column 12, so the moved pictures
  // are drawn without rays.
  Grid g = Frame(16, fSunken);
  for (int r = 2; r <= 13; r++) {
    for (int c = 2; c <= 10; c++)
      if (kSpeaker[r][c] != '.') g[r][c + dc] = kSpeaker[r][c];
    if (fRays)
      for (int c = 12; c <= 13; c++) g[r][c] = kSpeaker[r][c];
  }
  return g;
}

const uint32_t kArrowPalette[16] = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080,
                                    0x808000, 0x808080, 0xCCCCCC, 0x0000FF, 0x00FF00, 0x00FFFF,
                                    0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
// Differs from the arrow palette exactly at the six indexes the picture letters use: 0, 6, 7, 8,
// 14 and 15.
const uint32_t kSpeakerPalette[16] = {0x020202, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080,
                                      0x9A9A02, 0x9A9A9A, 0xCECECE, 0x0000FF, 0x00FF00, 0x00FFFF,
                                      0xFF0000, 0xFF00FF, 0xFEFE02, 0xFEFEFE};

int IndexOf(char ch)
{
  switch (ch) {
    case 'W':
      return 15;
    case 'G':
      return 7;
    case '.':
      return 8;
    case 'K':
      return 0;
    case 'D':
      return 6;
    case 'Y':
      return 14;
  }
  // No 4-bit pixel equals -1, so an unknown letter in a grid fails the pixel comparison.
  return -1;
}

Grid PictureOf(unsigned id)
{
  switch (id) {
    case 301:
      return Arrow(false, true, 0, 0);
    case 302:
      return Arrow(true, true, 1, 1);
    case 303:
      return Arrow(false, false, 0, 0);
    case 304:
      return Arrow(true, false, -1, 1);
    case 305:
      return Speaker(false, 1, false);
    case 306:
      return Speaker(true, 2, false);
    case 307:
      return kSpeaker;
    default:
      return Speaker(true, 0, true);
  }
}

const uint32_t *PaletteOf(unsigned id) { return id <= 304 ? kArrowPalette : kSpeakerPalette; }
