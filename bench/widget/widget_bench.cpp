// One unmuted drag motion and one full WM_PAINT of the widget, against the set command alone,
// with the embedded backend; and creation up to the first paint.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include "os2x/pm.h"
#include "world.h"

namespace {

World& Session() {
  static World* w = [] {
    setenv("MMPM_AUDIO", "embedded", 0);
    StartAtVolume(50);
    return new World;
  }();
  return *w;
}

HWND Widget() {
  static HWND hwnd = Session().Create(kColourSetup);
  return hwnd;
}

void BM_SetCommandAlone(benchmark::State& state) {
  World& w = Session();
  ULONG v = 0;
  for (auto _ : state) {
    w.SetVolume(v++ % 101);
    w.audio.clear();
  }
}
BENCHMARK(BM_SetCommandAlone);

void BM_DragMotion(benchmark::State& state) {
  World& w = Session();
  HWND hwnd = Widget();
  w.MoveTo(hwnd, 30, 3);
  w.Button(true);
  LONG x = 21;
  for (auto _ : state) {
    // Level, set command and redraw of the bar and number, all inside the motion message.
    WinSendMsg(hwnd, WM_MOUSEMOVE, 0, 0);
    state.PauseTiming();
    x = x >= 62 ? 21 : x + 1;
    w.MoveTo(hwnd, x, 3);
    w.audio.clear();
    state.ResumeTiming();
  }
  w.Button(false);
  w.audio.clear();
}
BENCHMARK(BM_DragMotion);

void BM_FullPaint(benchmark::State& state) {
  World& w = Session();
  HWND hwnd = Widget();
  for (auto _ : state) {
    WinInvalidateRect(hwnd, nullptr, FALSE);  // the class paints synchronously
  }
  w.defMsgs.clear();
}
BENCHMARK(BM_FullPaint);

void BM_CreationToFirstPaint(benchmark::State& state) {
  World& w = Session();
  for (auto _ : state) {
    HWND hwnd = w.Create(kColourSetup);
    state.PauseTiming();
    WinDestroyWindow(hwnd);
    w.audio.clear();
    w.defMsgs.clear();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CreationToFirstPaint);

}  // namespace

BENCHMARK_MAIN();
