// Message costs of the window side: WinSendMsg and WinPostMsg + dispatch, each against a plain
// call of the same procedure through a function pointer (the baseline), in the same run.
#define INCL_WIN
#include <os2.h>

#include <benchmark/benchmark.h>

namespace {

MRESULT EXPENTRY EchoProc(HWND, ULONG msg, MPARAM mp1, MPARAM) {
  return msg == WM_USER ? mp1 : nullptr;
}

PFNWP volatile gPlain = EchoProc;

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

void BM_PlainCallThroughPointer(benchmark::State& state) {
  LONG i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(gPlain(1, WM_USER, MPFROMLONG(++i), nullptr));
}
BENCHMARK(BM_PlainCallThroughPointer)->Name("message/plain_call");

void BM_WinSendMsg(benchmark::State& state) {
  HWND hwnd = session().hwnd;
  LONG i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(WinSendMsg(hwnd, WM_USER, MPFROMLONG(++i), nullptr));
}
BENCHMARK(BM_WinSendMsg)->Name("message/WinSendMsg");

void BM_WinPostMsgAndDispatch(benchmark::State& state) {
  Session& s = session();
  QMSG q;
  LONG i = 0;
  for (auto _ : state) {
    WinPostMsg(s.hwnd, WM_USER, MPFROMLONG(++i), nullptr);
    WinPeekMsg(s.hab, &q, 0, 0, 0, PM_REMOVE);
    benchmark::DoNotOptimize(WinDispatchMsg(s.hab, &q));
  }
}
BENCHMARK(BM_WinPostMsgAndDispatch)->Name("message/WinPostMsg+dispatch");

}  // namespace
