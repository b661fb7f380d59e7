// One unmuted drag motion and one full WM_PAINT of the widget, and creation up to the first
// paint, each against the set command alone, with the embedded backend. Group "widget",
// baseline "set_command".
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include "../lib/ratio_reporter.h"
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
BENCHMARK(BM_SetCommandAlone)->Name("widget/set_command");

void BM_DragMotion(benchmark::State& state) {
  World& w = Session();
  HWND hwnd = Widget();
  w.MoveTo(hwnd, 30, 3);
  w.Button(true);
  LONG x = 21;
  for (auto _ : state) {
    // The pointer input and its WM_MOUSEMOVE as PM delivers it: level, set command and redraw of
    // the bar and number.
    x = x >= 62 ? 21 : x + 1;
    w.MoveTo(hwnd, x, 3);
    w.audio.clear();
  }
  w.Button(false);
  w.audio.clear();
}
BENCHMARK(BM_DragMotion)->Name("widget/drag_motion");

void BM_FullPaint(benchmark::State& state) {
  World& w = Session();
  HWND hwnd = Widget();
  for (auto _ : state) {
    WinInvalidateRect(hwnd, nullptr, FALSE);  // the class paints synchronously
  }
  w.defMsgs.clear();
}
BENCHMARK(BM_FullPaint)->Name("widget/full_paint");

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
BENCHMARK(BM_CreationToFirstPaint)->Name("widget/creation_to_first_paint");

}  // namespace

int main(int argc, char** argv) { return bench::runWithRatios(argc, argv, {"set_command"}); }
