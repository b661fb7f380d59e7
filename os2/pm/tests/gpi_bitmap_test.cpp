// OS/2 bitmap files from module resources: 1, 4, 8 and 24 bits, both header forms, scaling,
// drawing (whole, part, stretched, mono colours), and malformed files refused.
#define INCL_DOS
#include "gpi_bitmap.h"
#include "gpi_canvas.h"

#include <os2x/dos.h>

#include <cstring>
#include <deque>
#include <functional>

namespace {

using gpitest::Canvas;
using gpitest::rowsEqual;

// A bitmap to build: rows top first, one character a pixel; a hex digit is a palette index,
// for 24 bits the character is looked up in kTrueColours.
struct BitmapShape {
  ULONG cbFix;  // 12 (old header) or 16..64
  USHORT bits;
  // Entries are 0xRRGGBB. For 4 bits all sixteen are given and for 8 bits all 256, while 24-bit
  // shapes leave this empty.
  std::vector<uint32_t> palette;
  // All rows must be as long as the first one, because build() takes the width from rows[0] alone.
  std::vector<std::string> rows;
};

const std::map<char, uint32_t> kTrueColours = {{'r', 0xFF0000}, {'g', 0x00FF00}, {'b', 0x0000FF},
                                               {'w', 0xFFFFFF}, {'k', 0x000000}, {'y', 0xC0C000}};

void put16(std::vector<unsigned char>& v, size_t at, uint32_t x) {
  v[at] = uint8_t(x), v[at + 1] = uint8_t(x >> 8);
}
void put32(std::vector<unsigned char>& v, size_t at, uint32_t x) {
  put16(v, at, x & 0xFFFF), put16(v, at + 2, x >> 16);
}

// A character outside the alphabet throws (std::out_of_range from at(), std::invalid_argument from
// stoul), so a mistyped shape fails loudly instead of yielding a wrong file.
uint32_t valueOf(const BitmapShape& s, char c) {
  if (s.bits == 24) return kTrueColours.at(c);
  return uint32_t(std::stoul(std::string(1, c), nullptr, 16));
}

// The layout is the 14-byte file header, cbFix bytes of info header, the palette, then the pixel
// rows. Rows are padded to 4 bytes: kArrow has 10 pixels of 4 bits, (40 + 31) / 32 * 4 = 8 bytes.
// Its palette therefore starts at 78, its pixels at 14 + 64 + 16 * 4 = 142, and the file ends at
// 222. Fields not written here stay zero, and the malformed cases below depend on these offsets.
std::vector<unsigned char> build(const BitmapShape& s) {
  const uint32_t cx = uint32_t(s.rows[0].size()), cy = uint32_t(s.rows.size());
  // The old header is followed by 3-byte palette entries, the newer one by 4-byte entries whose
  // last byte stays zero.
  const size_t entry = s.cbFix == 12 ? 3 : 4;
  const size_t palette = 14 + s.cbFix, offBits = palette + s.palette.size() * entry;
  const size_t rowBytes = (size_t(cx) * s.bits + 31) / 32 * 4;
  std::vector<unsigned char> f(offBits + rowBytes * cy, 0);
  put16(f, 0, 0x4D42);
  put32(f, 2, uint32_t(14 + s.cbFix));
  put32(f, 10, uint32_t(offBits));
  put32(f, 14, s.cbFix);
  if (s.cbFix == 12) {
    // The old header holds the width and height in 16 bits, so planes and bit count sit at 22 and
    // 24 instead of 26 and 28.
    put16(f, 18, cx), put16(f, 20, cy), put16(f, 22, 1), put16(f, 24, s.bits);
  } else {
    // These fields end at offset 30, which is 14 + 16, so they fit even the shortest newer header
    // of 16 bytes.
    put32(f, 18, cx), put32(f, 22, cy), put16(f, 26, 1), put16(f, 28, s.bits);
  }
  for (size_t i = 0; i < s.palette.size(); ++i) {
    size_t e = palette + i * entry;
    // Blue goes first, then green and red; 24-bit pixels below use the same order.
    f[e] = uint8_t(s.palette[i]), f[e + 1] = uint8_t(s.palette[i] >> 8),
    f[e + 2] = uint8_t(s.palette[i] >> 16);
  }
  for (uint32_t y = 0; y < cy; ++y) {
    unsigned char* row = &f[offBits + y * rowBytes];
    const std::string& text = s.rows[cy - 1 - y];  // files run bottom up
    for (uint32_t x = 0; x < cx; ++x) {
      uint32_t v = valueOf(s, text[x]);
      // The leftmost pixel is the highest bit, so "1100" becomes 0xC0. The |= relies on the buffer
      // having been zeroed.
      if (s.bits == 1) row[x / 8] |= uint8_t(v << (7 - x % 8));
      // The left pixel of each pair takes the high half: "C9A" becomes the bytes 0xC9 0xA0.
      if (s.bits == 4) row[x / 2] |= uint8_t(x % 2 ? v : v << 4);
      if (s.bits == 8) row[x] = uint8_t(v);
      if (s.bits == 24)
        row[3 * x] = uint8_t(v), row[3 * x + 1] = uint8_t(v >> 8),
                row[3 * x + 2] = uint8_t(v >> 16);
    }
  }
  return f;
}

// The sixteen colours all differ, which lets rowsOf() turn a drawn colour back into one palette
// digit.
const std::vector<uint32_t> kSixteen = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080,
                                        0x808000, 0x808080, 0xCCCCCC, 0x0000FF, 0x00FF00, 0x00FFFF,
                                        0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};

