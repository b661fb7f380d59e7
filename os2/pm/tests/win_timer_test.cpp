// Timers: WM_TIMER comes after posted messages, input and painting, only once due, once per
// take however long it waited; starting again restarts; a destroyed window's timers go; and the
// front end's wait (timerWait) says when the next is due.
#include "win_harness.h"

#include <chrono>
#include <thread>

using namespace wintest;

namespace {

class Timers : public WinTest {
 protected:
  void TearDown() override {
    QMSG m;
    while (WinPeekMsg(hab, &m, 0, 0, 0, PM_REMOVE)) {
    }
    WinTest::TearDown();
  }
  // The messages the queue gives now, in order, without dispatching.
  std::vector<std::pair<HWND, ULONG>> drain() {
    std::vector<std::pair<HWND, ULONG>> got;
    QMSG m;
    while (WinPeekMsg(hab, &m, 0, 0, 0, PM_REMOVE)) {
      got.push_back({m.hwnd, m.msg});
      if (m.msg == WM_PAINT) WinValidateRect(m.hwnd, nullptr, FALSE);
    }
    return got;
  }
};

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

TEST_F(Timers, ComeLastAndOnlyWhenDue) {
  HWND h = window(HWND_DESKTOP, 100, 100, 20, 20);
  settle();
  EXPECT_EQ(os2x::pm::timerWait(), -1) << "no timer runs";
  ASSERT_EQ(WinStartTimer(hab, h, 7, 300), 7u);
  const int wait = os2x::pm::timerWait();
  EXPECT_GT(wait, 0);
  EXPECT_LE(wait, 300);
  WinPostMsg(h, WM_USER, nullptr, nullptr);
  WinInvalidateRect(h, nullptr, FALSE);
  using Got = std::vector<std::pair<HWND, ULONG>>;
  EXPECT_EQ(drain(), (Got{{h, WM_USER}, {h, WM_PAINT}})) << "not due yet";
  sleepMs(350);
  EXPECT_EQ(os2x::pm::timerWait(), 0);
  WinPostMsg(h, WM_USER + 1, nullptr, nullptr);
  os2x::pm::inputPointer(105, 105);
  WinInvalidateRect(h, nullptr, FALSE);
  // Waited longer than a period: still one WM_TIMER, after everything else.
  EXPECT_EQ(drain(), (Got{{h, WM_USER + 1}, {h, WM_MOUSEMOVE}, {h, WM_PAINT}, {h, WM_TIMER}}));
  EXPECT_GT(os2x::pm::timerWait(), 0) << "due again one period after it was taken";
  // WinGetMsg sleeps until it is due and gives its identifier.
  QMSG m{};
  ASSERT_TRUE(WinGetMsg(hab, &m, 0, 0, 0));
  EXPECT_EQ(m.hwnd, h);
  EXPECT_EQ(m.msg, ULONG(WM_TIMER));
  EXPECT_EQ(SHORT1FROMMP(m.mp1), 7);
  EXPECT_TRUE(WinStopTimer(hab, h, 7));
  EXPECT_EQ(os2x::pm::timerWait(), -1);
}

struct TimerCase {
  const char* name;
  std::function<bool(HAB, HWND)> act;  // true when it did what the case says
};

// Starting, stopping and the errors, each checked against the queue afterwards.
TEST_F(Timers, StartStopAndErrors) {
  const std::vector<TimerCase> cases = {
      {"starting again restarts with the new period",
       [](HAB hab, HWND h) {
         WinStartTimer(hab, h, 1, 10000);
         WinStartTimer(hab, h, 1, 0);
         QMSG m;
         bool one = WinPeekMsg(hab, &m, 0, WM_TIMER, WM_TIMER, PM_REMOVE) && m.hwnd == h;
         return one && WinStopTimer(hab, h, 1) && !WinStopTimer(hab, h, 1);
       }},
      {"stopping a timer that does not run fails",
       [](HAB hab, HWND h) {
         return !WinStopTimer(hab, h, 99) &&
                WinGetLastError(hab) == ULONG(PMERR_INVALID_PARAMETERS);
       }},
      {"a window that is none",
       [](HAB hab, HWND) {
         return WinStartTimer(hab, 0x7777, 1, 10) == 0 &&
                WinGetLastError(hab) == ULONG(PMERR_INVALID_HWND) && os2x::pm::timerWait() == -1;
       }},
      {"the queue's own timers get numbers of their own and name no window",
       [](HAB hab, HWND) {
         ULONG a = WinStartTimer(hab, NULLHANDLE, 0, 0);
         ULONG b = WinStartTimer(hab, NULLHANDLE, 0, 10000);
         QMSG m{};
         bool ok = a && b && a != b && WinPeekMsg(hab, &m, 0, 0, 0, PM_REMOVE) &&
                   m.msg == WM_TIMER && m.hwnd == NULLHANDLE && SHORT1FROMMP(m.mp1) == SHORT(a);
         return WinStopTimer(hab, NULLHANDLE, a) && WinStopTimer(hab, NULLHANDLE, b) && ok;
       }},
      {"a destroyed window's timer goes with it",
       [](HAB hab, HWND h) {
         WinStartTimer(hab, h, 2, 0);
         WinDestroyWindow(h);
         QMSG m;
         return !WinPeekMsg(hab, &m, 0, 0, 0, PM_REMOVE) && os2x::pm::timerWait() == -1;
       }},
      {"a filter that leaves WM_TIMER out leaves it queued",
       [](HAB hab, HWND h) {
         WinStartTimer(hab, h, 3, 0);
         QMSG m;
         bool left = !WinPeekMsg(hab, &m, 0, WM_USER, WM_USER, PM_REMOVE) &&
                     WinPeekMsg(hab, &m, h, WM_TIMER, WM_TIMER, PM_NOREMOVE) &&
                     os2x::pm::timerWait() == 0;
         return WinStopTimer(hab, h, 3) && left;
       }},
  };
  for (const TimerCase& c : cases) {
    HWND h = window(HWND_DESKTOP, 100, 100, 20, 20);
    settle();
    EXPECT_TRUE(c.act(hab, h)) << c.name;
    EXPECT_EQ(os2x::pm::timerWait(), -1) << c.name << ": a timer was left running";
  }
}

// A timer with no period is due at every take: a drain still ends, with one WM_TIMER.
TEST_F(Timers, DrainingEndsWithATimerAlwaysDue) {
  HWND h = window(HWND_DESKTOP, 100, 100, 20, 20);
  settle();
  WinStartTimer(hab, h, 4, 0);
  os2x::pm::pumpMessages(hab);
  size_t timers = 0;
  for (const Seen& s : log()) timers += s.msg == WM_TIMER;
  EXPECT_EQ(timers, 1u);
  EXPECT_EQ(os2x::pm::timerWait(), 0);
  WinStopTimer(hab, h, 4);
}

}  // namespace
