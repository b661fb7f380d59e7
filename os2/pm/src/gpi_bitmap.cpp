// gpi_bitmap.cpp - OS/2 bitmap files from module resources: decoding, scaling, the handle table,
// and the bitmap entry points (GpiLoadBitmap, GpiDeleteBitmap, GpiQueryBitmapInfoHeader).
#include "gpi_bitmap.h"

#include "gpi_draw.h"

#include <os2x/trace.h>

#include <cstring>
#include <functional>
#include <memory>
#include <queue>

namespace pm::gpi {
namespace {

// Turns an OS/2 bitmap file into 32-bit pixels and keeps the results in a table addressed by
// handle. Decoding runs in stages: the header is read into a Layout, the Layout is checked and its
// colour count settled, the extents of palette and pixels are compared with the buffer, and only
// then are pixels read. That order matters, because the pixel loop does no bounds checks on the
// buffer itself. Scaling makes a new Bitmap from a decoded one, and the Gpi entry points work
// through the table and report failure with setLastError.
constexpr size_t kFileHeader = 14;        // usType, cbSize, xHotspot, yHotspot, offBits
constexpr uint16_t kTypeBitmap = 0x4D42;  // "BM"
constexpr uint16_t kTypeArray = 0x4142;   // "BA"

// Little-endian reads that refuse anything outside the buffer.
struct Bytes {
  const unsigned char* data;
  size_t size;
  // Comparing n with size - off, once off is known to fit, avoids the wraparound that off + n
  // could suffer.
  bool has(uint64_t off, uint64_t n) const { return off <= size && n <= size - off; }
  // Neither read checks its offset, so the range must have been confirmed with has() first.
  uint32_t u16(size_t off) const { return uint32_t(data[off]) | uint32_t(data[off + 1]) << 8; }
  uint32_t u32(size_t off) const { return u16(off) | u16(off + 2) << 16; }
};

struct Layout {
  uint32_t cbFix = 0, cx = 0, cy = 0, planes = 0, bitCount = 0, compression = 0, colours = 0;
  size_t paletteEntry = 0;
};

ERRORID readInfoHeader(const Bytes& b, Layout* l) {
  if (!b.has(kFileHeader, 4)) return PMERR_INVALID_INFO_TABLE;
  l->cbFix = b.u32(kFileHeader);
  // The 12-byte header has 16-bit sizes and 3-byte palette entries; a truncated one falls through
  // and is refused by the minimum of 16 below.
  if (l->cbFix == 12 && b.has(kFileHeader, 12)) {
    l->cx = b.u16(18), l->cy = b.u16(20), l->planes = b.u16(22), l->bitCount = b.u16(24);
    l->paletteEntry = 3;
    return 0;
  }
  if (l->cbFix < 16 || l->cbFix > 64 || !b.has(kFileHeader, l->cbFix))
    return PMERR_INVALID_INFO_TABLE;
  l->cx = b.u32(18), l->cy = b.u32(22), l->planes = b.u16(26), l->bitCount = b.u16(28);
  // Later fields exist only in longer headers: compression ends at file offset 34, which is 14 +
  // 20, and the colour count at 50, which is 14 + 36.
  if (l->cbFix >= 20) l->compression = b.u32(30);
  if (l->cbFix >= 36) l->colours = b.u32(46);
  l->paletteEntry = 4;
  return 0;
}

ERRORID checkLayout(Layout* l) {
  if (l->planes != 1) return PMERR_INVALID_INFO_TABLE;
  if (l->bitCount != 1 && l->bitCount != 4 && l->bitCount != 8 && l->bitCount != 24)
    return PMERR_INVALID_INFO_TABLE;
  if (l->compression != BCA_UNCOMP) {
    os2x::unsupported("gpi", "GpiLoadBitmap", "compressed bitmaps");
    return PMERR_NOT_IMPLEMENTED;
  }
  // The product is taken in 64 bits so that large sizes cannot wrap to a small pixel count.
  if (l->cx == 0 || l->cy == 0 || uint64_t(l->cx) * l->cy > kMaxBitmapPixels)
    return PMERR_INVALID_INFO_TABLE;
  uint32_t full = l->bitCount == 24 ? 0 : 1u << l->bitCount;
  // Zero colours means a full palette, such as 16 for 4 bits. A 24-bit bitmap is given none, so
  // its palette takes no room in the extent check.
  if (l->bitCount == 24)
    l->colours = 0;
  else if (l->colours == 0)
    l->colours = full;
  else if (l->colours > full)
    return PMERR_INVALID_INFO_TABLE;
  return 0;
}

// Leftmost pixels sit in the high bits: at 1 bit per pixel, x = 10 reads byte 1 shifted right by
// 5. 24-bit pixels are stored blue, green, red and come back as 0xRRGGBB.
uint32_t pixelValue(const unsigned char* row, uint32_t x, uint32_t bitCount) {
  switch (bitCount) {
    case 1:
      return (row[x / 8] >> (7 - x % 8)) & 1u;
    case 4:
      return (row[x / 2] >> (x % 2 ? 0 : 4)) & 0xFu;
    case 8:
      return row[x];
    default:
      return uint32_t(row[3 * x + 2]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x];
  }
}

// Relies on decodeBitmap having checked the palette and row extents and sized the output vectors.
// Rows are kept in file order, so row 0 stays the bottom one.
ERRORID decodePixels(const Bytes& b, const Layout& l, size_t offBits, size_t rowBytes,
                     Bitmap* out) {
  const size_t palette = kFileHeader + l.cbFix;
  for (uint32_t y = 0; y < l.cy; ++y) {
    const unsigned char* row = b.data + offBits + size_t(y) * rowBytes;
    for (uint32_t x = 0; x < l.cx; ++x) {
      uint32_t v = pixelValue(row, x, l.bitCount);
      size_t i = size_t(y) * l.cx + x;
      if (l.bitCount == 24) {
        out->rgb[i] = v;
        continue;
      }
      if (v >= l.colours) return PMERR_INVALID_INFO_TABLE;  // index beyond the palette
      size_t e = palette + size_t(v) * l.paletteEntry;
      // Palette entries are also blue, green, red; the fourth byte of a 4-byte entry is ignored.
      out->rgb[i] = uint32_t(b.data[e + 2]) << 16 | uint32_t(b.data[e + 1]) << 8 | b.data[e];
      if (l.bitCount == 1) out->bits[i] = uint8_t(v);
    }
  }
  return 0;
}

void describe(Bitmap* bm, uint32_t colours) {
  bm->info = BITMAPINFOHEADER2{};
  bm->info.cbFix = sizeof(BITMAPINFOHEADER2);
  bm->info.cx = ULONG(bm->cx);
  bm->info.cy = ULONG(bm->cy);
  bm->info.cPlanes = 1;
  bm->info.cBitCount = bm->bitCount;
  bm->info.ulCompression = BCA_UNCOMP;
  // Rows are rounded up to 4 bytes: 5 pixels at 24 bits are 120 bits, which makes 16 bytes per
  // row.
  bm->info.cbImage = ULONG((uint64_t(bm->cx) * bm->bitCount + 31) / 32 * 4 * uint64_t(bm->cy));
  bm->info.cclrUsed = colours;
}

// Handles are slot + 1. A new bitmap takes the lowest free slot, so handles come out as they
// would from a scan of the table; the free slots are kept in a min-heap instead.
struct Table {
  std::vector<std::unique_ptr<Bitmap>> slots;
  std::priority_queue<size_t, std::vector<size_t>, std::greater<size_t>> free;
};

Table& table() {
  static Table t;
  return t;
}

}  // namespace

ERRORID decodeBitmap(const unsigned char* data, size_t size, Bitmap* out) {
  Bytes b{data, size};
  if (!data || !b.has(0, kFileHeader)) return PMERR_INVALID_INFO_TABLE;
  if (b.u16(0) == kTypeArray) {
    os2x::unsupported("gpi", "GpiLoadBitmap", "bitmap arrays");
    return PMERR_NOT_IMPLEMENTED;
  }
  if (b.u16(0) != kTypeBitmap) return PMERR_INVALID_INFO_TABLE;
  Layout l;
  if (ERRORID e = readInfoHeader(b, &l)) return e;
  if (ERRORID e = checkLayout(&l)) return e;
  uint64_t paletteEnd = kFileHeader + uint64_t(l.cbFix) + uint64_t(l.colours) * l.paletteEntry;
  uint64_t offBits = b.u32(10);
  uint64_t rowBytes = (uint64_t(l.cx) * l.bitCount + 31) / 32 * 4;
  // Pixels may start after a gap but not inside the header or palette. With a 12-byte header and
  // two colours the earliest offset is 14 + 12 + 6 = 32.
  if (paletteEnd > size || offBits < paletteEnd || !b.has(offBits, rowBytes * l.cy))
    return PMERR_INVALID_INFO_TABLE;
  // Decoding goes into a local bitmap, so *out is left untouched when a later step fails.
  Bitmap bm;
  bm.cx = LONG(l.cx), bm.cy = LONG(l.cy), bm.bitCount = USHORT(l.bitCount);
  bm.rgb.assign(size_t(l.cx) * l.cy, 0);
  if (bm.mono()) bm.bits.assign(bm.rgb.size(), 0);
  if (ERRORID e = decodePixels(b, l, size_t(offBits), size_t(rowBytes), &bm)) return e;
  describe(&bm, l.colours);
  *out = std::move(bm);
  return 0;
}

Bitmap scaleBitmap(const Bitmap& from, LONG cx, LONG cy) {
  Bitmap to;
  to.cx = cx, to.cy = cy, to.bitCount = from.bitCount;
  to.rgb.resize(size_t(cx) * size_t(cy));
  if (from.mono()) to.bits.resize(to.rgb.size());
  for (LONG y = 0; y < cy; ++y) {
    // Integer division picks the source row: going from 2 rows to 4, rows 0 and 1 read row 0, and
    // rows 2 and 3 read row 1.
    size_t sy = size_t(int64_t(y) * from.cy / cy);
    for (LONG x = 0; x < cx; ++x) {
      size_t s = sy * size_t(from.cx) + size_t(int64_t(x) * from.cx / cx);
      size_t d = size_t(y) * size_t(cx) + size_t(x);
      to.rgb[d] = from.rgb[s];
      if (from.mono()) to.bits[d] = from.bits[s];
    }
  }
  describe(&to, from.info.cclrUsed);
  return to;
}

// Takes over the bitmap's contents. After handles 3 and 2 are deleted, the next call returns 2, so
// an old handle value can come to name a different bitmap.
HBITMAP addBitmap(Bitmap&& bm) {
  Table& t = table();
  size_t slot = t.slots.size();
  if (!t.free.empty()) {
    slot = t.free.top();
    t.free.pop();
  } else {
    t.slots.emplace_back();
  }
  t.slots[slot] = std::make_unique<Bitmap>(std::move(bm));
  return HBITMAP(slot + 1);
}

// Gives null for 0, a handle past the table or a deleted one. The table keeps ownership, and the
// pointer holds until removeBitmap; adding bitmaps does not move it, as slots hold pointers.
const Bitmap* findBitmap(HBITMAP hbm) {
  auto& s = table().slots;
  return hbm >= 1 && hbm <= s.size() ? s[hbm - 1].get() : nullptr;
}

bool removeBitmap(HBITMAP hbm) {
  // Refusing an already deleted handle also keeps its slot from entering the free heap twice,
  // which would give two bitmaps the same handle.
  if (!findBitmap(hbm)) return false;
  table().slots[hbm - 1].reset();
  table().free.push(size_t(hbm - 1));
  return true;
}

}  // namespace pm::gpi