// The widget's kind: 64-byte header, 4 bits, 16 colours; a raised 10 x 10 button with an arrow.
const BitmapShape kArrow = {64,
                            4,
                            kSixteen,
                            {"FFFFFFFFF7", "F888888887", "F888808887", "F888008887", "F880008887",
                             "F888008887", "F888808887", "F888888887", "F888888887", "F777777777"}};
const BitmapShape kMono12 = {12, 1, {0x000000, 0xFFFFFF}, {"1100", "1001", "0011"}};
// The palette is a full ramp in which entry i is the grey i, i, i, so a pixel's colour shows which
// index was looked up. The rows use only indices 0 to 15.
const BitmapShape kGrey8 = {40,
                            8,
                            [] {
                              std::vector<uint32_t> p;
                              for (uint32_t i = 0; i < 256; ++i) p.push_back(i * 0x010101);
                              return p;
                            }(),
                            {"0123456", "789ABCD", "EF01234"}};
const BitmapShape kTrue24 = {64, 24, {}, {"rgbw", "kyrg", "bwky"}};
const BitmapShape kOld4 = {12, 4, kSixteen, {"C9A", "E0F"}};

// Resources of this test program (HMODULE 0 names the program itself).
int anchor;
// The registered entries point straight into these buffers, so files are kept until the program
// ends. A deque's push_back leaves the elements already in it where they are.
std::deque<std::vector<unsigned char>> files;
std::vector<os2x::dos::ResourceEntry> entries;

// Ids run 1000, 1001 and so on, and are not reused. The whole table is registered again on each
// call because push_back may have moved the entries to new memory, leaving the pointer given
// earlier dangling. The size and data are read from files.back() since the argument has been moved
// from by then.
ULONG addResource(std::vector<unsigned char> file) {
  files.push_back(std::move(file));
  ULONG id = ULONG(1000 + entries.size());
  entries.push_back({RT_BITMAP, id, files.back().data(), ULONG(files.back().size())});
  os2x::dos::registerResources(&anchor, entries.data(), entries.size());
  return id;
}

// A cx and cy of 0 keep the size given in the file. The caller owns the returned handle and has to
// delete it.
HBITMAP load(const BitmapShape& s, LONG cx = 0, LONG cy = 0) {
  return pm::gpi::loadBitmap(0, addResource(build(s)), cx, cy);
}

// Reads a w by h window of the canvas back as text in the shape's own alphabet, so that it
// compares directly with the shape's rows. yTopRow counts down from the top of the canvas, unlike
// drawing coordinates, which count up. The window must lie inside the canvas, as out[] is not
// range-checked.
std::vector<std::string> rowsOf(Canvas& cv, const BitmapShape& s, LONG xFrom, LONG yTopRow, LONG w,
                                LONG h) {
  std::map<uint32_t, char> legend;
  if (s.bits == 24)
    for (auto& [c, v] : kTrueColours) legend[v] = c;
  else
    for (size_t i = 0; i < s.palette.size() && i < 16; ++i)
      legend[s.palette[i]] = "0123456789ABCDEF"[i];
  // Set last so that paper reads as '.' even if a palette held the same colour.
  legend[gpitest::kPaper] = '.';
  std::vector<std::string> out;
  for (const std::string& r : cv.rows(legend)) out.push_back(r);
  std::vector<std::string> cut;
  for (LONG y = yTopRow; y < yTopRow + h; ++y)
    cut.push_back(out[size_t(y)].substr(size_t(xFrom), size_t(w)));
  return cut;
}

