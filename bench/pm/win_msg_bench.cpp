// Message costs of the window side: WinSendMsg and WinPostMsg + dispatch, each against a plain
// call of the same procedure through a function pointer, measured in the same run.
#define INCL_WIN
#include <os2.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace {

MRESULT EXPENTRY EchoProc(HWND, ULONG msg, MPARAM mp1, MPARAM) {
  return msg == WM_USER ? mp1 : nullptr;
}

PFNWP volatile gPlain = EchoProc;

// ns of one plain call through the pointer, timed once per process (best of five rounds).
double plainCallNs() {
  static const double ns = [] {
    constexpr int kCalls = 10'000'000;
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
      auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < kCalls; ++i)
        benchmark::DoNotOptimize(gPlain(1, WM_USER, MPFROMLONG(i), nullptr));
      std::chrono::duration<double, std::nano> d = std::chrono::steady_clock::now() - start;
      best = std::min(best, d.count() / kCalls);
    }
    return best;
  }();
  return ns;
}

struct Session {
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  HWND hwnd = 0;
  Session() {
    WinRegisterClass(hab, "BENCHECHO", EchoProc, 0, 4);
    hwnd = WinCreateWindow(HWND_OBJECT, "BENCHECHO", "", 0, 0, 0, 1, 1, 0, HWND_TOP, 0, nullptr,
                           nullptr);
  }
};

Session& session() {
  static Session s;
  return s;
}

// Reports ns per operation and how many plain calls one operation costs.
void report(benchmark::State& state, std::chrono::steady_clock::duration spent) {
  double ns = std::chrono::duration<double, std::nano>(spent).count() / double(state.iterations());
  state.counters["ns_per_op"] = ns;
  state.counters["x_plain_call"] = ns / plainCallNs();
}

void BM_PlainCallThroughPointer(benchmark::State& state) {
  auto start = std::chrono::steady_clock::now();
  LONG i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(gPlain(1, WM_USER, MPFROMLONG(++i), nullptr));
  report(state, std::chrono::steady_clock::now() - start);
}
BENCHMARK(BM_PlainCallThroughPointer);

void BM_WinSendMsg(benchmark::State& state) {
  HWND hwnd = session().hwnd;
  auto start = std::chrono::steady_clock::now();
  LONG i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(WinSendMsg(hwnd, WM_USER, MPFROMLONG(++i), nullptr));
  report(state, std::chrono::steady_clock::now() - start);
}
BENCHMARK(BM_WinSendMsg);

void BM_WinPostMsgAndDispatch(benchmark::State& state) {
  Session& s = session();
  QMSG q;
  auto start = std::chrono::steady_clock::now();
  LONG i = 0;
  for (auto _ : state) {
    WinPostMsg(s.hwnd, WM_USER, MPFROMLONG(++i), nullptr);
    WinPeekMsg(s.hab, &q, 0, 0, 0, PM_REMOVE);
    benchmark::DoNotOptimize(WinDispatchMsg(s.hab, &q));
  }
  report(state, std::chrono::steady_clock::now() - start);
}
BENCHMARK(BM_WinPostMsgAndDispatch);

}  // namespace

BENCHMARK_MAIN();
