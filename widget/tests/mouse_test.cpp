// Dragging on the bar, the arrow steps, the pressed buttons and the drag-end click.
#include <gtest/gtest.h>

#include <algorithm>

#include "os2x/pm.h"
#include "world.h"

namespace {

std::vector<std::string> Sets(const std::vector<int> &levels)
{
  std::vector<std::string> out;
  for (int l : levels) out.push_back("set " + std::to_string(l));
  return out;
}

std::vector<std::string> Without(std::vector<std::string> lines, const std::string &prefix)
{
  lines.erase(std::remove_if(lines.begin(), lines.end(),
                             [&](const std::string &l) { return l.rfind(prefix, 0) == 0; }),
              lines.end());
  return lines;
}

// The level rule on its own: the fraction rounded to single precision, 100 times it in double
// precision (exact there), truncated.
int SinglePrecisionLevel(LONG dx, LONG cxBar)
{
  float fraction = float(dx) / float(cxBar);
  return int(100.0 * double(fraction));
}

// Bars of 41, 44, 47 and 50 pixels (W + 26), every x from 6 left of the bar to 6 right of it;
// the pointer far above the widget, since only x counts.
TEST(Mouse, LevelTableAtEveryXOfEachBarWidth)
{
  for (const FontWidth &f : kFontWidths) {
    const LONG L = 21, R = f.W + 47, cxBar = R - L;
    Isolated("bar " + std::to_string(cxBar), [&] {
      StartAtVolume(50);
      World w;
      w.GiveFont(f.font);
      HWND hwnd = w.Create(kColourSetup);
      w.TakeAudio();
      std::vector<LONG> xs;
      std::vector<int> levels = {SinglePrecisionLevel(30 - L, cxBar)};  // the press
      for (LONG x = L - 6; x <= R + 6; x++) {
        xs.push_back(x);
        if (x < L || x > R) continue;
        // Up to 47 pixels the rounding never shows; at 50 it does.
        levels.push_back(cxBar == 50 ? SinglePrecisionLevel(x - L, cxBar)
                                     : int(100 * (x - L) / cxBar));
      }
      w.Drag(hwnd, 30, 3, xs, 40);
      std::vector<std::string> want = Sets(levels);
      want.push_back("play 102 300");
      EXPECT_EQ(w.TakeAudio(), want);
      // The last in-range motion (x = R) stays: 100, the bar filled to its right edge.
      ExpectLook(w, hwnd, {R, false, "100", 0, 0, 301, 303, f.W});
    });
  }
}

TEST(Mouse, FiftyPixelBarShowsTheSinglePrecisionRounding)
{
  const struct {
    LONG dx;
    int level;
  } cases[] = {{29, 57}, {1, 1}, {25, 50}, {50, 100}};
  for (auto c : cases) {
    EXPECT_EQ(SinglePrecisionLevel(c.dx, 50), c.level) << "the rule itself at " << c.dx;
    Isolated("x - L = " + std::to_string(c.dx), [&] {
      StartAtVolume(50);
      World w;
      w.GiveFont("5.System VIO");
      HWND hwnd = w.Create(kColourSetup);
      w.TakeAudio();
      w.Drag(hwnd, 30, 3, {21 + c.dx});
      EXPECT_EQ(w.TakeAudio(), (std::vector<std::string>{"set 18", "set " + std::to_string(c.level),
                                                         "play 102 300"}));
      ExpectLook(w, hwnd, {21 + c.dx, false, std::to_string(c.level), 0, 0, 301, 303, 24});
    });
  }
}

TEST(Mouse, FastDragPastAnEndKeepsTheLastInRangeLevel)
{
  Isolated("past the end", [] {
    StartAtVolume(50);
    World w;
    HWND hwnd = w.Create(kColourSetup);
    w.TakeAudio();
    w.Drag(hwnd, 40, 3, {60, 70, 90});
    EXPECT_EQ(w.TakeAudio(), (std::vector<std::string>{"set 46", "set 95", "play 102 300"}));
    ExpectLook(w, hwnd, {60, false, "95"});
  });
}

TEST(Mouse, PressBelowTheBarSetsTheLevelAndStartsADrag)
{
  Isolated("below the bar", [] {
    StartAtVolume(50);
    World w;
    HWND hwnd = w.Create(kColourSetup);
    w.TakeAudio();
    w.ClickAt(hwnd, 30, 0);  // press and release without motion: the press sets, no step
    EXPECT_EQ(w.TakeAudio(), (std::vector<std::string>{"set 21", "play 102 300"}));
    ExpectLook(w, hwnd, {30, false, "21"});
    w.Drag(hwnd, 30, 0, {41});
    EXPECT_EQ(w.TakeAudio(), (std::vector<std::string>{"set 21", "set 48", "play 102 300"}));
  });
}

struct PressCase {
  LONG x, y;
  bool fMuted;
  std::vector<std::string> audio;  // of press and release
  const char *text;
};

// A press alone on the bar sets the level of its x as a motion there would, draws it at once,
// and the release clicks; while muted only the number and the bar change.
TEST(Mouse, PressOnTheBarSetsTheLevelAndTheReleaseClicks)
{
  const PressCase cases[] = {
      {21, 3, false, {"set 0", "play 102 300"}, "0"},
      {41, 2, false, {"set 48", "play 102 300"}, "48"},
      {61, 0, false, {"set 97", "play 102 300"}, "97"},
      {41, 4, true, {}, "48"},
      {61, 3, true, {}, "97"},
  };
  for (const PressCase &c : cases) {
    Isolated("press at " + std::to_string(c.x) + (c.fMuted ? ", muted" : ""), [&] {
      StartAtVolume(50);
      World w;
      HWND hwnd = w.Create(kColourSetup);
      if (c.fMuted) w.ClickAt(hwnd, 8, 10);
      w.TakeAudio();
      w.MoveTo(hwnd, c.x, c.y);
      w.Button(true);
      ExpectLook(w, hwnd, {c.x, c.fMuted, c.text});  // drawn at the press, before any motion
      w.Button(false);
      EXPECT_EQ(w.TakeAudio(), c.audio);
      WinInvalidateRect(hwnd, nullptr, FALSE);
      ExpectLook(w, hwnd, {c.x, c.fMuted, c.text});
    });
  }
}

TEST(Mouse, PressOffTheElementsSetsNothing)
{
  Isolated("number", [] {
    StartAtVolume(50);
    World w;
    HWND hwnd = w.Create(kColourSetup);
    w.TakeAudio();
    w.Drag(hwnd, 40, 14, {41, 45});  // on the number
    w.Drag(hwnd, 0, 10, {41, 45});   // in the margin
    EXPECT_TRUE(w.TakeAudio().empty());
  });
}

struct StepCase {
  int from;
  bool fUp;
  std::vector<int> sets;
  LONG end;
  const char *text;
};

TEST(Mouse, ArrowSteps)
{
  const StepCase cases[] = {
      {0, false, {}, 21, "0"},      {1, false, {0}, 21, "0"},    {2, false, {0}, 21, "0"},
      {57, false, {54}, 43, "54"},  {98, false, {95}, 59, "95"}, {99, false, {96}, 60, "96"},
      {100, false, {97}, 60, "97"}, {0, true, {3}, 22, "3"},     {1, true, {4}, 22, "4"},
      {2, true, {5}, 23, "5"},      {57, true, {60}, 45, "60"},  {98, true, {100}, 62, "100"},
      {99, true, {100}, 62, "100"}, {100, true, {}, 62, "100"},
  };
  for (const StepCase &c : cases) {
    Isolated(std::string(c.fUp ? "up" : "down") + " from " + std::to_string(c.from), [&] {
      StartAtVolume(c.from);
      World w;
      HWND hwnd = w.Create(kColourSetup);
      w.TakeAudio();
      w.ClickAt(hwnd, c.fUp ? 56 : 25, 13);
      EXPECT_EQ(w.TakeAudio(), Sets(c.sets));
      ExpectLook(w, hwnd, {c.end, false, c.text});
    });
  }
}

struct WheelCase {
  int from;
  int steps;  // > 0 up
  LONG x, y;  // where the pointer is
  bool fMuted;
  std::vector<int> sets;
  LONG end;
  const char *text;
};

// Each wheel step over the widget is an arrow step: wherever the pointer is on it, nothing while
// muted, and only the bar and the number repainted.
TEST(Mouse, WheelStepsLikeTheArrows)
{
  const WheelCase cases[] = {
      {50, 1, 40, 14, false, {53}, 42, "53"},        {50, -1, 8, 10, false, {47}, 40, "47"},
      {50, 3, 30, 3, false, {53, 56, 59}, 45, "59"}, {98, 2, 0, 0, false, {100}, 62, "100"},
      {2, -2, 56, 13, false, {0}, 21, "0"},          {50, 2, 40, 14, true, {}, 41, "50"},
      {50, -2, 40, 14, true, {}, 41, "50"},
  };
  for (const WheelCase &c : cases) {
    Isolated("wheel " + std::to_string(c.steps) + " from " + std::to_string(c.from) +
                 (c.fMuted ? ", muted" : ""),
             [&] {
               StartAtVolume(c.from);
               World w;
               HWND hwnd = w.Create(kColourSetup);
               if (c.fMuted) w.ClickAt(hwnd, 8, 10);
               w.MoveTo(hwnd, c.x, c.y);
               w.TakeAudio();
               FillWindow(hwnd, kMarker);
               os2x::pm::inputWheel(c.steps);
               w.Pump();
               EXPECT_EQ(w.TakeAudio(), Sets(c.sets));
               const RECTL rclBarArea = {21, 2, 62, 23};
               Look look = {c.end, c.fMuted, c.text};
               look.prclRepainted = &rclBarArea;
               if (c.sets.empty()) {  // nothing drawn at all
                 w.Snap(hwnd);
                 for (uint32_t p : w.px) ASSERT_EQ(p, uint32_t(kMarker));
               } else {
                 ExpectLook(w, hwnd, look);
               }
             });
  }
}

TEST(Mouse, PressedBitmapsShowUntilReleaseAndLoadOnce)
{
  Isolated("pressed", [] {
    StartAtVolume(50);
    World w;
    HWND hwnd = w.Create(kColourSetup);
    bitmapCalls() = {};
    for (int i = 0; i < 2; i++) {
      w.MoveTo(hwnd, 25, 13);
      w.Button(true);
      ExpectLook(w, hwnd, {41, false, "50", 0, 0, 302, 303});
      w.Button(false);
      ExpectLook(w, hwnd, {40, false, "47"});
      w.MoveTo(hwnd, 56, 13);
      w.Button(true);
      ExpectLook(w, hwnd, {40, false, "47", 0, 0, 301, 304});
      w.Button(false);
      w.MoveTo(hwnd, 8, 10);
      w.Button(true);
      ExpectLook(w, hwnd, {41, false, "50", 0, 308});
      w.MoveTo(hwnd, 90, 10);  // released off the speaker: no click, no mute
      w.Button(false);
      ExpectLook(w, hwnd, {41, false, "50"});
    }
    EXPECT_EQ(bitmapCalls().loadedIds, (std::vector<ULONG>{302, 304, 308}));
  });
}

TEST(Mouse, MutedArrowsShowPressedButChangeNothing)
{
  Isolated("muted arrows", [] {
    StartAtVolume(50);
    World w;
    HWND hwnd = w.Create(kColourSetup);
    w.ClickAt(hwnd, 8, 10);
    w.TakeAudio();
    w.MoveTo(hwnd, 25, 13);
    w.Button(true);
    ExpectLook(w, hwnd, {41, true, "50", 0, 0, 302, 303});
    w.Button(false);
    w.ClickAt(hwnd, 56, 13);
    EXPECT_TRUE(w.TakeAudio().empty());
    ExpectLook(w, hwnd, {41, true, "50"});
  });
}

TEST(Mouse, MutedDragChangesTheNumberOnlyAndPlaysNoClick)
{
  Isolated("muted drag", [] {
    StartAtVolume(50);
    World w;
    HWND hwnd = w.Create(kColourSetup);
    w.ClickAt(hwnd, 8, 10);
    w.TakeAudio();
    w.Drag(hwnd, 30, 3, {54});
    EXPECT_TRUE(w.TakeAudio().empty());
    ExpectLook(w, hwnd, {54, true, "80"});
  });
}

// Two widgets share the layout; each draws its own bar end, and a change in one is shown by the
// other at once (the bar end of its own level).
TEST(Mouse, SeveralWidgetsShareTheLayoutAndStayInStep)
{
  Isolated("two widgets", [] {
    StartAtVolume(50);
    World w;
    HWND a = w.Create(kColourSetup);
    HWND b = w.Create(kColourSetup, 20, 70);
    w.TakeAudio();
    w.Drag(b, 30, 3, {54});  // b: 80, its bar to the pointer
    EXPECT_EQ(Without(w.TakeAudio(), "play"),
              (std::vector<std::string>{"set 21", "query 21", "querymute 0", "set 80", "query 80",
                                        "querymute 0"}));
    ExpectLook(w, a, {53, false, "80"});
    WinInvalidateRect(b, nullptr, FALSE);
    ExpectLook(w, b, {54, false, "80"});
    w.ClickAt(a, 56, 13);  // a steps from 80
    EXPECT_EQ(w.TakeAudio(), (std::vector<std::string>{"set 83", "query 83", "querymute 0"}));
    ExpectLook(w, a, {55, false, "83"});
    WinInvalidateRect(b, nullptr, FALSE);
    ExpectLook(w, b, {55, false, "83"});
  });
}

}  // namespace
