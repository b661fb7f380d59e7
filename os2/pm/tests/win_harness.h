// win_harness.h - what the window-side tests share: a recording window class, message tables
// checked against what the procedures saw, and a fixture that leaves PM as it found it.
#ifndef PM_TESTS_WIN_HARNESS_H
#define PM_TESTS_WIN_HARNESS_H

#define INCL_WIN
#define INCL_GPI
#include <os2.h>
#include <os2x/pm.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace wintest {

// Flags of an expected message.
enum : unsigned { kExact = 0, kAnyMp1 = 1, kAnyMp2 = 2, kAnyMp = 3 };

struct Expect {
  HWND hwnd;
  ULONG msg;
  MPARAM mp1;
  MPARAM mp2;
  unsigned flags;
};

struct Seen {
  HWND hwnd;
  ULONG msg;
  MPARAM mp1;
  MPARAM mp2;
};

inline std::vector<Seen>& log() {
  static std::vector<Seen> l;
  return l;
}

// Messages that the tables look at; the others (WM_SHOW, WM_MOUSELEAVE) are not logged unless
// a test asks for everything.
inline bool& logAll() {
  static bool all = false;
  return all;
}

inline bool logged(ULONG msg) { return logAll() || (msg != WM_SHOW && msg != WM_MOUSELEAVE); }

constexpr ULONG kRefuse = 0xDEAD;  // pCtlData value that makes WM_CREATE refuse
constexpr LONG kNoFill = -1;

