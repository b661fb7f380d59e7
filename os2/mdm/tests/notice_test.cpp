// Change notices through the embedded backend, to real PM windows on real queues: who is told
// of a set or a mute (everyone but the window that made it), nothing for queries, nothing to a
// window that stopped watching or is gone, notices from a thread without a queue, and to a
// window of another thread.
#define INCL_WIN
#define INCL_OS2MM
#include <os2.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "os2x/mdm.h"
#include "os2x/pm.h"
#include "watcher.h"

namespace {

using os2x::mdm::WM_MDM_MASTERCHANGED;

constexpr ULONG kQuery = MCI_WAIT | MCI_MASTERVOL | MCI_QUERYCURRENTSETTING;
constexpr ULONG kSet = MCI_WAIT | MCI_MASTERVOL;
// Asks a window's procedure to act, so that the command comes from inside it.
constexpr ULONG WM_DO = WM_USER + 1;
enum Action : ULONG { kDoSet = 1, kDoMute, kDoUnmute, kDoQuery, kDoSetInB };
HWND g_b = 0;  // the window that kDoSetInB asks to set

using mdmtest::Notice;
using mdmtest::NoticeLog;

ULONG act(Action a, ULONG level) {
  MCI_MASTERAUDIO_PARMS p{0, 0, level};
  switch (a) {
    case kDoSet:
      return mciSendCommand(0, MCI_MASTERAUDIO, kSet, &p, 0);
    case kDoMute:
      return os2x::mdm::setMasterMute(TRUE);
    case kDoUnmute:
      return os2x::mdm::setMasterMute(FALSE);
    case kDoQuery:
      return mciSendCommand(0, MCI_MASTERAUDIO, kQuery, &p, 0);
    case kDoSetInB:  // a procedure that sends to another, which sets
      WinSendMsg(g_b, WM_DO, MPFROMLONG(ULONG(kDoSet) | (level << 8)), MPFROMLONG(1));
      return 0;
  }
  return 1;
}

MRESULT EXPENTRY watcherProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_MDM_MASTERCHANGED) return mdmtest::logNotice(hwnd, msg, mp1, mp2);
  if (msg == WM_DO) {
    // A drag: mp2 sets in a row from one procedure.
    ULONG n = LONGFROMMP(mp2) ? LONGFROMMP(mp2) : 1;
    for (ULONG i = 0; i < n; ++i) act(Action(LONGFROMMP(mp1) & 0xFF), (LONGFROMMP(mp1) >> 8) + i);
    return nullptr;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

std::string describe(const std::vector<Notice>& v) { return NoticeLog::get().describe(v); }
std::vector<Notice> takeLog() { return NoticeLog::get().take(); }

class Notices : public ::testing::Test {
 protected:
  void SetUp() override {
    hab = WinInitialize(0);
    WinCreateMsgQueue(hab, 0);
    ASSERT_TRUE(WinRegisterClass(hab, "NOTICETEST", watcherProc, 0, 0));
    os2x::mdm::shutdown();
    std::string report;
    ASSERT_TRUE(os2x::mdm::selectBackend("embedded", &report)) << report;
    a = make("A");
    b = make("B");
    c = make("C");
    g_b = b;
    takeLog();
  }
  void TearDown() override {
    for (HWND h : {a, b, c})
      if (WinIsWindow(hab, h)) WinDestroyWindow(h);
    os2x::pm::pumpMessages(hab);
    takeLog();
    os2x::mdm::shutdown();
  }
  HWND make(const char* name) {
    HWND h = WinCreateWindow(HWND_OBJECT, "NOTICETEST", name, 0, 0, 0, 0, 0, 0, HWND_TOP, 0,
                             nullptr, nullptr);
    NoticeLog::get().names[h] = name;
    return h;
  }
  // Makes a window's procedure act (or acts outside any procedure when hwnd is 0), then drains
  // the queue.
  void from(HWND hwnd, Action what, ULONG level = 0, ULONG times = 1) {
    if (hwnd)
      WinSendMsg(hwnd, WM_DO, MPFROMLONG(ULONG(what) | (level << 8)), MPFROMLONG(times));
    else
      for (ULONG i = 0; i < times; ++i) act(what, level + i);
    os2x::pm::pumpMessages(hab);
  }
  HAB hab = 0;
  HWND a = 0, b = 0, c = 0;
};

struct NoticeCase {
  const char* what;
  char actor;  // 'A', 'B', 'C' or '-' (outside any window procedure)
  Action action;
  ULONG level;
  ULONG times;
  std::vector<std::pair<char, ULONG>> expect;  // window and level; level | 0x100 = muted
};

TEST_F(Notices, EveryWatcherButTheOneThatActed) {
  ASSERT_TRUE(os2x::mdm::watchMasterAudio(a, true));
  ASSERT_TRUE(os2x::mdm::watchMasterAudio(b, true));
  ASSERT_TRUE(os2x::mdm::watchMasterAudio(b, true)) << "asking twice is one watch";
  const NoticeCase cases[] = {
      {"set from A tells B", 'A', kDoSet, 40, 1, {{'B', 40}}},
      {"set from C (not watching) tells A and B", 'C', kDoSet, 41, 1, {{'A', 41}, {'B', 41}}},
      {"set outside any procedure tells both", '-', kDoSet, 55, 1, {{'A', 55}, {'B', 55}}},
      {"a drag of 5 from A: B told 5 times, A never",
       'A',
       kDoSet,
       60,
       5,
       {{'B', 60}, {'B', 61}, {'B', 62}, {'B', 63}, {'B', 64}}},
      {"set above 100 is told as 100", 'B', kDoSet, 150, 1, {{'A', 100}}},
      {"mute from B tells A, level kept", 'B', kDoMute, 0, 1, {{'A', 0x100 | 100}}},
      {"unmute from A tells B", 'A', kDoUnmute, 0, 1, {{'B', 100}}},
      {"a query tells nobody", 'A', kDoQuery, 0, 1, {}},
      {"A sends to B, which sets: A told, B not", 'A', kDoSetInB, 12, 1, {{'A', 12}}},
      {"a query outside tells nobody", '-', kDoQuery, 0, 1, {}},
  };
  std::map<char, HWND> win{{'A', a}, {'B', b}, {'C', c}, {'-', NULLHANDLE}};
  for (const NoticeCase& k : cases) {
    from(win[k.actor], k.action, k.level, k.times);
    std::vector<Notice> expect;
    for (auto [w, v] : k.expect) expect.push_back(Notice{win[w], v & 0xFF, (v & 0x100) ? 1u : 0u});
    std::vector<Notice> got = takeLog();
    EXPECT_TRUE(got == expect) << k.what << "\n  expected: " << describe(expect)
                               << "\n  actual:   " << describe(got);
  }
}

TEST_F(Notices, StoppedOrDestroyedWatchersAreDropped) {
  ASSERT_TRUE(os2x::mdm::watchMasterAudio(a, true));
  ASSERT_TRUE(os2x::mdm::watchMasterAudio(b, true));
  ASSERT_TRUE(os2x::mdm::watchMasterAudio(c, true));
  ASSERT_TRUE(os2x::mdm::watchMasterAudio(b, false));
  HWND dead = c;
  ASSERT_TRUE(WinDestroyWindow(c));
  // Set from outside, then take every message by hand: none may be addressed to the dead one.
  MCI_MASTERAUDIO_PARMS p{0, 0, 33};
  ASSERT_EQ(mciSendCommand(0, MCI_MASTERAUDIO, kSet, &p, 0), 0u);
  std::vector<Notice> toDead;
  QMSG m;
  while (WinPeekMsg(hab, &m, 0, 0, 0, PM_REMOVE)) {
    if (m.hwnd == dead) toDead.push_back(Notice{m.hwnd, m.msg, 0});
    WinDispatchMsg(hab, &m);
  }
  EXPECT_TRUE(toDead.empty()) << toDead.size() << " message(s) posted to the destroyed window";
  std::vector<Notice> got = takeLog(), expect{{a, 33, 0}};
  EXPECT_TRUE(got == expect) << "expected: " << describe(expect) << "\nactual:   " << describe(got);
  EXPECT_FALSE(os2x::mdm::watchMasterAudio(dead, true)) << "a window PM does not know";
  EXPECT_FALSE(os2x::mdm::watchMasterAudio(0x7777, true));
}

// A set on a thread without a queue (as a backend's own thread reports) reaches the window
// through its queue: the PM thread, blocked in WinGetMsg, wakes up for it, and the front end's
// wake hook is called.
TEST_F(Notices, FromAThreadWithoutQueueWakesTheWatcher) {
  ASSERT_TRUE(os2x::mdm::watchMasterAudio(a, true));
  std::atomic<int> wakes{0};
  os2x::pm::setWakeHook([&] { ++wakes; });
  HMQ hmq = WinQueryWindowULong(a, QWL_HMQ);
  std::thread setter([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    act(kDoSet, 21);
  });
  // Ends the wait should the notice never come.
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::thread watchdog([&, hmq] {
    std::unique_lock<std::mutex> l(m);
    if (!cv.wait_for(l, std::chrono::seconds(5), [&] { return done; }))
      os2x::pm::postQueueMsg(hmq, NULLHANDLE, WM_QUIT, nullptr, nullptr);
  });
  QMSG q;
  std::vector<Notice> got;
  while (got.empty() && WinGetMsg(hab, &q, 0, 0, 0)) {
    WinDispatchMsg(hab, &q);
    got = takeLog();
  }
  setter.join();
  {
    std::lock_guard<std::mutex> l(m);
    done = true;
  }
  cv.notify_all();
  watchdog.join();
  os2x::pm::setWakeHook(nullptr);
  std::vector<Notice> expect{{a, 21, 0}};
  EXPECT_TRUE(got == expect) << "expected: " << describe(expect) << "\nactual:   " << describe(got);
  EXPECT_GT(wakes.load(), 0);
}

// A window of another PM thread is told of a set made here, on its own thread.
TEST_F(Notices, WatcherOnAnotherThread) {
  ASSERT_TRUE(os2x::mdm::watchMasterAudio(a, true));
  std::mutex m;
  std::condition_variable cv;
  HWND other = 0;
  HMQ otherQ = 0;
  std::thread t([&] {
    HAB h = WinInitialize(0);
    HMQ q = WinCreateMsgQueue(h, 0);
    HWND w = WinCreateWindow(HWND_OBJECT, "NOTICETEST", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr,
                             nullptr);
    bool ok = os2x::mdm::watchMasterAudio(w, true);
    {
      std::lock_guard<std::mutex> l(m);
      other = ok ? w : HWND(1);
      otherQ = q;
    }
    cv.notify_all();
    QMSG qm;
    while (WinGetMsg(h, &qm, 0, 0, 0)) WinDispatchMsg(h, &qm);
    WinDestroyWindow(w);
    WinDestroyMsgQueue(q);
  });
  {
    std::unique_lock<std::mutex> l(m);
    cv.wait(l, [&] { return other != 0; });
  }
  NoticeLog::get().names[other] = "other";
  if (other != HWND(1)) from(a, kDoSet, 77);
  std::vector<Notice> got;
  for (int i = 0; i < 500 && got.empty() && other != HWND(1); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (NoticeLog::get().size()) break;
  }
  os2x::pm::postQueueMsg(otherQ, NULLHANDLE, WM_QUIT, nullptr, nullptr);
  t.join();
  ASSERT_NE(other, HWND(1)) << "the other thread could not watch";
  os2x::pm::pumpMessages(hab);
  got = takeLog();
  std::vector<Notice> expect{{other, 77, 0}};
  EXPECT_TRUE(got == expect) << "expected: " << describe(expect) << "\nactual:   " << describe(got);
}

TEST_F(Notices, EmbeddedMuteFlag) {
  BOOL muted = 2;
  EXPECT_EQ(os2x::mdm::queryMasterMute(&muted), 0u);
  EXPECT_EQ(muted, FALSE);
  EXPECT_EQ(os2x::mdm::setMasterMute(TRUE), 0u);
  EXPECT_EQ(os2x::mdm::queryMasterMute(&muted), 0u);
  EXPECT_EQ(muted, TRUE);
  MCI_MASTERAUDIO_PARMS p{0, 0, 0};
  EXPECT_EQ(mciSendCommand(0, MCI_MASTERAUDIO, kQuery, &p, 0), 0u);
  EXPECT_EQ(p.ulReturn, 100u) << "the flag leaves the level alone";
  EXPECT_EQ(os2x::mdm::setMasterMute(FALSE), 0u);
  EXPECT_EQ(os2x::mdm::queryMasterMute(&muted), 0u);
  EXPECT_EQ(muted, FALSE);
  EXPECT_EQ(os2x::mdm::queryMasterMute(nullptr), ULONG(MCIERR_MISSING_PARAMETER));
}

}  // namespace
