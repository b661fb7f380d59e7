// What PM pays per operation as windows and bitmaps pile up: each figure is measured once with
// nothing else alive, the group's "baseline", and once with 16,000 windows or bitmaps about;
// work linear in them shows as a ratio in the hundreds, constant work near 1.
#define INCL_WIN
#define INCL_GPI
#include <os2.h>
#include <os2x/pm.h>

#include <benchmark/benchmark.h>

#include "gpi_bitmap.h"

#include <vector>

namespace {

constexpr int kCrowd = 16000;

MRESULT EXPENTRY QuietProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

HAB session() {
  static HAB hab = [] {
    HAB h = WinInitialize(0);
    WinCreateMsgQueue(h, 0);
    WinRegisterClass(h, "BENCHSCALE", QuietProc, 0, 0);
    return h;
  }();
  return hab;
}

HWND topWindow() {
  return WinCreateWindow(HWND_DESKTOP, "BENCHSCALE", "", WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 1024,
                         20, 0, HWND_TOP, 0, nullptr, nullptr);
}

// count visible children laid out side by side, most of them beyond the parent's width
void addChildren(HWND parent, int count) {
  for (int i = 0; i < count; ++i)
    WinCreateWindow(parent, "BENCHSCALE", "", WS_VISIBLE, 40 * i, 0, 40, 20, parent, HWND_TOP, 0,
                    nullptr, nullptr);
}

// A window created at the bottom of its siblings and destroyed again, with `siblings` hidden
// windows beside it: the owner's list and the parent's children, never a scan of either.
void createDestroy(benchmark::State& state, int siblings) {
  HAB hab = session();
  HWND top = topWindow();
  for (int i = 0; i < siblings; ++i)
    WinCreateWindow(top, "BENCHSCALE", "", 0, 0, 0, 1, 1, top, HWND_TOP, 0, nullptr, nullptr);
  os2x::pm::pumpMessages(hab);
  for (auto _ : state) {
    HWND h = WinCreateWindow(top, "BENCHSCALE", "", 0, 0, 0, 1, 1, top, HWND_BOTTOM, 0, nullptr,
                             nullptr);
    benchmark::DoNotOptimize(WinDestroyWindow(h));
  }
  WinDestroyWindow(top);
}

// A peek at a queue with nothing to give, as the idle front end does.
void peekIdle(benchmark::State& state, int children) {
  HAB hab = session();
  HWND top = topWindow();
  addChildren(top, children);
  os2x::pm::pumpMessages(hab);
  QMSG q;
  for (auto _ : state) benchmark::DoNotOptimize(WinPeekMsg(hab, &q, 0, 0, 0, PM_NOREMOVE));
  WinDestroyWindow(top);
}

// A bitmap loaded and deleted while others stay loaded.
void bitmapAddRemove(benchmark::State& state, int live) {
  std::vector<HBITMAP> kept;
  for (int i = 0; i < live; ++i) kept.push_back(pm::gpi::addBitmap(pm::gpi::Bitmap{}));
  for (auto _ : state) benchmark::DoNotOptimize(pm::gpi::removeBitmap(pm::gpi::addBitmap({})));
  for (HBITMAP h : kept) pm::gpi::removeBitmap(h);
}

void BM_CreateDestroyFresh(benchmark::State& s) { createDestroy(s, 0); }
BENCHMARK(BM_CreateDestroyFresh)->Name("scale_create_destroy/baseline");
void BM_CreateDestroyAfterCrowd(benchmark::State& s) { createDestroy(s, kCrowd); }
BENCHMARK(BM_CreateDestroyAfterCrowd)->Name("scale_create_destroy/16000_siblings");

void BM_PeekIdleAlone(benchmark::State& s) { peekIdle(s, 0); }
BENCHMARK(BM_PeekIdleAlone)->Name("scale_peek_idle/baseline");
void BM_PeekIdleCrowd(benchmark::State& s) { peekIdle(s, kCrowd); }
BENCHMARK(BM_PeekIdleCrowd)->Name("scale_peek_idle/16000_windows");

void BM_BitmapAlone(benchmark::State& s) { bitmapAddRemove(s, 0); }
BENCHMARK(BM_BitmapAlone)->Name("scale_bitmap/baseline");
void BM_BitmapCrowd(benchmark::State& s) { bitmapAddRemove(s, kCrowd); }
BENCHMARK(BM_BitmapCrowd)->Name("scale_bitmap/16000_live");

}  // namespace
