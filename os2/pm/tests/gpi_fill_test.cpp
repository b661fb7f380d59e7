// Fills, clipping and damage, surfaces, and the colour state of a presentation space.
#include "gpi_canvas.h"

namespace {

using gpitest::Canvas;
using gpitest::rowsEqual;

const std::map<uint32_t, char> kLegend = {{gpitest::kPaper, '.'}, {0xFF0000, 'R'}, {0x0000FF, 'B'}};

struct FillCase {
  const char* name;
  // Left and bottom are inside, right and top are outside. y counts upwards, while the expected
  // rows are listed from the top.
  RECTL rcl;                // window coordinates
  LONG xOrigin, yOrigin;    // window's corner on the surface
  std::vector<RECTL> clip;  // surface coordinates; empty = the whole surface
  std::vector<std::string> expected;
};

// All cases run on a 6 x 5 canvas, where y = 0 is the last expected row. In the first, {1, 1, 4,
// 3} covers x 1 to 3 and y 1 to 2, which are the third and fourth strings. With the window origin
// at (3, 2), {0, 0, 2, 2} moves to x 3 to 4 and y 2 to 3, the second and third strings.
const FillCase kFills[] = {
    {"left and bottom in, right and top out",
     {1, 1, 4, 3},
     0,
     0,
     {},
     {"......", "......", ".RRR..", ".RRR..", "......"}},
    {"empty width", {2, 1, 2, 4}, 0, 0, {}, {"......", "......", "......", "......", "......"}},
    {"inverted", {4, 4, 1, 1}, 0, 0, {}, {"......", "......", "......", "......", "......"}},
    {"one pixel", {5, 0, 6, 1}, 0, 0, {}, {"......", "......", "......", "......", ".....R"}},
    {"beyond the surface",
     {-3, -3, 30, 2},
     0,
     0,
     {},
     {"......", "......", "......", "RRRRRR", "RRRRRR"}},
    {"window origin", {0, 0, 2, 2}, 3, 2, {}, {"......", "...RR.", "...RR.", "......", "......"}},
    {"clip is the surface",
     {0, 0, 6, 5},
     0,
     0,
     {{0, 0, 6, 5}},
     {"RRRRRR", "RRRRRR", "RRRRRR", "RRRRRR", "RRRRRR"}},
    {"clip to two pieces",
     {0, 0, 6, 5},
     0,
     0,
     {{0, 0, 2, 2}, {4, 3, 6, 5}},
     {"....RR", "....RR", "......", "RR....", "RR...."}},
};

TEST(GpiFill, RectanglesTable) {
  for (const FillCase& c : kFills) {
    SCOPED_TRACE(c.name);
    Canvas cv(6, 5);
    cv.ps.xOrigin = c.xOrigin, cv.ps.yOrigin = c.yOrigin;
    if (!c.clip.empty()) {
      // A new canvas is already clipped to its whole surface, so adding pieces without clearing
      // first would leave nothing clipped away.
      cv.ps.clip.clear();
      for (const RECTL& r : c.clip) cv.ps.clip.add(r);
    }
    // Success is expected for empty and inverted rectangles too: they paint nothing but are not
    // errors.
    EXPECT_TRUE(pm::gpi::fillRect(cv.ps, &c.rcl, CLR_RED));
    EXPECT_TRUE(rowsEqual(c.expected, cv.rows(kLegend)));
  }
}

TEST(GpiFill, ClipHoleStaysUntouched) {
  Canvas cv(6, 5);
  // The hole is x 2 to 3 and y 1 to 2, so the fill has to be split around it instead of being cut
  // to one rectangle.
  cv.ps.clip.subtract(RECTL{2, 1, 4, 3});
  RECTL all{0, 0, 6, 5};
  ASSERT_TRUE(pm::gpi::fillRect(cv.ps, &all, CLR_BLUE));
  EXPECT_TRUE(rowsEqual({"BBBBBB", "BBBBBB", "BB..BB", "BB..BB", "BBBBBB"}, cv.rows(kLegend)));
}

TEST(GpiFill, DamageIsWhatWasPainted) {
  Canvas cv(20, 10);
  cv.ps.xOrigin = 5;
  // The clip ends at 12, well inside the 20-wide surface, so a right edge of 12 can only come from
  // clipping.
  cv.ps.clip = pm::Region(RECTL{0, 0, 12, 10});
  RECTL r{0, 2, 10, 4};  // surface 5..15, clipped to 5..12
  ASSERT_TRUE(pm::gpi::fillRect(cv.ps, &r, CLR_RED));
  // Damage is kept in surface coordinates and covers the pixels that changed, not the rectangle
  // asked for.
  RECTL d = cv.surface.damage.bounds();
  EXPECT_EQ(d.xLeft, 5);
  EXPECT_EQ(d.xRight, 12);
  EXPECT_EQ(d.yBottom, 2);
  EXPECT_EQ(d.yTop, 4);
}

TEST(GpiFill, RefusesBadArguments) {
  Canvas cv(4, 4);
  RECTL r{0, 0, 2, 2};
  EXPECT_FALSE(pm::gpi::fillRect(cv.ps, nullptr, CLR_RED));
  EXPECT_EQ(WinGetLastError(0), ERRORID(PMERR_INVALID_PARAMETERS));
  EXPECT_FALSE(pm::gpi::fillRect(cv.ps, &r, 0xFF0000));  // an RGB value in index mode
  EXPECT_EQ(WinGetLastError(0), ERRORID(PMERR_PARAMETER_OUT_OF_RANGE));
  EXPECT_FALSE(WinFillRect(0xBAD, &r, CLR_RED));
  EXPECT_EQ(WinGetLastError(0), ERRORID(PMERR_INVALID_HPS));
  // Neither refused fillRect call may have painted before it reported its error.
  EXPECT_EQ(cv.pixel(0, 0), gpitest::kPaper);
}

TEST(GpiSurface, ResizeKeepsLowerLeftAndFillsTheRest) {
  pm::Surface s;
  s.resize(2, 2, 0xAA);
  *s.at(0, 0) = 1, *s.at(1, 1) = 2;
  s.damage.add(RECTL{0, 0, 2, 2});
  // Wider but lower: the row at y = 1, with the 2 in it, is dropped, the pixel at (1, 0) keeps its
  // old 0xAA, and only the new column gets 0xBB. The recorded damage is cut to the new height as
  // well.
  s.resize(3, 1, 0xBB);
  ASSERT_EQ(s.px.size(), 3u);
  EXPECT_EQ(*s.at(0, 0), 1u);
  EXPECT_EQ(*s.at(1, 0), 0xAAu);
  EXPECT_EQ(*s.at(2, 0), 0xBBu);
  RECTL d = s.damage.bounds();
  EXPECT_EQ(d.yTop, 1);
  // A negative size gives an empty surface rather than a huge allocation.
  s.resize(-4, 5, 0);
  EXPECT_TRUE(s.px.empty());
}

// ---- colour state ----------------------------------------------------------------------

struct IndexColour {
  LONG index;
  LONG rgb;
};

const IndexColour kDefaults[] = {
    {CLR_BACKGROUND, 0xFFFFFF}, {CLR_BLUE, 0x0000FF},     {CLR_RED, 0xFF0000},
    {CLR_PINK, 0xFF00FF},       {CLR_GREEN, 0x00FF00},    {CLR_CYAN, 0x00FFFF},
    {CLR_YELLOW, 0xFFFF00},     {CLR_NEUTRAL, 0x000000},  {CLR_DARKGRAY, 0x808080},
    {CLR_DARKBLUE, 0x000080},   {CLR_DARKRED, 0x800000},  {CLR_DARKPINK, 0x800080},
    {CLR_DARKGREEN, 0x008000},  {CLR_DARKCYAN, 0x008080}, {CLR_BROWN, 0x808000},
    {CLR_PALEGRAY, 0xCCCCCC},   {CLR_WHITE, 0xFFFFFF},    {CLR_BLACK, 0x000000},
    {CLR_DEFAULT, 0x000000},
};

TEST(GpiColour, DefaultIndexTable) {
  Canvas cv(1, 1);
  for (const auto& c : kDefaults) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(pm::gpi::queryRGBColor(cv.ps, 0, c.index), c.rgb);
  }
  // The table ends at index 15, so 16 is the first one past it; -6 lies below the special negative
  // indices.
  EXPECT_EQ(pm::gpi::queryRGBColor(cv.ps, 0, 16), GPI_ALTERROR);
  EXPECT_EQ(pm::gpi::queryRGBColor(cv.ps, 0, -6), GPI_ALTERROR);
}

