// The window procedure: what reaches the host's default procedure, and the painted widget.
#include <gtest/gtest.h>

#include "world.h"

namespace {

// One message sent to the widget. When fToDefault is true, result is not compared, since the
// answer is then the default procedure's.
struct MsgCase {
  const char *name;
  ULONG msg;
  MPARAM mp1, mp2;
  bool fToDefault;
  uintptr_t result;  // expected when not passed on
};

TEST(WinProc, WhichMessagesReachTheDefaultProcedure)
{
  Isolated("dispatch", [] {
    StartAtVolume(50);
    World w;
    HWND hwnd = w.Create(kColourSetup);
    SIZEL szl;
    // WM_CONTROL packs an id and a code into mp1, and both must match for the widget to answer
    // itself: the rows with id 7001 and with code 2 each break one half and must be passed on.
    // Colour drops are answered with 1, while a font change goes through.
    const MsgCase cases[] = {
        {"WM_PAINT", WM_PAINT, 0, 0, true, 0},
        {"WM_SIZE", WM_SIZE, MPFROM2SHORT(65, 20), MPFROM2SHORT(65, 20), true, 0},
        {"WM_MOUSEMOVE", WM_MOUSEMOVE, 0, 0, true, 0},
        {"WM_BUTTON1DOWN", WM_BUTTON1DOWN, 0, 0, true, 0},
        {"WM_BUTTON1UP", WM_BUTTON1UP, 0, 0, true, 0},
        {"WM_BUTTON1CLICK", WM_BUTTON1CLICK, 0, 0, true, 0},
        {"size query", WM_CONTROL, MPFROM2SHORT(ID_XCENTER_CLIENT, XN_QUERYSIZE), &szl, false, 1},
        {"WM_CONTROL other id", WM_CONTROL, MPFROM2SHORT(7001, XN_QUERYSIZE), &szl, true, 0},
        {"WM_CONTROL other code", WM_CONTROL, MPFROM2SHORT(ID_XCENTER_CLIENT, 2), &szl, true, 0},
        {"font change", WM_PRESPARAMCHANGED, MPFROMLONG(PP_FONTNAMESIZE), 0, true, 0},
        {"foreground drop", WM_PRESPARAMCHANGED, MPFROMLONG(PP_FOREGROUNDCOLOR), 0, false, 1},
        {"background drop", WM_PRESPARAMCHANGED, MPFROMLONG(PP_BACKGROUNDCOLOR), 0, false, 1},
        {"WM_USER", WM_USER + 7, 0, 0, true, 0},
    };
    for (const MsgCase &c : cases) {
      w.defMsgs.clear();
      MRESULT mr = WinSendMsg(hwnd, c.msg, c.mp1, c.mp2);
      // Handling one message may bring others to the default procedure, so only exact matches are
      // counted. Comparing both parameters shows that they are passed on unchanged, and a count of
      // 1 also rules out a second call.
      size_t cSame = 0;
      for (const Msg &m : w.defMsgs)
        if (m.hwnd == hwnd && m.msg == c.msg && m.mp1 == c.mp1 && m.mp2 == c.mp2) cSame++;
      EXPECT_EQ(cSame, c.fToDefault ? 1u : 0u)
          << c.name << ": expected " << (c.fToDefault ? "one call" : "no call")
          << " of the default procedure";
      if (!c.fToDefault) {
        EXPECT_EQ((uintptr_t)mr, c.result) << c.name;
      }
    }
    w.defMsgs.clear();
    // Destruction comes last because every case above needs the live window. Afterwards hwnd
    // serves only as a value to find in the recorded messages.
    WinDestroyWindow(hwnd);
    bool fDestroy = false;
    for (const Msg &m : w.defMsgs) fDestroy |= m.hwnd == hwnd && m.msg == WM_DESTROY;
    EXPECT_TRUE(fDestroy) << "WM_DESTROY must reach the default procedure";
  });
}

// Creation must fail cleanly when the control data is null, and also when the record is there but
// its default procedure is null. A successful creation queries the volume, so an empty audio list
// shows that the refusal came before that.
TEST(WinProc, CreationRefusedWithoutRecordOrDefaultProcedure)
{
  Isolated("refused", [] {
    StartAtVolume(50);
    World w;
    // Zero-initialised, so its default procedure pointer is null; the setup string is filled in so
    // that it isn't what is missing.
    XCENTERWIDGET noProc = {};
    noProc.pcszSetupString = "";
    for (PVOID p : {(PVOID) nullptr, (PVOID)&noProc}) {
      w.defMsgs.clear();
      w.audio.clear();
      HWND hwnd = WinCreateWindow(w.hwndBar, "OZM_MASTER_QUENDAR", "", WS_VISIBLE, 0, 0, 65, 20,
                                  w.hwndBar, HWND_TOP, 9, p, nullptr);
      EXPECT_EQ(hwnd, NULLHANDLE);
      EXPECT_TRUE(w.defMsgs.empty()) << "no default procedure may be called";
      EXPECT_TRUE(w.audio.empty()) << "nothing created";
    }
    // A window of the class without a record answers through WinDefWindowProc, and crashes not.
    ULONG ulStyle = 0;
    // This window belongs to another class and gets null control data. The widget's procedure is
    // therefore called directly below with its handle, as WinSendMsg would reach the procedure of
    // TESTBAR.
    HWND hwndBare = WinCreateWindow(w.hwndBar, "TESTBAR", "", 0, 0, 0, 10, 10, w.hwndBar, HWND_TOP,
                                    10, nullptr, nullptr);
    // With a record the widget answers a foreground colour change with 1 and passes nothing on.
    // Here it must give the same answer as WinDefWindowProc, and the host's procedure must stay
    // uncalled.
    for (ULONG msg : {(ULONG)WM_PAINT, (ULONG)WM_BUTTON1DOWN, (ULONG)WM_PRESPARAMCHANGED,
                      (ULONG)WM_BUTTON1CLICK, (ULONG)WM_USER})
      EXPECT_EQ(w.pfnWinProc(hwndBare, msg, MPFROMLONG(PP_FOREGROUNDCOLOR), &ulStyle),
                WinDefWindowProc(hwndBare, msg, MPFROMLONG(PP_FOREGROUNDCOLOR), &ulStyle));
    EXPECT_TRUE(w.defMsgs.empty());
  });
}

// The division truncates: at 37, 41 * 37 / 100 = 15, so the end is 36; at 99 it is 40, so 61. The
// end column is exclusive, so at 100 the last filled column is 61, just inside the frame at 62.
TEST(Paint, VolumesZeroSevenHundredAndTheBarEnd)
{
  // 41-pixel bar from x 21: the filled part ends at 21 + (41 * v) / 100.
  struct {
    int v;
    LONG end;
    const char *text;
  } rows[] = {{0, 21, "0"}, {7, 23, "7"}, {37, 36, "37"}, {99, 61, "99"}, {100, 62, "100"}};
  for (auto r : rows) {
    Isolated("volume " + std::to_string(r.v), [&] {
      StartAtVolume(r.v);
      World w;
      HWND hwnd = w.Create(kColourSetup);
      ExpectLook(w, hwnd, {r.end, false, r.text});
      // The whole list is compared: starting and painting ask for the volume once and never set
      // it.
      EXPECT_EQ(w.audio, (std::vector<std::string>{"query " + std::to_string(r.v)}));
      // The frame stays visible at 100: columns 20 and 62, rows 1 and 5.
      EXPECT_EQ(w.At(20, 3), uint32_t(kBarBack));
      EXPECT_EQ(w.At(62, 3), uint32_t(kBarBack));
      EXPECT_EQ(w.At(40, 1), uint32_t(kBarBack));
      EXPECT_EQ(w.At(40, 5), uint32_t(kBarBack));
    });
  }
}

// Muting changes the look but not the level: the bar still ends at 21 + 41 * 50 / 100 = 41 and the
// number stays 50.
TEST(Paint, MutedLook)
{
  Isolated("muted", [] {
    StartAtVolume(50);
    World w;
    HWND hwnd = w.Create(kColourSetup);
    w.ClickAt(hwnd, 8, 10);
    // Released on the speaker: the up drew the muted button, the repaint the muted bar.
    ExpectLook(w, hwnd, {41, true, "50"});
  });
}

}  // namespace
