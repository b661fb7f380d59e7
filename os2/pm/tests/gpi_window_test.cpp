// The graphics calls through real windows and presentation spaces (WinGetPS), and PNG files.
#define INCL_DOS
#include "win_harness.h"

#include "gpi_canvas.h"

#include <os2x/dos.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "shell.h"

namespace {

using wintest::WinTest;

class GpiWindow : public WinTest {};

TEST_F(GpiWindow, FontFollowsThePresentationParameter) {
  HWND w = window(HWND_DESKTOP, 10, 10, 65, 20);
  ASSERT_NE(w, 0u);
  struct Case {
    const char* font;
    LONG width;
  };
  // One window serves all four cases, so the order counts: the case without a font must come
  // before the first WinSetPresParam, and the unknown face comes after the large font to show that
  // it falls back to the small one and does not keep the previous size.
  for (const Case c : {Case{nullptr, 15}, Case{"2.System VIO", 15}, Case{"10.System VIO", 30},
                       Case{"9.WarpSans", 15}}) {
    SCOPED_TRACE(c.font ? c.font : "(none)");
    if (c.font) {
      // The length includes the terminating zero.
      ASSERT_TRUE(
          WinSetPresParam(w, PP_FONTNAMESIZE, ULONG(std::strlen(c.font) + 1), (PVOID)c.font));
    }
    // The space is fetched after the parameter is set, a new one for each case.
    HPS hps = WinGetPS(w);
    ASSERT_NE(hps, 0u);
    POINTL box[3] = {};
    ASSERT_TRUE(GpiQueryTextBox(hps, 3, const_cast<PCH>("100"), 3, box));
    EXPECT_EQ(box[TXTBOX_TOPRIGHT].x, c.width);
    WinReleasePS(hps);
  }
}

TEST_F(GpiWindow, ColourStateStartsInIndexModeForEveryPS) {
  HWND w = window(HWND_DESKTOP, 0, 0, 4, 4);
  HPS hps = WinGetPS(w);
  // In index mode the colour is looked up and gives 0xCCCCCC. After GpiCreateLogColorTable with
  // LCOLF_RGB a number stands for itself, so the same CLR_PALEGRAY comes back as plain 15.
  EXPECT_EQ(GpiQueryRGBColor(hps, 0, CLR_PALEGRAY), 0xCCCCCC);
  ASSERT_TRUE(GpiCreateLogColorTable(hps, 0, LCOLF_RGB, 0, 0, nullptr));
  EXPECT_EQ(GpiQueryRGBColor(hps, 0, CLR_PALEGRAY), 15);
  ASSERT_TRUE(GpiSetColor(hps, 0x123456));
  EXPECT_EQ(GpiQueryColor(hps), 0x123456);
  WinReleasePS(hps);
  // A second space for the same window: neither the RGB mode nor the colour set in the first may
  // carry over, so 0x123456, accepted above, is now refused.
  hps = WinGetPS(w);
  EXPECT_EQ(GpiQueryRGBColor(hps, 0, CLR_PALEGRAY), 0xCCCCCC);
  EXPECT_EQ(GpiQueryColor(hps), CLR_DEFAULT);
  EXPECT_FALSE(GpiSetColor(hps, 0x123456));
  EXPECT_EQ(WinGetLastError(hab), ERRORID(PMERR_PARAMETER_OUT_OF_RANGE));
  WinReleasePS(hps);
}

TEST_F(GpiWindow, ChildPSIsClippedToTheChild) {
  HWND top = window(HWND_DESKTOP, 100, 100, 8, 4, 0xFFFFFF);
  HWND child = window(top, 2, 1, 3, 2);
  settle();
  HPS hps = WinGetPS(child);
  GpiCreateLogColorTable(hps, 0, LCOLF_RGB, 0, 0, nullptr);
  // Reaches past the child on all sides, so only the clipping can limit the fill to its 3 x 2
  // pixels at (2, 1) of the parent.
  RECTL huge{-100, -100, 100, 100};
  ASSERT_TRUE(WinFillRect(hps, &huge, 0xFF0000));
  WinReleasePS(hps);
  EXPECT_TRUE(gpitest::rowsEqual({"........", "..RRR...", "..RRR...", "........"},
                                 wintest::rows(top, {{0xFFFFFF, '.'}, {0xFF0000, 'R'}})));
}

// A widget-like paint through the real calls: background, a bitmap from this program's
// resources, the number and the bar; compared with a golden image.
int anchor;
// speakerEntry holds a pointer into this vector. Both live at file scope and so outlast the test;
// the vector must not be resized while the entry is registered.
std::vector<unsigned char> speakerFile;
os2x::dos::ResourceEntry speakerEntry;

// Builds a bitmap file in memory: 14 + 64 bytes of headers, 16 palette entries of 4 bytes, then
// the pixels from offset 142. A row is 16 pixels of 4 bits, 8 bytes, which is already a multiple
// of 4 and needs no padding.
std::vector<unsigned char> buttonFile() {
  // 16 x 16, 64-byte header, 4 bits: a raised button (white top-left, grey bottom-right).
  const size_t off = 14 + 64 + 16 * 4, row = 8;
  std::vector<unsigned char> f(off + row * 16, 0);
  // Writes the n low bytes of v, lowest first, as the format wants: 0x4D42 becomes the letters
  // "BM".
  auto put = [&](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) f[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  put(0, 0x4D42, 2), put(2, 78, 4), put(10, uint32_t(off), 4), put(14, 64, 4), put(18, 16, 4),
      put(22, 16, 4);
  put(26, 1, 2), put(28, 4, 2);
  const uint32_t pal[16] = {0x000000, 0, 0, 0, 0, 0, 0, 0x808080,
                            0xCCCCCC, 0, 0, 0, 0, 0, 0, 0xFFFFFF};
  // Three bytes in the order blue, green, red; the fourth stays zero from the vector's initial
  // fill.
  for (int i = 0; i < 16; ++i) put(78 + size_t(i) * 4, pal[i], 3);
  for (int y = 0; y < 16; ++y)  // y counts from the bottom
    for (int x = 0; x < 16; ++x) {
      int v = 8;
      // Later tests override earlier ones: the top right corner is first white and ends grey,
      // while x > 0 below keeps the bottom left corner white.
      if (y == 15 || x == 0) v = 15;
      if (x == 15 || (y == 0 && x > 0)) v = 7;
      if (x >= 6 && x <= 9 && y >= 5 && y <= 10) v = 0;
      // Two pixels share a byte, the even x in the high half. The |= relies on the bytes starting
      // at zero.
      f[off + size_t(y) * row + size_t(x) / 2] |= uint8_t(x % 2 ? v : v << 4);
    }
  return f;
}

TEST_F(GpiWindow, WidgetLikePaintGolden) {
  speakerFile = buttonFile();
  speakerEntry = {RT_BITMAP, 307, speakerFile.data(), ULONG(speakerFile.size())};
  // Must come before GpiLoadBitmap, which looks for the same type and the number 307. The address
  // of anchor serves as the key for unregistering at the end.
  os2x::dos::registerResources(&anchor, &speakerEntry, 1);
  HWND w = window(HWND_DESKTOP, 200, 200, 65, 20);
  settle();
  HPS hps = WinGetPS(w);
  ASSERT_NE(hps, 0u);
  HBITMAP hbm = GpiLoadBitmap(hps, NULLHANDLE, 307, 16, 16);
  ASSERT_NE(hbm, 0u) << WinGetLastError(hab);
  ASSERT_TRUE(GpiCreateLogColorTable(hps, 0, LCOLF_RGB, 0, 0, nullptr));
  // filled lies one pixel inside frame at the left, bottom and top, so the bar has to be painted
  // after the frame or it would be covered.
  RECTL all{0, 0, 65, 20}, frame{20, 1, 63, 6}, filled{21, 2, 41, 5}, text{31, 8, 51, 20};
  POINTL speaker{2, 3};
  EXPECT_TRUE(WinFillRect(hps, &all, 0xCCCCCC));
  EXPECT_TRUE(WinDrawBitmap(hps, hbm, nullptr, &speaker, 0, 0, DBM_IMAGEATTRS));
  EXPECT_EQ(WinDrawText(hps, -1, "100", &text, 0x000000, 0xCCCCCC, DT_CENTER | DT_BOTTOM), 3);
  EXPECT_TRUE(WinFillRect(hps, &frame, 0x000080));
  EXPECT_TRUE(WinFillRect(hps, &filled, 0x00C000));
  WinReleasePS(hps);
  EXPECT_TRUE(GpiDeleteBitmap(hbm));
  std::vector<uint32_t> px;
  LONG cx = 0, cy = 0;
  ASSERT_TRUE(os2x::pm::windowPixels(w, &px, &cx, &cy));
  // The canvas only carries the window's pixels to the comparison; its own are replaced.
  gpitest::Canvas shot(cx, cy);
  shot.surface.px = px;
  EXPECT_TRUE(gpitest::matchesGolden(shot, "gpi_widget_paint.png"));
  os2x::dos::unregisterResources(&anchor);
}

TEST(GpiPng, RoundTripScaledAndErrors) {
  const uint32_t px[6] = {0xFF0000, 0x00FF00, 0x0000FF, 0x000000, 0xFFFFFF, 0x808080};
  // The process id keeps test processes that run at the same time from sharing a file.
  std::string path =
      std::string(MV_BINARY_DIR) + "/gpi_png_test_" + std::to_string(getpid()) + ".png";
  std::string error;
  // 3 x 2 pixels, a stride of 3 and a scale of 2, so the file must read back as 6 x 4.
  ASSERT_TRUE(os2x::pm::writePng(path, px, 3, 2, 3, 2, &error)) << error;
  std::vector<uint32_t> back;
  LONG cx = 0, cy = 0;
  ASSERT_TRUE(os2x::pm::readPng(path, &back, &cx, &cy, &error)) << error;
  ASSERT_EQ(cx, 6);
  ASSERT_EQ(cy, 4);
  // Each source pixel becomes a 2 x 2 block: (5, 3) comes from column 2 of row 1, px[5].
  for (LONG y = 0; y < 4; ++y)
    for (LONG x = 0; x < 6; ++x)
      EXPECT_EQ(back[size_t(y * 6 + x)], px[(y / 2) * 3 + x / 2]) << x << "," << y;
  // With the file gone the next read must fail, and its message must name the path.
  std::remove(path.c_str());
  EXPECT_FALSE(os2x::pm::readPng(path, &back, &cx, &cy, &error));
  EXPECT_NE(error.find(path), std::string::npos);
  EXPECT_FALSE(os2x::pm::writePng("/nonexistent-dir/x.png", px, 3, 2, 3, 1, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(os2x::pm::writePng(path, px, 3, 2, 2, 1, &error));  // stride below the width
}

// Linux lists each file mapped into the process in this table, so a loaded shared library shows up
// by its path.
bool libpngMapped() {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find("/libpng") != std::string::npos) return true;
  return false;
}

// A process that draws maps libpng only when it first writes a picture. Checked in a process of
// its own (this program again), since an earlier test here may have written one.
TEST(GpiPng, LibpngIsMappedOnlyWhenAPictureIsMade) {
  // The test has two roles. With the variable set it is the child, which looks before and after
  // its first writePng and returns; without it, it starts that child and judges its output.
  if (std::getenv("MV_PNG_PROBE")) {
    EXPECT_FALSE(libpngMapped());
    const uint32_t px[1] = {0x123456};
    const std::string path =
        std::string(MV_BINARY_DIR) + "/gpi_png_probe_" + std::to_string(getpid()) + ".png";
    std::string error;
    EXPECT_TRUE(os2x::pm::writePng(path, px, 1, 1, 1, 1, &error)) << error;
    std::remove(path.c_str());
    EXPECT_TRUE(libpngMapped());
    return;
  }
  // Resolved here, because inside the command /proc/self/exe would name the process that reads it
  // and not this test program.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string command = "MV_PNG_PROBE=1 '" + self +
                              "' --gtest_filter=GpiPng.LibpngIsMappedOnlyWhenAPictureIsMade 2>&1";
  int status = -1;
  const std::string text = mvtest::run(command, &status);
  EXPECT_EQ(status, 0) << text;
  // The exit status is not enough: a filter that matched no test would also end with 0.
  EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << text;
}

}  // namespace