TEST(GpiColour, RgbModeTakesRgbValues) {
  Canvas cv(4, 1);
  ASSERT_TRUE(pm::gpi::createLogColorTable(cv.ps, 0, LCOLF_RGB, 0, 0, nullptr));
  EXPECT_TRUE(cv.ps.rgbMode);
  EXPECT_EQ(pm::gpi::queryRGBColor(cv.ps, 0, 0x123456), 0x123456);
  EXPECT_EQ(pm::gpi::queryRGBColor(cv.ps, 0, CLR_BLUE), 0x000001);  // 1 is now an RGB value
  // The first value that no longer fits in 24 bits.
  EXPECT_EQ(pm::gpi::queryRGBColor(cv.ps, 0, 0x1000000), GPI_ALTERROR);
  RECTL r{1, 0, 3, 1};
  // As an index, 0x0000FF would be 255 and out of range, so this fill works only because the mode
  // has changed.
  ASSERT_TRUE(pm::gpi::fillRect(cv.ps, &r, 0x0000FF));
  EXPECT_TRUE(rowsEqual({".BB."}, cv.rows(kLegend)));
  // LCOL_RESET back to index mode.
  ASSERT_TRUE(pm::gpi::createLogColorTable(cv.ps, LCOL_RESET, LCOLF_DEFAULT, 0, 0, nullptr));
  EXPECT_FALSE(cv.ps.rgbMode);
  EXPECT_EQ(pm::gpi::queryRGBColor(cv.ps, 0, CLR_BLUE), 0x0000FF);
}

