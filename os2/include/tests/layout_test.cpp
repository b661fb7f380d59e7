// The OS/2 records of os2.h as OS/2 lays them out: the size, alignment and offset of each field,
// for the ones that are read from files or exchanged byte for byte (bitmap headers, the file
// status, the master audio parameters) and the geometry they hold.
#define INCL_DOS
#define INCL_WIN
#define INCL_GPI
#define INCL_OS2MM
#include <os2.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct Layout {
  std::string what;  // "TYPE" for the whole record, "TYPE.field" for a field
  size_t offset, size, align;
  size_t wantOffset, wantSize, wantAlign;
};

#define RECORD(type, size, align) \
  { #type, 0, sizeof(type), alignof(type), 0, size, align }
#define FIELD(type, field, offset, size) \
  { #type "." #field, offsetof(type, field), sizeof(((type *)nullptr)->field), 0, offset, size, 0 }

const Layout kLayouts[] = {
    // The basic widths: 32-bit numbers and handles, whatever the platform's long.
    RECORD(ULONG, 4, 4),
    RECORD(LONG, 4, 4),
    RECORD(USHORT, 2, 2),
    RECORD(SHORT, 2, 2),
    RECORD(BYTE, 1, 1),
    RECORD(BOOL, 4, 4),
    RECORD(APIRET, 4, 4),
    RECORD(ERRORID, 4, 4),
    RECORD(LHANDLE, 4, 4),
    RECORD(HWND, 4, 4),
    RECORD(HMODULE, 4, 4),
    RECORD(HBITMAP, 4, 4),
    RECORD(MPARAM, sizeof(void *), alignof(void *)),
    RECORD(MRESULT, sizeof(void *), alignof(void *)),

    RECORD(POINTL, 8, 4),
    FIELD(POINTL, x, 0, 4),
    FIELD(POINTL, y, 4, 4),
    RECORD(RECTL, 16, 4),
    FIELD(RECTL, xLeft, 0, 4),
    FIELD(RECTL, yBottom, 4, 4),
    FIELD(RECTL, xRight, 8, 4),
    FIELD(RECTL, yTop, 12, 4),
    RECORD(SIZEL, 8, 4),
    FIELD(SIZEL, cx, 0, 4),
    FIELD(SIZEL, cy, 4, 4),

    // Palette entries of bitmap files: three bytes with the old header, four with the new.
    RECORD(RGB, 3, 1),
    FIELD(RGB, bBlue, 0, 1),
    FIELD(RGB, bGreen, 1, 1),
    FIELD(RGB, bRed, 2, 1),
    RECORD(RGB2, 4, 1),
    FIELD(RGB2, bBlue, 0, 1),
    FIELD(RGB2, bGreen, 1, 1),
    FIELD(RGB2, bRed, 2, 1),
    FIELD(RGB2, fcOptions, 3, 1),

    RECORD(FDATE, 2, 2),
    RECORD(FTIME, 2, 2),
    RECORD(FILESTATUS3, 24, 4),
    FIELD(FILESTATUS3, fdateCreation, 0, 2),
    FIELD(FILESTATUS3, ftimeCreation, 2, 2),
    FIELD(FILESTATUS3, fdateLastAccess, 4, 2),
    FIELD(FILESTATUS3, ftimeLastAccess, 6, 2),
    FIELD(FILESTATUS3, fdateLastWrite, 8, 2),
    FIELD(FILESTATUS3, ftimeLastWrite, 10, 2),
    FIELD(FILESTATUS3, cbFile, 12, 4),
    FIELD(FILESTATUS3, cbFileAlloc, 16, 4),
    FIELD(FILESTATUS3, attrFile, 20, 4),

    // The bitmap headers, packed as in the files: 14 bytes of file header, then the info header.
    RECORD(BITMAPINFOHEADER, 12, 1),
    FIELD(BITMAPINFOHEADER, cbFix, 0, 4),
    FIELD(BITMAPINFOHEADER, cx, 4, 2),
    FIELD(BITMAPINFOHEADER, cy, 6, 2),
    FIELD(BITMAPINFOHEADER, cPlanes, 8, 2),
    FIELD(BITMAPINFOHEADER, cBitCount, 10, 2),

    RECORD(BITMAPINFOHEADER2, 64, 1),
    FIELD(BITMAPINFOHEADER2, cbFix, 0, 4),
    FIELD(BITMAPINFOHEADER2, cx, 4, 4),
    FIELD(BITMAPINFOHEADER2, cy, 8, 4),
    FIELD(BITMAPINFOHEADER2, cPlanes, 12, 2),
    FIELD(BITMAPINFOHEADER2, cBitCount, 14, 2),
    FIELD(BITMAPINFOHEADER2, ulCompression, 16, 4),
    FIELD(BITMAPINFOHEADER2, cbImage, 20, 4),
    FIELD(BITMAPINFOHEADER2, cxResolution, 24, 4),
    FIELD(BITMAPINFOHEADER2, cyResolution, 28, 4),
    FIELD(BITMAPINFOHEADER2, cclrUsed, 32, 4),
    FIELD(BITMAPINFOHEADER2, cclrImportant, 36, 4),
    FIELD(BITMAPINFOHEADER2, usUnits, 40, 2),
    FIELD(BITMAPINFOHEADER2, usReserved, 42, 2),
    FIELD(BITMAPINFOHEADER2, usRecording, 44, 2),
    FIELD(BITMAPINFOHEADER2, usRendering, 46, 2),
    FIELD(BITMAPINFOHEADER2, cSize1, 48, 4),
    FIELD(BITMAPINFOHEADER2, cSize2, 52, 4),
    FIELD(BITMAPINFOHEADER2, ulColorEncoding, 56, 4),
    FIELD(BITMAPINFOHEADER2, ulIdentifier, 60, 4),

    RECORD(BITMAPFILEHEADER, 26, 1),
    FIELD(BITMAPFILEHEADER, usType, 0, 2),
    FIELD(BITMAPFILEHEADER, cbSize, 2, 4),
    FIELD(BITMAPFILEHEADER, xHotspot, 6, 2),
    FIELD(BITMAPFILEHEADER, yHotspot, 8, 2),
    FIELD(BITMAPFILEHEADER, offBits, 10, 4),
    FIELD(BITMAPFILEHEADER, bmp, 14, 12),

    RECORD(BITMAPFILEHEADER2, 78, 1),
    FIELD(BITMAPFILEHEADER2, usType, 0, 2),
    FIELD(BITMAPFILEHEADER2, cbSize, 2, 4),
    FIELD(BITMAPFILEHEADER2, xHotspot, 6, 2),
    FIELD(BITMAPFILEHEADER2, yHotspot, 8, 2),
    FIELD(BITMAPFILEHEADER2, offBits, 10, 4),
    FIELD(BITMAPFILEHEADER2, bmp2, 14, 64),

    RECORD(MCI_MASTERAUDIO_PARMS, 12, 4),
    FIELD(MCI_MASTERAUDIO_PARMS, hwndCallback, 0, 4),
    FIELD(MCI_MASTERAUDIO_PARMS, ulReturn, 4, 4),
    FIELD(MCI_MASTERAUDIO_PARMS, ulMasterVolume, 8, 4),
};

#undef RECORD
#undef FIELD

TEST(Os2Records, SizesAndOffsetsAsOs2LaysThemOut) {
  for (const Layout &l : kLayouts) {
    const bool record = l.what.find('.') == std::string::npos;
    std::printf("  %-36s offset %2zu (want %2zu) size %2zu (want %2zu)", l.what.c_str(), l.offset,
                l.wantOffset, l.size, l.wantSize);
    if (record) std::printf(" align %zu (want %zu)", l.align, l.wantAlign);
    std::printf("\n");
    EXPECT_EQ(l.offset, l.wantOffset) << l.what;
    EXPECT_EQ(l.size, l.wantSize) << l.what;
    if (record) {
      EXPECT_EQ(l.align, l.wantAlign) << l.what;
    }
  }
}

// The date and time words of a file's status: their bit fields from the lowest bit up.
TEST(Os2Records, FileDateAndTimeBits) {
  const struct {
    USHORT usWord;
    unsigned uDay, uMonth, uYear;  // FDATE: day 5 bits, month 4, years since 1980 7
  } dates[] = {{0x0001, 1, 0, 0},
               {0x001F, 31, 0, 0},
               {0x0020, 0, 1, 0},
               {0x01E0, 0, 15, 0},
               {0x0200, 0, 0, 1},
               {0xFE00, 0, 0, 127},
               {(46 << 9) | (12 << 5) | 25, 25, 12, 46}};
  for (const auto &c : dates) {
    FDATE d;
    std::memcpy(&d, &c.usWord, sizeof d);
    EXPECT_EQ(unsigned(d.day), c.uDay) << std::hex << c.usWord;
    EXPECT_EQ(unsigned(d.month), c.uMonth) << std::hex << c.usWord;
    EXPECT_EQ(unsigned(d.year), c.uYear) << std::hex << c.usWord;
  }
  const struct {
    USHORT usWord;
    unsigned uTwoSecs, uMinutes, uHours;  // FTIME: two-seconds 5 bits, minutes 6, hours 5
  } times[] = {{0x001F, 31, 0, 0}, {0x0020, 0, 1, 0},  {0x07E0, 0, 63, 0},
               {0x0800, 0, 0, 1},  {0xF800, 0, 0, 31}, {(23 << 11) | (59 << 5) | 29, 29, 59, 23}};
  for (const auto &c : times) {
    FTIME t;
    std::memcpy(&t, &c.usWord, sizeof t);
    EXPECT_EQ(unsigned(t.twosecs), c.uTwoSecs) << std::hex << c.usWord;
    EXPECT_EQ(unsigned(t.minutes), c.uMinutes) << std::hex << c.usWord;
    EXPECT_EQ(unsigned(t.hours), c.uHours) << std::hex << c.usWord;
  }
}

}  // namespace