struct DrawCase {
  const char* name;
  const BitmapShape* shape;
};

TEST(GpiBitmap, DrawnAsTheFileSays) {
  // (8 bits: EightBitPaletteEntries, its grey ramp has no one-character legend)
  const DrawCase cases[] = {{"4 bits, 64-byte header", &kArrow},
                            {"24 bits", &kTrue24},
                            {"4 bits, 12-byte header", &kOld4}};
  for (const DrawCase& c : cases) {
    SCOPED_TRACE(c.name);
    HBITMAP hbm = load(*c.shape);
    ASSERT_NE(hbm, 0u) << WinGetLastError(0);
    LONG w = LONG(c.shape->rows[0].size()), h = LONG(c.shape->rows.size());
    // The spare pixels leave a margin on all four sides: two columns left, one right, one row
    // above and one below. With the lower left corner at (2, 1) and a canvas h + 2 high, the
    // bitmap's top row is row 1 from the top.
    Canvas cv(w + 3, h + 2);
    POINTL at{2, 1};
    ASSERT_TRUE(pm::gpi::drawBitmap(cv.ps, hbm, nullptr, &at, 0, 0, DBM_IMAGEATTRS));
    EXPECT_TRUE(rowsEqual(c.shape->rows, rowsOf(cv, *c.shape, 2, 1, w, h)));
    // Just left of the bitmap and just below it: a drawing shifted or grown by one pixel would
    // overwrite the paper here.
    EXPECT_EQ(cv.pixel(1, 1), gpitest::kPaper);
    EXPECT_EQ(cv.pixel(2, 0), gpitest::kPaper);
    EXPECT_TRUE(pm::gpi::removeBitmap(hbm));
  }
}

TEST(GpiBitmap, EightBitPaletteEntries) {
  HBITMAP hbm = load(kGrey8);
  ASSERT_NE(hbm, 0u);
  Canvas cv(7, 3);
  POINTL at{0, 0};
  ASSERT_TRUE(pm::gpi::drawBitmap(cv.ps, hbm, nullptr, &at, 0, 0, DBM_NORMAL));
  // The three probes are the '0' at the start of the top row, the 'D' ending the middle row and
  // the 'F' second in the bottom row. With y counting upwards, they also show that the rows are
  // not flipped.
  EXPECT_EQ(cv.pixel(0, 2), 0x000000u);
  EXPECT_EQ(cv.pixel(6, 1), 0x0D0D0Du);
  EXPECT_EQ(cv.pixel(1, 0), 0x0F0F0Fu);
  pm::gpi::removeBitmap(hbm);
}

TEST(GpiBitmap, MonoUsesTheCallersColours) {
  HBITMAP hbm = load(kMono12);
  ASSERT_NE(hbm, 0u);
  Canvas cv(4, 3);
  POINTL at{0, 0};
  // Set bits take the first colour and clear bits the second; the black and white of the file's
  // own palette must not appear.
  ASSERT_TRUE(pm::gpi::drawBitmap(cv.ps, hbm, nullptr, &at, CLR_RED, CLR_BLUE, DBM_NORMAL));
  std::map<uint32_t, char> legend = {{0xFF0000, '1'}, {0x0000FF, '0'}};
  EXPECT_TRUE(rowsEqual(kMono12.rows, cv.rows(legend)));
  // DBM_IMAGEATTRS: the PS's colour on the PS's background.
  cv.ps.color = CLR_GREEN;
  ASSERT_TRUE(pm::gpi::drawBitmap(cv.ps, hbm, nullptr, &at, CLR_RED, CLR_BLUE, DBM_IMAGEATTRS));
  EXPECT_TRUE(rowsEqual({"GGWW", "GWWG", "WWGG"}, cv.rows({{0x00FF00, 'G'}, {0xFFFFFF, 'W'}})));
  pm::gpi::removeBitmap(hbm);
}