TEST(GpiColour, LoadedEntries) {
  Canvas cv(1, 1);
  LONG consec[] = {0x111111, 0x222222};
  // Start 3 and count 2 replace entries 3 and 4; entry 5 must still hold its default cyan.
  ASSERT_TRUE(pm::gpi::createLogColorTable(cv.ps, 0, LCOLF_CONSECRGB, 3, 2, consec));
  EXPECT_EQ(pm::gpi::queryRGBColor(cv.ps, 0, 3), 0x111111);
  EXPECT_EQ(pm::gpi::queryRGBColor(cv.ps, 0, 4), 0x222222);
  EXPECT_EQ(pm::gpi::queryRGBColor(cv.ps, 0, 5), 0x00FFFF);
  LONG pairs[] = {15, 0xABCDEF, 0, 0x010203};
  // The count is in LONGs, not pairs: 4 means the two pairs 15 to 0xABCDEF and 0 to 0x010203. The
  // start index does not come into play here.
  ASSERT_TRUE(pm::gpi::createLogColorTable(cv.ps, 0, LCOLF_INDRGB, 0, 4, pairs));
  EXPECT_EQ(pm::gpi::queryRGBColor(cv.ps, 0, 15), 0xABCDEF);
  EXPECT_EQ(pm::gpi::queryRGBColor(cv.ps, 0, 0), 0x010203);
  EXPECT_EQ(pm::gpi::queryRGBColor(cv.ps, 0, 3), 0x111111);  // kept without LCOL_RESET
  // The defaults come back first and the new entry is stored after that, so index 0 holds the
  // loaded value while index 3 is pink again.
  ASSERT_TRUE(pm::gpi::createLogColorTable(cv.ps, LCOL_RESET, LCOLF_CONSECRGB, 0, 1, consec));
  EXPECT_EQ(pm::gpi::queryRGBColor(cv.ps, 0, 0), 0x111111);
  EXPECT_EQ(pm::gpi::queryRGBColor(cv.ps, 0, 3), 0xFF00FF);  // reset first
}

struct BadTable {
  const char* name;
  ULONG options;
  LONG format, start, count;
  // When empty, a null pointer is passed instead, which is what "missing table" relies on with its
  // count of 2.
  std::vector<LONG> table;
  ERRORID error;
};

// The table has 16 entries, so start 15 with count 2 would need a seventeenth; that is reported as
// not implemented, while a negative start is out of range. The unknown option comes with
// LCOLF_RGB, an otherwise valid format, to show that options are checked before the mode is
// switched.
const BadTable kBadTables[] = {
    {"palette", 0, LCOLF_PALETTE, 0, 0, {}, PMERR_NOT_IMPLEMENTED},
    {"unknown format", 0, 7, 0, 0, {}, PMERR_INVALID_COLOR_FORMAT},
    {"unknown option", 0x100, LCOLF_RGB, 0, 0, {}, PMERR_INVALID_COLOR_OPTION},
    {"negative start", 0, LCOLF_CONSECRGB, -1, 1, {0}, PMERR_PARAMETER_OUT_OF_RANGE},
    {"past the table", 0, LCOLF_CONSECRGB, 15, 2, {0, 0}, PMERR_NOT_IMPLEMENTED},
    {"missing table", 0, LCOLF_CONSECRGB, 0, 2, {}, PMERR_INVALID_PARAMETERS},
    {"not an RGB value", 0, LCOLF_CONSECRGB, 0, 1, {0x1000000}, PMERR_PARAMETER_OUT_OF_RANGE},
    {"odd pair count", 0, LCOLF_INDRGB, 0, 3, {1, 2, 3}, PMERR_INVALID_LENGTH_OR_COUNT},
    {"pair index", 0, LCOLF_INDRGB, 0, 2, {-2, 0}, PMERR_PARAMETER_OUT_OF_RANGE},
};

TEST(GpiColour, RefusedTablesChangeNothing) {
  for (const BadTable& b : kBadTables) {
    SCOPED_TRACE(b.name);
    Canvas cv(1, 1);
    std::vector<LONG> t = b.table;
    EXPECT_FALSE(pm::gpi::createLogColorTable(cv.ps, b.options, b.format, b.start, b.count,
                                              t.empty() ? nullptr : t.data()));
    EXPECT_EQ(WinGetLastError(0), b.error);
    EXPECT_FALSE(cv.ps.rgbMode);
    // Index 0 is the target of the "not an RGB value" case, so a value stored before it was
    // checked would show up here in place of the default white.
    EXPECT_EQ(pm::gpi::queryRGBColor(cv.ps, 0, 0), 0xFFFFFF);
  }
}

}  // namespace
