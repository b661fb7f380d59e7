// Changes of the master volume and of the output's mute flag made outside the widget: shown as
// a fresh start would show them, after a press when one is in progress, in every widget.
#include <gtest/gtest.h>

#include "world.h"

#include <algorithm>

#include "os2x/mdm.h"

namespace {

LONG BarEnd(int level) { return 21 + 41 * level / 100; }

std::vector<std::string> Followed(int level, bool fMuteFlag = false)
{
  return {"query " + std::to_string(level), std::string("querymute ") + (fMuteFlag ? "1" : "0")};
}

struct OutsideCase {
  int from, to;
  LONG cy;  // the widget's height
};

// The new level is drawn where the arrow step draws, and the widget then equals a fresh start at
// it; the next step goes from there. An unchanged level repaints nothing.
TEST(Follow, OutsideChangeIsShownAndTheNextStepGoesFromIt)
{
  const OutsideCase cases[] = {{46, 20, 20}, {46, 0, 20},  {46, 100, 20}, {46, 46, 20},
                               {46, 20, 18}, {46, 77, 40}, {0, 3, 17}};
  for (const OutsideCase &c : cases) {
    Isolated(std::to_string(c.from) + " to " + std::to_string(c.to) + " at height " +
                 std::to_string(c.cy),
             [&] {
               StartAtVolume(c.from);
               World w;
               HWND hwnd = w.Create(kColourSetup, c.cy);
               const LONG o = (c.cy - 21) / 2;
               if (c.to == c.from) FillWindow(hwnd, kMarker);
               w.TakeAudio();
               w.SetVolume(c.to);
               w.Pump();
               std::vector<std::string> want = {"set " + std::to_string(c.to)};
               for (const std::string &l : Followed(c.to)) want.push_back(l);
               EXPECT_EQ(w.TakeAudio(), want);
               w.Snap(hwnd);
               if (c.to == c.from) {
                 for (uint32_t p : w.px) ASSERT_EQ(p, uint32_t(kMarker)) << "repainted";
                 WinInvalidateRect(hwnd, nullptr, FALSE);
               } else {
                 std::vector<uint32_t> shown = w.px;
                 WinInvalidateRect(hwnd, nullptr, FALSE);
                 w.Snap(hwnd);
                 EXPECT_TRUE(shown == w.px) << "the follow left pixels of the old level";
               }
               ExpectLook(w, hwnd, {BarEnd(c.to), false, std::to_string(c.to), o});
               w.ClickAt(hwnd, 56, 13 + o);
               int next = c.to + 3 > 100 ? 100 : c.to + 3;
               EXPECT_EQ(w.TakeAudio(),
                         c.to == 100 ? std::vector<std::string>{}
                                     : std::vector<std::string>{"set " + std::to_string(next)});
             });
  }
}

struct PressCase {
  const char *name;
  LONG x, y;                            // where the press is
  std::vector<LONG> xsBefore, xsAfter;  // motions before and after the outside change
  std::vector<std::string> atRelease;   // audio from the release on
  LONG end;
  const char *text;
};

// During a press or a drag the notice waits: the drag goes on as the user moves, and the
// release settles the level with one query.
TEST(Follow, DuringAPressTheNoticeWaitsForTheRelease)
{
  const PressCase cases[] = {
      {"drag, change after the last motion",
       30,
       3,
       {41},
       {},
       {"play 102 300", "query 20", "querymute 0"},
       29,
       "20"},
      {"drag goes on after the change",
       30,
       3,
       {41},
       {50},
       {"play 102 300", "query 70", "querymute 0"},
       50,
       "70"},
      {"up arrow", 56, 13, {}, {}, {"query 20", "querymute 0", "set 23"}, 30, "23"},
      {"speaker", 8, 10, {}, {}, {"query 20", "querymute 0", "query 20"}, 29, "20"},
  };
  for (const PressCase &c : cases) {
    Isolated(c.name, [&] {
      StartAtVolume(50);
      World w;
      HWND hwnd = w.Create(kColourSetup);
      w.MoveTo(hwnd, c.x, c.y);
      w.Button(true);
      for (LONG x : c.xsBefore) w.MoveTo(hwnd, x, 3);
      w.TakeAudio();
      w.SetVolume(20);
      w.Pump();
      EXPECT_EQ(w.TakeAudio(), (std::vector<std::string>{"set 20"})) << "nothing queried yet";
      for (LONG x : c.xsAfter) w.MoveTo(hwnd, x, 3);
      w.TakeAudio();
      w.Button(false);
      std::vector<std::string> got = w.TakeAudio();
      // The speaker's click fades out from what it finds: only the first commands matter here.
      if (got.size() > c.atRelease.size()) got.resize(c.atRelease.size());
      EXPECT_EQ(got, c.atRelease);
      if (std::string(c.name) != "speaker") {
        WinInvalidateRect(hwnd, nullptr, FALSE);
        ExpectLook(w, hwnd, {c.end, false, c.text});
      }
    });
  }
}

// The output muted by its flag from outside: the muted look, the level kept, the arrows idle;
// a speaker click clears the flag, and the sound is back at the level shown.
TEST(Follow, OutsideMuteShowsMutedAndTheSpeakerClearsIt)
{
  Isolated("outside mute", [] {
    StartAtVolume(50);
    World w;
    HWND hwnd = w.Create(kColourSetup);
    w.TakeAudio();
    ASSERT_EQ(os2x::mdm::setMasterMute(TRUE), (ULONG)MCIERR_SUCCESS);
    w.Pump();
    EXPECT_EQ(w.TakeAudio(), (std::vector<std::string>{"setmute 1", "query 50", "querymute 1"}));
    ExpectLook(w, hwnd, {41, true, "50"});
    w.ClickAt(hwnd, 56, 13);
    EXPECT_TRUE(w.TakeAudio().empty()) << "the arrows do nothing while muted";
    w.Drag(hwnd, 30, 3, {45});  // the number only, as in any mute
    EXPECT_TRUE(w.TakeAudio().empty());
    ExpectLook(w, hwnd, {45, true, "58"});
    w.ClickAt(hwnd, 8, 10);
    EXPECT_EQ(w.TakeAudio(), (std::vector<std::string>{"setmute 0", "query 50", "set 58"}));
    ExpectLook(w, hwnd, {45, false, "58"});
    BOOL fMuted = TRUE;
    os2x::mdm::queryMasterMute(&fMuted);
    EXPECT_FALSE(fMuted) << "the flag is cleared";
    w.ClickAt(hwnd, 8, 10);  // the widget's own mute is the fade, the flag stays clear
    os2x::mdm::queryMasterMute(&fMuted);
    EXPECT_FALSE(fMuted);
    ExpectLook(w, hwnd, {45, true, "58"});
  });
}

// Faded out, the widget shows its level muted; a raise from outside ends the mute and shows the
// new level, and the arrows work from it again.
TEST(Follow, OutsideRaiseEndsTheWidgetsOwnMute)
{
  Isolated("raise while muted", [] {
    StartAtVolume(50);
    World w;
    HWND hwnd = w.Create(kColourSetup);
    w.ClickAt(hwnd, 8, 10);
    ExpectLook(w, hwnd, {41, true, "50"});
    w.TakeAudio();
    w.SetVolume(30);
    w.Pump();
    EXPECT_EQ(w.TakeAudio(), (std::vector<std::string>{"set 30", "query 30", "querymute 0"}));
    ExpectLook(w, hwnd, {BarEnd(30), false, "30"});
    w.ClickAt(hwnd, 56, 13);
    EXPECT_EQ(w.TakeAudio(), (std::vector<std::string>{"set 33"}));
  });
}

// A fade in one widget shows in the other once it is over, with one query; the fading widget
// hears nothing of its own steps.
TEST(Follow, AnotherWidgetsFadeIsSettledByOneQuery)
{
  Isolated("fade", [] {
    StartAtVolume(50);
    World w;
    HWND a = w.Create(kColourSetup);
    HWND b = w.Create(kColourSetup, 20, 70);
    w.TakeAudio();
    w.ClickAt(a, 8, 10);
    std::vector<std::string> got = w.TakeAudio();
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(got.end() - 2, got.end()), Followed(0)) << "b's one query";
    EXPECT_EQ(std::count(got.begin(), got.end(), "query 0"), 1);
    ExpectLook(w, a, {41, true, "50"});
    ExpectLook(w, b, {21, false, "0"});
    w.ClickAt(a, 8, 10);  // back: b follows to 50
    got = w.TakeAudio();
    EXPECT_EQ(std::vector<std::string>(got.end() - 2, got.end()), Followed(50));
    ExpectLook(w, b, {41, false, "50"});
  });
}

}  // namespace