TEST(GpiBitmap, PartStretchAndScaledLoad) {
  HBITMAP hbm = load(kTrue24);  // rgbw / kyrg / bwky
  ASSERT_NE(hbm, 0u);
  Canvas cv(8, 6);
  RECTL part{1, 0, 3, 2};  // columns 1..2 of the two bottom rows
  POINTL at{0, 0};
  ASSERT_TRUE(pm::gpi::drawBitmap(cv.ps, hbm, &part, &at, 0, 0, DBM_NORMAL));
  RECTL stretch{4, 0, 8, 6};  // the whole 4 x 3 bitmap doubled upwards
  // The destination is a POINTL for a plain copy but a RECTL with DBM_STRETCH, so pointer type and
  // flag must change together. This one is 4 wide and 6 high, which keeps the columns and doubles
  // the rows.
  ASSERT_TRUE(pm::gpi::drawBitmap(cv.ps, hbm, nullptr, &stretch, 0, 0, DBM_STRETCH));
  EXPECT_TRUE(rowsEqual({"....rgbw", "....rgbw", "....kyrg", "....kyrg", "yr..bwky", "wk..bwky"},
                        rowsOf(cv, kTrue24, 0, 0, 8, 6)));
  // Here the scaling happens at load time: the bitmap itself becomes 8 x 6, each source pixel
  // covering 2 x 2, and is then drawn without stretching.
  HBITMAP big = load(kTrue24, 8, 6);
  ASSERT_NE(big, 0u);
  BITMAPINFOHEADER2 info{};
  info.cbFix = sizeof info;
  ASSERT_TRUE(GpiQueryBitmapInfoHeader(big, &info));
  EXPECT_EQ(info.cx, 8u);
  EXPECT_EQ(info.cy, 6u);
  EXPECT_EQ(info.cBitCount, 24);
  Canvas c2(8, 6);
  ASSERT_TRUE(pm::gpi::drawBitmap(c2.ps, big, nullptr, &at, 0, 0, DBM_NORMAL));
  EXPECT_TRUE(rowsEqual({"rrggbbww", "rrggbbww", "kkyyrrgg", "kkyyrrgg", "bbwwkkyy", "bbwwkkyy"},
                        rowsOf(c2, kTrue24, 0, 0, 8, 6)));
  pm::gpi::removeBitmap(hbm);
  pm::gpi::removeBitmap(big);
}

TEST(GpiBitmap, InfoHeaderAndDelete) {
  HBITMAP hbm = load(kArrow);
  ASSERT_NE(hbm, 0u);
  BITMAPINFOHEADER2 info{};
  // Sixteen bytes cover cbFix, cx, cy, cPlanes and cBitCount (4 + 4 + 4 + 2 + 2), so ulCompression
  // is the first field beyond them.
  info.cbFix = 16;
  info.ulCompression = 0xDEAD;  // beyond cbFix: left alone
  ASSERT_TRUE(GpiQueryBitmapInfoHeader(hbm, &info));
  EXPECT_EQ(info.cbFix, 16u);
  EXPECT_EQ(info.cx, 10u);
  EXPECT_EQ(info.cy, 10u);
  EXPECT_EQ(info.cPlanes, 1);
  EXPECT_EQ(info.cBitCount, 4);
  EXPECT_EQ(info.ulCompression, 0xDEADu);
  info.cbFix = 13;
  EXPECT_FALSE(GpiQueryBitmapInfoHeader(hbm, &info));
  EXPECT_TRUE(GpiDeleteBitmap(hbm));
  // A deleted handle stays invalid: deleting it again and drawing with it must both fail with the
  // same error.
  EXPECT_FALSE(GpiDeleteBitmap(hbm));
  EXPECT_EQ(WinGetLastError(0), ERRORID(PMERR_INVALID_HBITMAP));
  Canvas cv(2, 2);
  POINTL at{0, 0};
  EXPECT_FALSE(pm::gpi::drawBitmap(cv.ps, hbm, nullptr, &at, 0, 0, 0));
  EXPECT_EQ(WinGetLastError(0), ERRORID(PMERR_INVALID_HBITMAP));
}