// The "REC" procedure: logs every message, refuses creation on kRefuse, paints by filling the
// update rectangle with the RGB colour in window word 0 (kNoFill: validates only), and leaves
// the rest to WinDefWindowProc.
inline MRESULT EXPENTRY RecProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (logged(msg)) log().push_back({hwnd, msg, mp1, mp2});
  if (msg == WM_CREATE && mp1 && *static_cast<ULONG*>(mp1) == kRefuse) return MRFROMLONG(TRUE);
  if (msg == WM_PAINT) {
    RECTL rcl;
    HPS hps = WinBeginPaint(hwnd, NULLHANDLE, &rcl);
    LONG fill = LONG(WinQueryWindowULong(hwnd, 0));
    if (fill != kNoFill) {
      GpiCreateLogColorTable(hps, 0, LCOLF_RGB, 0, 0, nullptr);
      WinFillRect(hps, &rcl, fill);
    }
    WinEndPaint(hps);
    return nullptr;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

inline std::string name(ULONG msg) {
  struct N {
    ULONG msg;
    const char* name;
  };
  static const N names[] = {{WM_CREATE, "WM_CREATE"},
                            {WM_DESTROY, "WM_DESTROY"},
                            {WM_SIZE, "WM_SIZE"},
                            {WM_SHOW, "WM_SHOW"},
                            {WM_PAINT, "WM_PAINT"},
                            {WM_PRESPARAMCHANGED, "WM_PRESPARAMCHANGED"},
                            {WM_MOUSEMOVE, "WM_MOUSEMOVE"},
                            {WM_MOUSELEAVE, "WM_MOUSELEAVE"},
                            {WM_BUTTON1DOWN, "WM_BUTTON1DOWN"},
                            {WM_BUTTON1UP, "WM_BUTTON1UP"},
                            {WM_BUTTON1DBLCLK, "WM_BUTTON1DBLCLK"},
                            {WM_BUTTON2DOWN, "WM_BUTTON2DOWN"},
                            {WM_BUTTON2UP, "WM_BUTTON2UP"},
                            {WM_BUTTON1CLICK, "WM_BUTTON1CLICK"},
                            {WM_BUTTON2CLICK, "WM_BUTTON2CLICK"},
                            {WM_BUTTON1MOTIONSTART, "WM_BUTTON1MOTIONSTART"},
                            {WM_BUTTON1MOTIONEND, "WM_BUTTON1MOTIONEND"},
                            {WM_CONTEXTMENU, "WM_CONTEXTMENU"},
                            {WM_CHAR, "WM_CHAR"},
                            {WM_SETFOCUS, "WM_SETFOCUS"},
                            {WM_QUIT, "WM_QUIT"},
                            {WM_USER, "WM_USER"},
                            {WM_USER + 1, "WM_USER+1"}};
  for (const N& n : names)
    if (n.msg == msg) return n.name;
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%04x", msg);
  return buf;
}

inline std::string describe(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, unsigned flags) {
  char buf[128];
  std::string p1 = (flags & kAnyMp1) ? "*" : std::to_string(uintptr_t(mp1));
  std::string p2 = (flags & kAnyMp2) ? "*" : std::to_string(uintptr_t(mp2));
  std::snprintf(buf, sizeof buf, "  hwnd %u %-22s mp1 %s mp2 %s\n", hwnd, name(msg).c_str(),
                p1.c_str(), p2.c_str());
  return buf;
}

// The one check of every message table: the log must be the table, message for message.
inline ::testing::AssertionResult sequenceIs(const std::vector<Expect>& want) {
  const auto& got = log();
  bool same = got.size() == want.size();
  for (size_t i = 0; same && i < want.size(); ++i) {
    const Expect& e = want[i];
    same = got[i].hwnd == e.hwnd && got[i].msg == e.msg &&
           ((e.flags & kAnyMp1) || got[i].mp1 == e.mp1) &&
           ((e.flags & kAnyMp2) || got[i].mp2 == e.mp2);
  }
  if (same) return ::testing::AssertionSuccess();
  std::string text = "expected:\n";
  for (const Expect& e : want) text += describe(e.hwnd, e.msg, e.mp1, e.mp2, e.flags);
  text += "actual:\n";
  for (const Seen& s : got) text += describe(s.hwnd, s.msg, s.mp1, s.mp2, kExact);
  return ::testing::AssertionFailure() << text;
}

inline MPARAM pos(SHORT x, SHORT y) { return MPFROM2SHORT(x, y); }
inline MPARAM hit(ULONG kc = 0) { return MPFROM2SHORT(HT_NORMAL, kc); }

// PM set up once per process; each test starts with an empty log, no capture, no button held,
// and destroys the windows it made.
class WinTest : public ::testing::Test {
 protected:
  HAB hab = 0;
  HMQ hmq = 0;
  std::vector<HWND> made;

  void SetUp() override {
    hab = WinInitialize(0);
    hmq = WinCreateMsgQueue(hab, 0);
    ASSERT_TRUE(WinRegisterClass(hab, "REC", RecProc, 0, 4));
    ASSERT_TRUE(WinRegisterClass(hab, "RECSYNC", RecProc, CS_SYNCPAINT, 4));
    os2x::pm::setDesktopSize(1024, 768);
    os2x::pm::inputPointer(1000, 700);
    os2x::pm::pumpMessages(hab);
    log().clear();
    logAll() = false;
  }

  void TearDown() override {
    WinSetCapture(HWND_DESKTOP, NULLHANDLE);
    for (int b = 1; b <= 3; ++b) os2x::pm::inputButton(b, false, 0);
    for (auto it = made.rbegin(); it != made.rend(); ++it)
      if (WinIsWindow(hab, *it)) WinDestroyWindow(*it);
    os2x::pm::inputModifiers(0);
    os2x::pm::pumpMessages(hab);
    WinGetLastError(hab);
    log().clear();
  }

  // A window of class REC (or another) that fills itself with `fill` when painted.
  HWND window(HWND parent, LONG x, LONG y, LONG cx, LONG cy, LONG fill = kNoFill,
              ULONG style = WS_VISIBLE, HWND owner = 0, const char* cls = "REC") {
    HWND h =
        WinCreateWindow(parent, cls, "", style, x, y, cx, cy, owner, HWND_TOP, 0, nullptr, nullptr);
    if (h) {
      WinSetWindowULong(h, 0, ULONG(fill));
      made.push_back(h);
    }
    return h;
  }

  // Creates the windows, paints what they need and starts the log afresh.
  void settle() {
    os2x::pm::pumpMessages(hab);
    log().clear();
  }

  void pump() { os2x::pm::pumpMessages(hab); }

  // Pointer to a point of a window (its coordinates).
  void pointTo(HWND hwnd, LONG x, LONG y) {
    POINTL p{x, y};
    WinMapWindowPoints(hwnd, HWND_DESKTOP, &p, 1);
    os2x::pm::inputPointer(p.x, p.y);
  }
};

// Rows of a window's pixels, top row first, each pixel one character from the legend.
inline std::vector<std::string> rows(HWND hwnd,
                                     const std::vector<std::pair<uint32_t, char>>& legend) {
  std::vector<uint32_t> px;
  LONG cx = 0, cy = 0;
  std::vector<std::string> out;
  if (!os2x::pm::windowPixels(hwnd, &px, &cx, &cy)) return out;
  for (LONG y = 0; y < cy; ++y) {
    std::string row;
    for (LONG x = 0; x < cx; ++x) {
      char c = '?';
      for (auto [rgb, ch] : legend)
        if (px[size_t(y * cx + x)] == rgb) c = ch;
      row += c;
    }
    out.push_back(row);
  }
  return out;
}

}  // namespace wintest

#endif
