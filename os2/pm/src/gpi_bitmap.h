// gpi_bitmap.h - decoded bitmaps and the bitmap handle table.
#ifndef PM_GPI_BITMAP_H
#define PM_GPI_BITMAP_H

#include "raster.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pm::gpi {

struct Bitmap {
  LONG cx = 0, cy = 0;
  USHORT bitCount = 0;
  std::vector<uint32_t> rgb;  // row 0 is the BOTTOM row; the palette's colours
  std::vector<uint8_t> bits;  // 1-bit bitmaps: each pixel's bit, drawn in the caller's colours
  BITMAPINFOHEADER2 info{};   // as GpiQueryBitmapInfoHeader reports it
  bool mono() const { return bitCount == 1; }
};

// Largest bitmap accepted, in pixels: beyond it a file or a requested size is refused.
constexpr uint64_t kMaxBitmapPixels = uint64_t(1) << 24;

// Decodes an OS/2 bitmap file of `size` bytes. Never reads outside [data, data + size).
// Returns 0 or the PMERR_ code that describes what is wrong with it.
ERRORID decodeBitmap(const unsigned char* data, size_t size, Bitmap* out);
// The bitmap resampled to cx x cy (nearest neighbour).
Bitmap scaleBitmap(const Bitmap& from, LONG cx, LONG cy);

HBITMAP addBitmap(Bitmap&& bm);
const Bitmap* findBitmap(HBITMAP hbm);
bool removeBitmap(HBITMAP hbm);

}  // namespace pm::gpi

#endif