TEST(GpiBitmap, GoldenSheet) {
  Canvas cv(40, 14);
  RECTL all{0, 0, 40, 14};
  pm::fillWindowRect(cv.ps, all, 0x406080);
  struct Item {
    const BitmapShape* shape;
    RECTL dst;
    ULONG fl;
  };
  // The last two numbers of dst count only for DBM_STRETCH; elsewhere they are zero and just the
  // corner is used. The inverted arrow starts at y 8 and is 10 high on a 14-high canvas, so its
  // top four rows are cut off.
  const Item items[] = {
      {&kArrow, {1, 1, 0, 0}, DBM_IMAGEATTRS}, {&kMono12, {12, 1, 0, 0}, DBM_NORMAL},
      {&kGrey8, {12, 6, 0, 0}, DBM_NORMAL},    {&kTrue24, {20, 1, 28, 7}, DBM_STRETCH},
      {&kOld4, {30, 1, 39, 13}, DBM_STRETCH},  {&kArrow, {20, 8, 0, 0}, DBM_INVERT}};
  for (const Item& it : items) {
    HBITMAP hbm = load(*it.shape);
    ASSERT_NE(hbm, 0u);
    const void* dst = &it.dst;
    POINTL at{it.dst.xLeft, it.dst.yBottom};
    if (!(it.fl & DBM_STRETCH)) dst = &at;
    ASSERT_TRUE(pm::gpi::drawBitmap(cv.ps, hbm, nullptr, dst, CLR_YELLOW, CLR_DARKBLUE, it.fl));
    pm::gpi::removeBitmap(hbm);
  }
  EXPECT_TRUE(gpitest::matchesGolden(cv, "gpi_bitmaps.png"));
}

// ---- malformed files ---------------------------------------------------------------------

struct Bad {
  const char* name;
  // Edits the built file in place and may also shorten it.
  std::function<void(std::vector<unsigned char>&)> spoil;
  ERRORID error;
};

// Each entry damages a fresh kArrow file, whose palette fills bytes 78 to 141 and whose pixels
// fill 142 to 221. An offBits of 80 thus lands in the palette. Offset 46 is the count of used
// colours, which build() leaves at 0: 17 exceeds what 4 bits can index, and 9 makes the pixels
// with index F invalid.
const Bad kBad[] = {
    {"not BM", [](auto& f) { f[0] = 'X'; }, PMERR_INVALID_INFO_TABLE},
    {"bitmap array", [](auto& f) { f[1] = 'A'; }, PMERR_NOT_IMPLEMENTED},
    {"truncated file header", [](auto& f) { f.resize(10); }, PMERR_INVALID_INFO_TABLE},
    {"truncated info header", [](auto& f) { f.resize(40); }, PMERR_INVALID_INFO_TABLE},
    {"cbFix 13", [](auto& f) { put32(f, 14, 13); }, PMERR_INVALID_INFO_TABLE},
    {"cbFix 65", [](auto& f) { put32(f, 14, 65); }, PMERR_INVALID_INFO_TABLE},
    {"cbFix past the end",
     [](auto& f) {
       put32(f, 14, 64);
       f.resize(60);
     },
     PMERR_INVALID_INFO_TABLE},
    {"offBits past the end", [](auto& f) { put32(f, 10, 0xFFFFFFF0u); }, PMERR_INVALID_INFO_TABLE},
    {"offBits inside the palette", [](auto& f) { put32(f, 10, 80); }, PMERR_INVALID_INFO_TABLE},
    {"rows cut short", [](auto& f) { f.pop_back(); }, PMERR_INVALID_INFO_TABLE},
    {"huge cx", [](auto& f) { put32(f, 18, 0x7FFFFFFFu); }, PMERR_INVALID_INFO_TABLE},
    {"huge cx and cy",
     [](auto& f) {
       // The product of the two is 2^32, which becomes 0 in 32-bit arithmetic, so the size has to
       // be checked in something wider.
       put32(f, 18, 0x10000u);
       put32(f, 22, 0x10000u);
     },
     PMERR_INVALID_INFO_TABLE},
    {"cx wraps the row size",
     [](auto& f) {
       // In 32 bits, cx * 4 wraps to 0xFFFFFFFC, and adding 31 gives 27, which rounds down to a
       // row of 0 bytes. Such a row would seem to fit in the file.
       put32(f, 18, 0xFFFFFFFFu);
       put32(f, 22, 1);
     },
     PMERR_INVALID_INFO_TABLE},
    {"zero width", [](auto& f) { put32(f, 18, 0); }, PMERR_INVALID_INFO_TABLE},
    {"bit count 3", [](auto& f) { put16(f, 28, 3); }, PMERR_INVALID_INFO_TABLE},
    {"bit count 32", [](auto& f) { put16(f, 28, 32); }, PMERR_INVALID_INFO_TABLE},
    {"two planes", [](auto& f) { put16(f, 26, 2); }, PMERR_INVALID_INFO_TABLE},
    {"compressed", [](auto& f) { put32(f, 30, 1); }, PMERR_NOT_IMPLEMENTED},
    {"palette past the end",
     [](auto& f) {
       // Eight bits call for 256 entries of 4 bytes, 1024 in all, but only 100 bytes remain after
       // the headers.
       put16(f, 28, 8);
       f.resize(14 + 64 + 100);
     },
     PMERR_INVALID_INFO_TABLE},
    {"more colours than bits", [](auto& f) { put32(f, 46, 17); }, PMERR_INVALID_INFO_TABLE},
    {"index beyond the used colours", [](auto& f) { put32(f, 46, 9); }, PMERR_INVALID_INFO_TABLE},
};

