// Painting costs: a full repaint of the 65 x 20 widget window (fill, text, four bitmaps) and a
// 20 x 5 WinFillRect, each next to a plain loop that writes the same pixels (the baseline).
#include "font_face.h"
#include "gpi_bitmap.h"
#include "gpi_draw.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>

namespace {

// Times the pm::gpi drawing calls against direct writes to a pixel array of the same size. A gpi
// case builds its Window outside the timed loop, so surface, colour table, font and bitmaps stay
// out of the figures. The hand-written loops keep to the same rectangles but turn PM's upward y
// into a row counted from the top: row = 19 - y. ps points at the surface beside it, so a Window
// must not be copied or moved.
struct Window {
  pm::Surface surface;
  pm::PresSpace ps;
  HBITMAP speaker = 0, muted = 0, down = 0, up = 0;
  Window() {
    surface.resize(65, 20, 0);
    ps.surface = &surface;
    ps.clip = pm::Region(RECTL{0, 0, 65, 20});
    pm::resetColorState(ps);
    ps.font = pm::fontForName("2.System VIO");
    pm::gpi::createLogColorTable(ps, 0, LCOLF_RGB, 0, 0, nullptr);
    speaker = button(16), muted = button(16), down = button(10), up = button(10);
  }
  static HBITMAP button(LONG n) {
    pm::gpi::Bitmap bm;
    bm.cx = bm.cy = n;
    bm.bitCount = 4;
    bm.rgb.assign(size_t(n * n), 0xCCCCCC);
    return pm::gpi::addBitmap(std::move(bm));
  }
};

void BM_FullRepaint65x20(benchmark::State& state) {
  Window w;
  RECTL all{0, 0, 65, 20}, text{31, 8, 51, 20};
  const POINTL at[4] = {{2, 3}, {21, 9}, {52, 9}, {2, 3}};
  // Same order as at[]: speaker and muted share (2, 3), so the last draw covers the first and both
  // are paid for.
  const HBITMAP bms[4] = {w.speaker, w.down, w.up, w.muted};
  for (auto _ : state) {
    pm::gpi::fillRect(w.ps, &all, 0xCCCCCC);
    // drawText takes the box by non-const pointer, so each pass hands it a fresh copy.
    RECTL r = text;
    pm::gpi::drawText(w.ps, 3, "100", &r, 0x000000, 0xCCCCCC, DT_CENTER | DT_BOTTOM);
    for (int i = 0; i < 4; ++i)
      pm::gpi::drawBitmap(w.ps, bms[i], nullptr, &at[i], 0, 0, DBM_IMAGEATTRS);
    benchmark::DoNotOptimize(w.surface.px.data());
  }
}
BENCHMARK(BM_FullRepaint65x20)->Name("paint/full_repaint_65x20/gpi");

// The same pixels written by hand: the window, the text box and the four bitmaps copied.
void BM_FullRepaint65x20_Baseline(benchmark::State& state) {
  std::vector<uint32_t> px(65 * 20), big(16 * 16, 0xCCCCCC), small(10 * 10, 0xCCCCCC);
  for (auto _ : state) {
    std::fill(px.begin(), px.end(), 0xCCCCCCu);
    // The 20-wide text box starts at x = 31, so 15 columns centred in it start at 33. Its bottom,
    // y = 8, is row 11, and the 12 rows run up to row 0.
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 15; ++x)
        px[size_t((19 - 8 - y) * 65 + 33 + x)] = (x + y) & 1 ? 0 : 0xCCCCCC;
    const int bx[4] = {2, 21, 52, 2}, by[4] = {3, 9, 9, 3}, n[4] = {16, 10, 10, 16};
    for (int i = 0; i < 4; ++i) {
      const uint32_t* src = n[i] == 16 ? big.data() : small.data();
      for (int y = 0; y < n[i]; ++y)
        std::memcpy(&px[size_t((19 - by[i] - y) * 65 + bx[i])], src + y * n[i], size_t(n[i]) * 4);
    }
    benchmark::DoNotOptimize(px.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FullRepaint65x20_Baseline)->Name("paint/full_repaint_65x20/baseline");

void BM_WinFillRect20x5(benchmark::State& state) {
  Window w;
  RECTL r{21, 2, 41, 7};
  for (auto _ : state) {
    pm::gpi::fillRect(w.ps, &r, 0x00C000);
    benchmark::DoNotOptimize(w.surface.px.data());
  }
}
BENCHMARK(BM_WinFillRect20x5)->Name("paint/fill_rect_20x5/gpi");

void BM_WinFillRect20x5_Baseline(benchmark::State& state) {
  std::vector<uint32_t> px(65 * 20);
  for (auto _ : state) {
    // y = 2 is row 17, so the five rows run from 17 up to 13.
    for (int y = 0; y < 5; ++y) std::fill_n(&px[size_t((17 - y) * 65 + 21)], 20, 0x00C000u);
    benchmark::DoNotOptimize(px.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_WinFillRect20x5_Baseline)->Name("paint/fill_rect_20x5/baseline");

}  // namespace
