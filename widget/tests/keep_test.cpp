// A mute that outlives the widget: the level kept in the setup string when the widget ends faded
// out, the muted start it gives, and the entry dropped once unmuted. And the middle button, which
// mutes and unmutes as the speaker does.
#include <gtest/gtest.h>

#include "world.h"

namespace {

const LONG kSpeakerX = 8, kSpeakerY = 10;

enum class End { Destroy, Unload };

// Muted at 55 (faded out by the speaker), then ended: the host gets the creation string without
// any old entry, with the level behind it.
TEST(KeptMute, AWidgetEndingMutedLeavesItsLevelInItsSetupString)
{
  const struct {
    const char *setup;
    std::string saved;
  } rows[] = {
      {"", "MUTEDVOL=55;"},
      {kColourSetup, std::string(kColourSetup) + "MUTEDVOL=55;"},
      {"VOLMCOL=0000FF", "VOLMCOL=0000FF;MUTEDVOL=55;"},
      {"MUTEDVOL=20;VOLMCOL=0000FF;mutedvol=7", "VOLMCOL=0000FF;MUTEDVOL=55;"},
      {"OTHER=1;MUTEDVOLUME=3;", "OTHER=1;MUTEDVOLUME=3;MUTEDVOL=55;"},
  };
  for (const auto &r : rows)
    for (End end : {End::Destroy, End::Unload}) {
      Isolated(std::string("setup \"") + r.setup +
                   (end == End::Destroy ? "\", destroyed" : "\", unloaded"),
               [&] {
                 std::string dir = StartAtVolume(55);
                 World w;
                 HWND hwnd = w.Create(r.setup);
                 w.ClickAt(hwnd, kSpeakerX, kSpeakerY);
                 w.saved.clear();
                 if (end == End::Destroy) WinDestroyWindow(hwnd);
                 w.pfnUnInit();
                 EXPECT_EQ(w.saved, (std::vector<std::string>{r.saved}));
                 std::string ini;
                 ASSERT_TRUE(ReadText(dir + "/mmpm2.ini", &ini));
                 EXPECT_EQ(ini, "[mmpm2]\r\nmastervolume=0\r\n") << "the volume of the moment";
               });
    }
}

// Only a widget muted by its own fade keeps anything; one that was never muted, or unmuted
// again, sends nothing at its end. A colour dropped since the creation is kept with the level.
TEST(KeptMute, WhatAnEndSends)
{
  const struct {
    const char *name;
    void (*act)(World &, HWND);
    std::vector<std::string> saved;
  } rows[] = {
      {"never muted", [](World &, HWND) {}, {}},
      {"muted and unmuted",
       [](World &w, HWND h) {
         w.ClickAt(h, kSpeakerX, kSpeakerY);
         w.ClickAt(h, kSpeakerX, kSpeakerY);
       },
       {}},
      {"colour dropped, then muted",
       [](World &w, HWND h) {
         w.Drop(h, 40, 3, PP_FOREGROUNDCOLOR, 0x0000FF);
         w.ClickAt(h, kSpeakerX, kSpeakerY);
         w.saved.clear();
       },
       {"BGNDCOL=102030;TEXTCOL=F0E0D0;VOLMCOL=0000FF;MUTECOL=C00000;VOLBGND=000040;MUTEDVOL=55;"}},
      {"muted, then dragged to 80",
       [](World &w, HWND h) {
         w.ClickAt(h, kSpeakerX, kSpeakerY);
         w.Drag(h, 30, 3, {54});
       },
       {std::string(kColourSetup) + "MUTEDVOL=80;"}},
  };
  for (const auto &r : rows)
    Isolated(r.name, [&] {
      StartAtVolume(55);
      World w;
      HWND hwnd = w.Create(kColourSetup);
      r.act(w, hwnd);
      WinDestroyWindow(hwnd);
      EXPECT_EQ(w.saved, r.saved);
    });
}

// At creation the entry counts only while the master volume is still 0; any other value of it,
// or a master volume raised meanwhile, is a widget started as ever, and the entry goes.
TEST(KeptMute, CreationFromAKeptLevel)
{
  const struct {
    const char *setup;
    int master;
    bool fMuted;
    int shown;
    std::vector<std::string> saved;  // by the end of the creation's first messages
  } rows[] = {
      {"MUTEDVOL=55;", 0, true, 55, {}},
      {"VOLMCOL=00C000;mutedvol=55;MUTEDVOL=20;", 0, true, 55, {}},
      {"MUTEDVOL=0;", 0, true, 0, {}},
      {"MUTEDVOL=100", 0, true, 100, {}},
      {"MUTEDVOL=55;", 30, false, 30, {""}},
      {"VOLMCOL=00C000;MUTEDVOL=55;", 100, false, 100, {"VOLMCOL=00C000;"}},
      {"", 0, false, 0, {}},
      {"MUTEDVOLX=55;", 0, false, 0, {}},
      {"MUTEDVOL=101;", 0, false, 0, {""}},
      {"MUTEDVOL=-5;", 0, false, 0, {""}},
      {"MUTEDVOL=5x;", 0, false, 0, {""}},
      {"MUTEDVOL=;", 0, false, 0, {""}},
      {"MUTEDVOL=0055;", 0, false, 0, {""}},
  };
  for (const auto &r : rows)
    Isolated(std::string("\"") + r.setup + "\" at " + std::to_string(r.master), [&] {
      StartAtVolume(r.master);
      World w;
      bitmapCalls() = {};
      HWND hwnd = w.Create(r.setup);
      EXPECT_EQ(w.saved, r.saved);
      std::vector<ULONG> loads = {307, 301, 303};
      if (r.fMuted) loads.push_back(305);
      EXPECT_EQ(bitmapCalls().loadedIds, loads);
      w.Resize(hwnd, 20);
      Look look{21 + 41 * r.shown / 100, r.fMuted, std::to_string(r.shown)};
      // The look is checked with the test colours: only rows that give them all are drawn.
      if (std::string(r.setup).find("VOLMCOL") == std::string::npos) {
        HWND painted = w.Create(std::string(kColourSetup) + r.setup, 20, 70);
        ExpectLook(w, painted, look);
      }
    });
}

// The whole round: one speaker click on the kept widget fades in as the widget before the end
// would have, and then the entry goes.
TEST(KeptMute, OneSpeakerClickFadesBackToTheKeptLevel)
{
  std::vector<std::string> expected = {"query 0"};
  for (int v = 3; v < 55; v += 3) expected.push_back("set " + std::to_string(v));
  expected.push_back("set 55");
  Isolated("kept 55", [&] {
    StartAtVolume(0);
    World w;
    HWND hwnd = w.Create(std::string(kColourSetup) + "MUTEDVOL=55;");
    w.TakeAudio();
    w.saved.clear();
    w.ClickAt(hwnd, kSpeakerX, kSpeakerY);
    EXPECT_EQ(w.TakeAudio(), expected);
    EXPECT_EQ(w.saved, (std::vector<std::string>{kColourSetup})) << "the entry goes";
    ExpectLook(w, hwnd, {21 + 41 * 55 / 100, false, "55"});
    WinDestroyWindow(hwnd);
    EXPECT_EQ(w.saved.size(), 1u) << "and an unmuted end sends nothing more";
  });
}

// Without an output at the creation the kept mute holds: the level the output reports once it is
// there decides, as for any outside change; at 0 one click fades back in.
TEST(KeptMute, AnOutputNotThereYetKeepsTheMute)
{
  Isolated("back at 0", [] {
    StartAtVolume(0);
    World w;
    masterAudioFaults().fFailQueries = true;
    HWND hwnd = w.Create(std::string(kColourSetup) + "MUTEDVOL=55;");
    masterAudioFaults().fFailQueries = false;
    EXPECT_EQ(w.saved, (std::vector<std::string>{})) << "the entry stays";
    w.TakeAudio();
    w.ClickAt(hwnd, kSpeakerX, kSpeakerY);
    std::vector<std::string> audio = w.TakeAudio();
    ASSERT_FALSE(audio.empty());
    EXPECT_EQ(audio.front(), "query 0");
    EXPECT_EQ(audio.back(), "set 55") << "the click fades back in";
    EXPECT_EQ(w.saved, (std::vector<std::string>{kColourSetup}));
  });
  Isolated("back at 40", [] {
    StartAtVolume(40);
    World w;
    masterAudioFaults().fFailQueries = true;
    HWND hwnd = w.Create(std::string(kColourSetup) + "MUTEDVOL=55;");
    masterAudioFaults().fFailQueries = false;
    w.SetVolume(41);  // the output is there, and tells
    w.Pump();
    EXPECT_EQ(w.saved, (std::vector<std::string>{kColourSetup})) << "raised: no longer muted";
    w.TakeAudio();
    w.ClickAt(hwnd, kSpeakerX, kSpeakerY);
    std::vector<std::string> audio = w.TakeAudio();
    ASSERT_FALSE(audio.empty());
    EXPECT_EQ(audio.front(), "query 41");
    EXPECT_EQ(audio.back(), "set 0") << "so the click mutes";
  });
}

// Raised from outside while muted, the widget is unmuted by that, and the entry goes then too.
TEST(KeptMute, AVolumeRaisedFromOutsideDropsTheEntry)
{
  Isolated("raised", [] {
    StartAtVolume(0);
    World w;
    HWND hwnd = w.Create(std::string(kColourSetup) + "MUTEDVOL=55;");
    w.saved.clear();
    w.SetVolume(40);
    w.Pump();
    EXPECT_EQ(w.saved, (std::vector<std::string>{kColourSetup}));
    ExpectLook(w, hwnd, {21 + 41 * 40 / 100, false, "40"});
  });
}

// ---- the middle button ----------------------------------------------------------------------

// Anywhere on the widget, the middle button does what a speaker click does, in both directions;
// the other buttons' work is left as it was.
TEST(MiddleClick, MutesAndUnmutesAsTheSpeakerDoes)
{
  const POINTL places[] = {{kSpeakerX, kSpeakerY}, {40, 3}, {25, 14}, {40, 14}, {63, 18}};
  for (POINTL at : places)
    Isolated("middle at " + std::to_string(at.x) + "," + std::to_string(at.y), [&] {
      StartAtVolume(50);
      World w;
      HWND hwnd = w.Create(kColourSetup);
      w.TakeAudio();
      std::vector<std::string> speaker[2];
      for (auto &trace : speaker) {
        w.ClickAt(hwnd, kSpeakerX, kSpeakerY);
        trace = w.TakeAudio();
      }
      ASSERT_EQ(speaker[0].size(), 18u) << "query, then 17 steps down";
      w.MiddleClickAt(hwnd, at.x, at.y);
      EXPECT_EQ(w.TakeAudio(), speaker[0]);
      ExpectLook(w, hwnd, {41, true, "50"});
      w.MiddleClickAt(hwnd, at.x, at.y);
      EXPECT_EQ(w.TakeAudio(), speaker[1]);
      ExpectLook(w, hwnd, {41, false, "50"});
    });
}

}  // namespace