TEST(GpiBitmap, MalformedFilesAreRefused) {
  for (const Bad& b : kBad) {
    SCOPED_TRACE(b.name);
    std::vector<unsigned char> f = build(kArrow);
    b.spoil(f);
    EXPECT_EQ(pm::gpi::loadBitmap(0, addResource(f), 0, 0), 0u);
    EXPECT_EQ(WinGetLastError(0), b.error);
  }
}

TEST(GpiBitmap, EveryTruncationIsRefused) {
  for (const BitmapShape* s : {&kArrow, &kMono12, &kGrey8, &kTrue24, &kOld4}) {
    std::vector<unsigned char> f = build(*s);
    pm::gpi::Bitmap bm;
    // The whole file must decode first; otherwise the refusals below would prove nothing about the
    // cuts.
    ASSERT_EQ(pm::gpi::decodeBitmap(f.data(), f.size(), &bm), 0u);
    // The range starts at the empty file and ends one byte short. For kOld4, whose rows hold 2
    // bytes of pixels and 2 of padding, the last cut removes only padding and must still be
    // refused.
    for (size_t n = 0; n < f.size(); ++n) {
      // A copy of exactly n bytes, so that a read past it is a read past the allocation.
      std::vector<unsigned char> cut(f.begin(), f.begin() + std::ptrdiff_t(n));
      EXPECT_NE(pm::gpi::decodeBitmap(cut.data(), cut.size(), &bm), 0u) << "length " << n;
    }
  }
}

TEST(GpiBitmap, BadRequestsAndMissingResources) {
  EXPECT_EQ(pm::gpi::loadBitmap(0, 999999, 0, 0), 0u);
  EXPECT_EQ(WinGetLastError(0), ERRORID(PMERR_RESOURCE_NOT_FOUND));
  // A valid resource, so that the refusals that follow can only come from the requested size or
  // the presentation space handle.
  ULONG id = addResource(build(kArrow));
  EXPECT_EQ(pm::gpi::loadBitmap(0, id, -1, 10), 0u);
  EXPECT_EQ(WinGetLastError(0), ERRORID(PMERR_PARAMETER_OUT_OF_RANGE));
  EXPECT_EQ(pm::gpi::loadBitmap(0, id, 100000, 100000), 0u);
  EXPECT_EQ(WinGetLastError(0), ERRORID(PMERR_PARAMETER_OUT_OF_RANGE));
  EXPECT_EQ(GpiLoadBitmap(0xBAD, 0, id, 0, 0), 0u);
  EXPECT_EQ(WinGetLastError(0), ERRORID(PMERR_INVALID_HPS));
}

TEST(GpiBitmap, FreedHandlesAreReusedLowestFirst) {
  // Braced initialisers run left to right, so h[0] is loaded first. Taking the lowest free slots
  // in turn also uses up gaps left by earlier tests, so h[0] < h[1] < h[2] with no free slot in
  // between.
  HBITMAP h[3] = {load(kArrow), load(kArrow), load(kArrow)};
  ASSERT_TRUE(h[0] && h[1] && h[2]);
  EXPECT_TRUE(GpiDeleteBitmap(h[0]));
  EXPECT_TRUE(GpiDeleteBitmap(h[2]));
  const HBITMAP want[] = {h[0], h[2]};
  HBITMAP got[] = {load(kArrow), load(kArrow)};
  for (size_t i = 0; i < 2; ++i) EXPECT_EQ(got[i], want[i]) << "load " << i;
  HBITMAP fresh = load(kArrow);
  EXPECT_GT(fresh, h[2]) << "no free slot left: a new one";
  // h[0] and h[2] are left out because got[] holds the same values again, and a second delete
  // would fail.
  for (HBITMAP hbm : {h[1], got[0], got[1], fresh}) EXPECT_TRUE(GpiDeleteBitmap(hbm));
}

}  // namespace
