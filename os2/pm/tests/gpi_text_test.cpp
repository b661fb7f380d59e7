// Text in "System VIO": metrics, placement for each DT_ flag, clipping, and the glyphs.
#include "gpi_canvas.h"

#include <cstring>
#include <set>

namespace {

using gpitest::Canvas;
using gpitest::rowsEqual;

constexpr uint32_t kInk = 0x000000;
constexpr uint32_t kBack = 0xCCCCCC;
// Paper has its own character, so a picture tells background that was painted from pixels that
// were never touched.
const std::map<uint32_t, char> kLegend = {{gpitest::kPaper, '.'}, {kInk, '#'}, {kBack, '-'}};

// Three characters of 5 columns give 15. The height is checked as a difference between top and
// bottom, so the test does not fix where the baseline lies inside the cell.
TEST(GpiText, HundredIsFifteenWideAndTwelveHigh) {
  Canvas cv(1, 1);
  POINTL box[TXTBOX_COUNT] = {};
  ASSERT_TRUE(pm::gpi::queryTextBox(cv.ps, 3, "100", TXTBOX_COUNT, box));
  EXPECT_EQ(box[TXTBOX_TOPRIGHT].x, 15);
  EXPECT_EQ(box[TXTBOX_TOPLEFT].x, 0);
  EXPECT_EQ(box[TXTBOX_BOTTOMLEFT].x, 0);
  EXPECT_EQ(box[TXTBOX_BOTTOMRIGHT].x, 15);
  EXPECT_EQ(box[TXTBOX_TOPLEFT].y - box[TXTBOX_BOTTOMLEFT].y, 12);
  EXPECT_EQ(box[TXTBOX_TOPRIGHT].y, box[TXTBOX_TOPLEFT].y);
  EXPECT_EQ(box[TXTBOX_CONCAT].x, 15);
  EXPECT_EQ(box[TXTBOX_CONCAT].y, 0);
}

TEST(GpiText, DigitsAdvanceFive) {
  Canvas cv(1, 1);
  // Zero characters must succeed with width 0, and n below 10 must measure only the first n
  // characters of the longer string.
  for (LONG n = 0; n <= 10; ++n) {
    POINTL box[3] = {};
    ASSERT_TRUE(pm::gpi::queryTextBox(cv.ps, n, "0123456789", 3, box));
    EXPECT_EQ(box[TXTBOX_TOPRIGHT].x, 5 * n);
  }
}

TEST(GpiText, TextBoxWritesOnlyTheAskedPoints) {
  Canvas cv(1, 1);
  POINTL box[5];
  // The marker -99 is a value no result here has, so an entry that still holds it was not written.
  for (auto& p : box) p = {-99, -99};
  ASSERT_TRUE(pm::gpi::queryTextBox(cv.ps, 3, "100", 3, box));
  EXPECT_EQ(box[2].x, 15);
  EXPECT_EQ(box[3].x, -99);
  EXPECT_EQ(box[4].x, -99);
  // Each error code is read directly after the call that set it, before another call can fail.
  EXPECT_FALSE(pm::gpi::queryTextBox(cv.ps, -1, "100", 3, box));
  EXPECT_EQ(WinGetLastError(0), ERRORID(PMERR_INVALID_LENGTH_OR_COUNT));
  EXPECT_FALSE(pm::gpi::queryTextBox(cv.ps, 3, nullptr, 3, box));
  EXPECT_EQ(WinGetLastError(0), ERRORID(PMERR_INVALID_PARAMETERS));
}

// Placement, read back with DT_QUERYEXTENT (window coordinates; the cell is 15 x 12).
struct Placement {
  ULONG fl;
  // The rectangle passed in.
  RECTL rcl;
  // What the call must leave in that rectangle: the cell of the whole text.
  RECTL extent;
};

// Centring puts the left edge at 10 + (30 - 15) / 2 = 17, the half dropped. With text larger than
// the rectangle the halves still round down: (10 - 15) / 2 gives -3 and (5 - 12) / 2 gives -4,
// where plain C++ division would give -2 and -3.
const Placement kPlacements[] = {
    {DT_LEFT | DT_TOP, {10, 0, 40, 30}, {10, 18, 25, 30}},
    {DT_CENTER | DT_TOP, {10, 0, 40, 30}, {17, 18, 32, 30}},
    {DT_RIGHT | DT_TOP, {10, 0, 40, 30}, {25, 18, 40, 30}},
    {DT_LEFT | DT_VCENTER, {10, 0, 40, 30}, {10, 9, 25, 21}},
    {DT_LEFT | DT_BOTTOM, {10, 0, 40, 30}, {10, 0, 25, 12}},
    {DT_CENTER | DT_BOTTOM, {31, 8, 51, 20}, {33, 8, 48, 20}},  // the widget's number area
    {DT_CENTER | DT_VCENTER, {0, 0, 10, 5}, {-3, -4, 12, 8}},   // larger than the rectangle
};

TEST(GpiText, PlacementForEachFlag) {
  Canvas cv(1, 1);
  for (const Placement& p : kPlacements) {
    SCOPED_TRACE(p.fl);
    // A copy, because the call overwrites the rectangle with the extent.
    RECTL r = p.rcl;
    EXPECT_EQ(pm::gpi::drawText(cv.ps, 3, "100", &r, kInk, kBack, p.fl | DT_QUERYEXTENT), 3);
    EXPECT_EQ(r.xLeft, p.extent.xLeft);
    EXPECT_EQ(r.yBottom, p.extent.yBottom);
    EXPECT_EQ(r.xRight, p.extent.xRight);
    EXPECT_EQ(r.yTop, p.extent.yTop);
  }
  EXPECT_EQ(cv.pixel(0, 0), gpitest::kPaper);  // DT_QUERYEXTENT draws nothing
}

// "100" in the widget's number area (columns 31..50, rows 8..19), drawn as the widget does.
TEST(GpiText, WidgetNumberStandsOnTheBottomEdge) {
  // One column and one row larger than the area needs, so that paper is also visible to the right
  // of it and above it.
  Canvas cv(52, 21);
  RECTL area{31, 8, 51, 20};
  // kInk and kBack are RGB values. Without this call the space is in index mode, where a value
  // like 0xCCCCCC is refused.
  ASSERT_TRUE(pm::gpi::createLogColorTable(cv.ps, 0, LCOLF_RGB, 0, 0, nullptr));
  // The text call has no DT_ERASERECT and paints only the ink, so the background has to be there
  // first.
  pm::fillWindowRect(cv.ps, area, kBack);
  // The length -1 means up to the terminating zero; the result is the number of characters, 3.
  EXPECT_EQ(pm::gpi::drawText(cv.ps, -1, "100", &area, kInk, kBack, DT_CENTER | DT_BOTTOM), 3);
  std::vector<std::string> rows = cv.rows(kLegend);
  std::vector<std::string> number;
  for (auto& r : rows) number.push_back(r.substr(31, 20));
  // The picture runs from the top down, so surface row y is at index 20 - y: row 19 is the second
  // string and the baseline, row 10, the eleventh. The cell starts 2 columns in, from (20 - 15) /
  // 2.
  EXPECT_TRUE(rowsEqual({"....................",
                         "--------------------",  // row 19: top of the area
                         "--------------------", "--------------------", "----#---##---##-----",
                         "---##--#--#-#--#----", "----#--#--#-#--#----", "----#--#--#-#--#----",
                         "----#--#--#-#--#----", "----#--#--#-#--#----",
                         "---###--##---##-----",  // row 10: the baseline
                         "--------------------",
                         "--------------------",  // row 8: bottom of the area
                         "....................", "....................", "....................",
                         "....................", "....................", "....................",
                         "....................", "...................."},
                        number));
  for (auto& r : rows) EXPECT_EQ(r.substr(0, 31), std::string(31, '.'));
}

TEST(GpiText, SevenIsCentred) {
  // The cell starts at column (20 - 5) / 2 = 7. No colour table is made here, so the colours are
  // CLR_ indexes.
  Canvas cv(20, 12);
  RECTL area{0, 0, 20, 12};
  ASSERT_EQ(
      pm::gpi::drawText(cv.ps, 1, "7", &area, CLR_NEUTRAL, CLR_BACKGROUND, DT_CENTER | DT_BOTTOM),
      1);
  std::vector<std::string> rows = cv.rows(kLegend);
  // Index 3 is surface row 11 - 3 = 8.
  EXPECT_EQ(rows[3], ".......####.........");  // the bar of the 7, columns 7..10
  EXPECT_EQ(rows[9], "........#...........");  // its foot on the baseline (row 2)
}

TEST(GpiText, EraseRectAndClipToTheRectangle) {
  Canvas cv(12, 14);
  RECTL r{1, 1, 8, 13};  // narrower than two characters: the second is cut at column 7
  ASSERT_TRUE(pm::gpi::createLogColorTable(cv.ps, 0, LCOLF_RGB, 0, 0, nullptr));
  // Returns 2 although the second character is cut. The cells start at columns 1 and 6, and the
  // rectangle ends before column 8, which leaves two columns of the second H.
  EXPECT_EQ(pm::gpi::drawText(cv.ps, 2, "HH", &r, kInk, kBack, DT_LEFT | DT_BOTTOM | DT_ERASERECT),
            2);
  std::vector<std::string> rows = cv.rows(kLegend);
  EXPECT_EQ(rows[0], "............");
  // The top row of the rectangle holds no ink, so its background can only come from DT_ERASERECT.
  EXPECT_EQ(rows[1], ".-------....");
  EXPECT_EQ(rows[7], ".####-##....");  // the bars of H, the second cut after two columns
  EXPECT_EQ(rows[13], "............");
}

TEST(GpiText, ClipRegionAndWindowOrigin) {
  Canvas cv(20, 12);
  // Window column 0 is now surface column 4, while the clip region stays in surface coordinates.
  // The bar of the H would fill columns 4..7, and the clip at 6 leaves 4 and 5.
  cv.ps.xOrigin = 4;
  cv.ps.clip = pm::Region(RECTL{0, 0, 6, 12});  // only surface columns 0..5 may change
  RECTL r{0, 0, 20, 12};
  ASSERT_EQ(pm::gpi::drawText(cv.ps, 1, "H", &r, CLR_NEUTRAL, CLR_BACKGROUND, DT_BOTTOM), 1);
  std::vector<std::string> rows = cv.rows(kLegend);
  EXPECT_EQ(rows[6], "....##..............");
}

TEST(GpiText, RefusesBadArguments) {
  Canvas cv(4, 4);
  RECTL r{0, 0, 4, 4};
  // Only -1 has a meaning as a negative length; -2 is an error.
  EXPECT_EQ(pm::gpi::drawText(cv.ps, -2, "x", &r, 0, 0, 0), 0);
  EXPECT_EQ(WinGetLastError(0), ERRORID(PMERR_INVALID_LENGTH_OR_COUNT));
  EXPECT_EQ(pm::gpi::drawText(cv.ps, 1, "x", nullptr, 0, 0, 0), 0);
  EXPECT_EQ(WinGetLastError(0), ERRORID(PMERR_INVALID_PARAMETERS));
  EXPECT_EQ(pm::gpi::drawText(cv.ps, 1, "x", &r, 0, 0, DT_WORDBREAK), 0);
  EXPECT_EQ(WinGetLastError(0), ERRORID(PMERR_INVALID_FLAG));
  EXPECT_EQ(pm::gpi::drawText(cv.ps, 1, "x", &r, 0, 0, 0x1), 0);
  EXPECT_EQ(WinGetLastError(0), ERRORID(PMERR_INVALID_FLAG));
  EXPECT_EQ(pm::gpi::drawText(cv.ps, 1, "x", &r, 0x00FF00, 0, 0), 0);  // RGB in index mode
  EXPECT_EQ(WinGetLastError(0), ERRORID(PMERR_PARAMETER_OUT_OF_RANGE));
  // None of the refused calls may have drawn a pixel before it failed.
  for (auto& row : cv.rows(kLegend)) EXPECT_EQ(row, "....");
}

TEST(GpiText, EveryPrintableCharacterHasItsOwnGlyph) {
  std::set<std::vector<uint8_t>> seen;
  for (int ch = 0x21; ch <= 0x7E; ++ch) {
    const uint8_t* g = pm::glyphRows(static_cast<unsigned char>(ch));
    // A glyph is kGlyphRows bytes, one for each row, with a set bit for each pixel of ink.
    std::vector<uint8_t> rows(g, g + pm::kGlyphRows);
    int ink = 0;
    for (uint8_t r : rows) ink += __builtin_popcount(r);
    EXPECT_GT(ink, 0) << char(ch);
    // The set drops repeated shapes, so its size counts the different ones: 94 characters with one
    // shared shape make 93.
    seen.insert(rows);
  }
  // 'O' and '0' share their shape on purpose: everything else differs.
  EXPECT_EQ(seen.size(), size_t(0x7E - 0x21 + 1 - 1));
  const uint8_t* space = pm::glyphRows(' ');
  for (int r = 0; r < pm::kGlyphRows; ++r) EXPECT_EQ(space[r], 0);
  // Two codes outside the printable range must give the same box, whose first row has its four low
  // bits set.
  const uint8_t* box = pm::glyphRows(0x07);
  EXPECT_EQ(std::vector<uint8_t>(box, box + pm::kGlyphRows),
            std::vector<uint8_t>(pm::glyphRows(0xFF), pm::glyphRows(0xFF) + pm::kGlyphRows));
  EXPECT_EQ(box[0], 0xF);
}

// Every printable character, the underline, strikeout and halftone, and the large size.
TEST(GpiText, FontSheetGolden) {
  // 84 x 124: sixteen cells of 5 columns, eight lines of 12 rows and one large line of 24, with a
  // margin of 2 on each side.
  Canvas cv(5 * 16 + 4, 12 * 8 + 24 + 4);
  ASSERT_TRUE(pm::gpi::createLogColorTable(cv.ps, 0, LCOLF_RGB, 0, 0, nullptr));
  RECTL all{0, 0, cv.surface.cx, cv.surface.cy};
  pm::fillWindowRect(cv.ps, all, 0xFFFFFF);
  for (int line = 0; line < 6; ++line) {
    char text[17] = {};
    for (int i = 0; i < 16; ++i) text[i] = char(0x20 + line * 16 + i);
    // DT_TOP hangs the text from yTop, so lowering yTop by 12 moves to the next line; yBottom can
    // stay 0.
    RECTL r{2, 0, cv.surface.cx, cv.surface.cy - 2 - 12 * line};
    // The last line starts at 0x70 and stops after 15 characters, which leaves out 0x7F.
    pm::gpi::drawText(cv.ps, line == 5 ? 15 : 16, text, &r, 0x000000, 0xFFFFFF, DT_TOP);
  }
  RECTL u{2, 0, 82, cv.surface.cy - 2 - 12 * 6};
  pm::gpi::drawText(cv.ps, -1, "Under", &u, 0x0000C0, 0, DT_TOP | DT_UNDERSCORE);
  // Shares the line with "Under", whose 25 columns end well before column 42.
  RECTL s{42, 0, 82, cv.surface.cy - 2 - 12 * 6};
  pm::gpi::drawText(cv.ps, -1, "Strik", &s, 0xC00000, 0, DT_TOP | DT_STRIKEOUT);
  RECTL h{2, 0, 82, cv.surface.cy - 2 - 12 * 7};
  pm::gpi::drawText(cv.ps, -1, "Halftone 100%", &h, 0x008000, 0, DT_TOP | DT_HALFTONE);
  // The font stays set in the space, so the large text comes last. Its 24 rows fill 2..25,
  // directly below the halftone line, which ends at row 26.
  cv.ps.font = pm::fontForName("10.System VIO");
  RECTL big{2, 2, 82, 30};
  pm::gpi::drawText(cv.ps, -1, "Vol 42", &big, 0x000000, 0, DT_LEFT | DT_BOTTOM);
  EXPECT_TRUE(gpitest::matchesGolden(cv, "gpi_font_sheet.png"));
}

}  // namespace
