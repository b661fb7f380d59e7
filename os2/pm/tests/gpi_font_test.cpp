// Font names and sizes of "System VIO": which face a name gives, how wide "100" is in it, and
// that the wider sizes draw the same glyphs with more spacing.
#include "gpi_canvas.h"

#include <string>
#include <vector>

namespace {

using gpitest::Canvas;
using gpitest::rowsEqual;

struct NameCase {
  const char* name;
  LONG points;   // of the face chosen
  LONG hundred;  // width of "100"
  LONG cell;     // cell height
};

// Names that are not a known size of the face fall back to the small face.
const NameCase kNames[] = {
    {"2.System VIO", 2, 15, 12},
    {"3.System VIO", 3, 18, 12},
    {"4.System VIO", 4, 21, 12},
    {"5.System VIO", 5, 24, 12},
    {"10.System VIO", 10, 30, 24},
    {"2.system vio", 2, 15, 12},
    {"4.SYSTEM VIO", 4, 21, 12},
    {"", 2, 15, 12},
    {"8.Helv", 2, 15, 12},
    {"System VIO", 2, 15, 12},
    {"x.System VIO", 2, 15, 12},
    {"99.System VIO", 2, 15, 12},
    {"2.", 2, 15, 12},
    {"1.System VIO", 2, 15, 12},
    {"6.System VIO", 2, 15, 12},
    {"9.System VIO", 2, 15, 12},
    {"3.System", 2, 15, 12},
    {"3.System VIO ", 2, 15, 12},
};

TEST(GpiFont, NamesChooseSizeAndWidthOfHundred) {
  for (const NameCase& c : kNames) {
    SCOPED_TRACE(std::string("\"") + c.name + "\"");
    const pm::Font* font = pm::fontForName(c.name);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->points, c.points);
    Canvas cv(1, 1);
    cv.ps.font = font;
    POINTL box[TXTBOX_COUNT] = {};
    ASSERT_TRUE(pm::gpi::queryTextBox(cv.ps, 3, "100", TXTBOX_COUNT, box));
    EXPECT_EQ(box[TXTBOX_TOPRIGHT].x, c.hundred);
    EXPECT_EQ(box[TXTBOX_CONCAT].x, c.hundred);
    EXPECT_EQ(box[TXTBOX_TOPLEFT].y - box[TXTBOX_BOTTOMLEFT].y, c.cell);
  }
  EXPECT_EQ(pm::fontForName("2.system vio"), pm::fontForName("2.System VIO"));
  EXPECT_EQ(pm::fontForName("99.System VIO"), &pm::defaultFont());
}

constexpr uint32_t kInk = 0x000000;
constexpr uint32_t kBack = 0xCCCCCC;
const std::map<uint32_t, char> kLegend = {{kInk, '#'}, {kBack, '-'}};

std::vector<std::string> drawnRows(const char* font, const char* text, LONG cx) {
  Canvas cv(cx, 12);
  cv.ps.font = pm::fontForName(font);
  EXPECT_TRUE(pm::gpi::createLogColorTable(cv.ps, 0, LCOLF_RGB, 0, 0, nullptr));
  RECTL r{0, 0, cx, 12};
  pm::fillWindowRect(cv.ps, r, kBack);
  pm::gpi::drawText(cv.ps, -1, text, &r, kInk, kBack, DT_LEFT | DT_BOTTOM);
  return cv.rows(kLegend);
}

TEST(GpiFont, FiveHasTheGlyphsOfTwoEightColumnsApart) {
  EXPECT_TRUE(
      rowsEqual({"------------------------", "------------------------", "------------------------",
                 "--#------##------##-----", "-##-----#--#----#--#----", "--#-----#--#----#--#----",
                 "--#-----#--#----#--#----", "--#-----#--#----#--#----", "--#-----#--#----#--#----",
                 "-###-----##------##-----",  // the baseline
                 "------------------------", "------------------------"},
                drawnRows("5.System VIO", "100", 24)));
}

// Every size from 3 to 5: each cell holds the size-2 glyph in its first five columns and
// nothing in the columns added.
TEST(GpiFont, WiderSizesOnlyAddSpacing) {
  const char text[] = "0123456789%gjQ";
  const LONG cch = LONG(sizeof text - 1);
  std::vector<std::string> small = drawnRows("2.System VIO", text, 5 * cch);
  for (LONG advance : {6, 7, 8}) {
    SCOPED_TRACE(advance);
    std::string name = std::to_string(advance - 3) + ".System VIO";
    std::vector<std::string> wide = drawnRows(name.c_str(), text, advance * cch), expected;
    for (const std::string& row : small) {
      std::string line;
      for (LONG i = 0; i < cch; ++i)
        line += row.substr(size_t(5 * i), 5) + std::string(size_t(advance - 5), '-');
      expected.push_back(line);
    }
    EXPECT_TRUE(rowsEqual(expected, wide));
  }
}

}  // namespace