HBITMAP APIENTRY GpiLoadBitmap(HPS hps, HMODULE Resource, ULONG idBitmap, LONG lWidth,
                               LONG lHeight) {
  HBITMAP hbm = 0;
  if (!pm::psFromHandle(hps))
    pm::setLastError(PMERR_INVALID_HPS);
  else
    hbm = pm::gpi::loadBitmap(Resource, idBitmap, lWidth, lHeight);
  OS2X_TRACE("gpi", "GpiLoadBitmap(%u, %u, %u, %d, %d) = %u", hps, Resource, idBitmap, lWidth,
             lHeight, hbm);
  return hbm;
}

BOOL APIENTRY GpiDeleteBitmap(HBITMAP hbm) {
  BOOL ok = pm::gpi::removeBitmap(hbm);
  if (!ok) pm::setLastError(PMERR_INVALID_HBITMAP);
  OS2X_TRACE("gpi", "GpiDeleteBitmap(%u) = %d", hbm, ok);
  return ok;
}

BOOL APIENTRY GpiQueryBitmapInfoHeader(HBITMAP hbm, PBITMAPINFOHEADER2 pbmpData) {
  const pm::gpi::Bitmap* bm = pm::gpi::findBitmap(hbm);
  BOOL ok = FALSE;
  if (!bm) {
    pm::setLastError(PMERR_INVALID_HBITMAP);
  } else if (!pbmpData || pbmpData->cbFix < 12 || pbmpData->cbFix > sizeof(BITMAPINFOHEADER2) ||
             (pbmpData->cbFix > 12 && pbmpData->cbFix < 16)) {
    pm::setLastError(PMERR_INVALID_PARAMETERS);
  } else if (pbmpData->cbFix == 12) {
    // The old header: 16-bit sizes (every bitmap here fits them).
    BITMAPINFOHEADER old{12, USHORT(bm->cx), USHORT(bm->cy), 1, bm->bitCount};
    std::memcpy(pbmpData, &old, sizeof old);
    ok = TRUE;
  } else {
    // The copy overwrites the caller's cbFix with the full structure size, so the requested length
    // is saved and put back.
    ULONG cb = pbmpData->cbFix;
    std::memcpy(pbmpData, &bm->info, cb);
    pbmpData->cbFix = cb;
    ok = TRUE;
  }
  OS2X_TRACE("gpi", "GpiQueryBitmapInfoHeader(%u) = %d", hbm, ok);
  return ok;
}
