// gpi_bitmap.cpp - GpiLoadBitmap on arbitrary bytes, registered as a bitmap resource of this
// program. Either the load fails with an error for WinGetLastError, or it gives a bitmap of the
// size asked for (the file's own when 0) whose pixels the file really holds; the bitmap draws,
// and deletes once.
//
// Input: two bytes of wanted size (each % 48, 0 = the file's), then the file.
#define INCL_WIN
#define INCL_GPI
#define INCL_DOS
#include <os2.h>

#include "check.h"
#include "os2x/dos.h"

namespace {

HAB hab;
HPS hps;
int anchor;  // an address inside this program: its resources are those of HMODULE 0
const ULONG kId = 7;

MRESULT EXPENTRY Proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Pixel bits that a file of cx x cy at bitCount needs at the least.
uint64_t leastBits(uint64_t cx, uint64_t cy, uint64_t bitCount) { return cx * cy * bitCount; }

void checkLoaded(HBITMAP hbm, const std::string& file, LONG cxWant, LONG cyWant) {
  BITMAPINFOHEADER2 info{};
  info.cbFix = sizeof info;
  FUZZ_CHECK(GpiQueryBitmapInfoHeader(hbm, &info), "no info for a loaded bitmap");
  FUZZ_CHECK(file.size() >= 14 && file[0] == 'B' && file[1] == 'M', "loaded without a BM header");
  FUZZ_CHECK(info.cx > 0 && info.cy > 0, "empty bitmap loaded");
  if (cxWant) FUZZ_CHECK(LONG(info.cx) == cxWant, "width " + std::to_string(info.cx));
  if (cyWant) FUZZ_CHECK(LONG(info.cy) == cyWant, "height " + std::to_string(info.cy));
  if (!cxWant && !cyWant)
    FUZZ_CHECK(leastBits(info.cx, info.cy, info.cBitCount) <= uint64_t(file.size()) * 8,
               "a " + std::to_string(info.cx) + "x" + std::to_string(info.cy) + "x" +
                   std::to_string(info.cBitCount) + " bitmap from " + std::to_string(file.size()) +
                   " bytes");
  POINTL at{-3, 2};
  FUZZ_CHECK(WinDrawBitmap(hps, hbm, nullptr, &at, 0, 0, DBM_IMAGEATTRS), "draw");
  RECTL part{1, 1, 5, 4};
  POINTL at2{10, 10};
  WinDrawBitmap(hps, hbm, &part, &at2, 0x00FF00, 0x0000FF, DBM_NORMAL);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  hab = WinInitialize(0);
  WinCreateMsgQueue(hab, 0);
  WinRegisterClass(hab, "FUZZBM", Proc, 0, 4);
  HWND hwnd = WinCreateWindow(HWND_DESKTOP, "FUZZBM", "", WS_VISIBLE, 0, 0, 64, 64, NULLHANDLE,
                              HWND_TOP, 1, nullptr, nullptr);
  hps = WinGetPS(hwnd);
  FUZZ_CHECK(hwnd && hps, "no window or presentation space");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Reader in(data, size);
  const LONG cx = in.u8() % 48, cy = in.u8() % 48;
  const std::string file = in.rest();
  const os2x::dos::ResourceEntry entry{
      RT_BITMAP, kId, reinterpret_cast<const unsigned char*>(file.data()), ULONG(file.size())};
  os2x::dos::registerResources(&anchor, &entry, 1);
  WinGetLastError(hab);  // clears
  const HBITMAP hbm = GpiLoadBitmap(hps, 0, kId, cx, cy);
  if (!hbm) {
    FUZZ_CHECK(WinGetLastError(hab) != 0,
               "load failed without an error for " + std::to_string(file.size()) + " bytes");
  } else {
    checkLoaded(hbm, file, cx, cy);
    FUZZ_CHECK(GpiDeleteBitmap(hbm), "delete");
    FUZZ_CHECK(!GpiDeleteBitmap(hbm), "deleted twice");
  }
  os2x::dos::unregisterResources(&anchor);
  return 0;
}
