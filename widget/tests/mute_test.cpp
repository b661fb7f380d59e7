// The speaker click: the exact set commands of the fades, and the look afterwards.
#include <gtest/gtest.h>

#include "world.h"

#include "os2x/mdm.h"

namespace {

// The expected commands of one fade in steps of 3, the start level itself left out. The loops stop
// short of the target and the last push adds it, so it appears exactly once: from 3 down gives
// just "set 0", from 0 to 50 gives 3, 6, ... 48, then 50. Equal ends give an empty list. A
// downward fade runs to 0 whatever positive value to has, so callers pass 0 there.
std::vector<std::string> Fade(int from, int to)
{
  std::vector<std::string> out;
  if (from > to) {
    for (int v = from - 3; v > 0; v -= 3) out.push_back("set " + std::to_string(v));
    if (from > 0) out.push_back("set 0");
  } else {
    for (int v = from + 3; v < to; v += 3) out.push_back("set " + std::to_string(v));
    if (to > from) out.push_back("set " + std::to_string(to));
  }
  return out;
}

std::vector<std::string> Then(std::vector<std::string> a, const std::vector<std::string> &b)
{
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(Mute, FadeRuleItself)
{
  // 97, 94, ... 1 makes 33 commands, and the closing "set 0" is the 34th.
  EXPECT_EQ(Fade(100, 0).size(), 34u);
  EXPECT_EQ(Fade(100, 0).back(), "set 0");
  EXPECT_EQ(Fade(100, 0)[32], "set 1");
  EXPECT_EQ(Fade(50, 0).size(), 17u);
  EXPECT_EQ(Fade(50, 0)[15], "set 2");
  EXPECT_EQ(Fade(0, 50).size(), 17u);
  EXPECT_EQ(Fade(0, 50)[15], "set 48");
  EXPECT_EQ(Fade(0, 100).size(), 34u);
  EXPECT_EQ(Fade(0, 100)[32], "set 99");
}

// The fade starts from the queried volume, so the query comes first. Levels 3, 2 and 1 all give a
// single "set 0"; level 0 gives the query alone, yet the widget still turns muted. The bar and
// number keep the level v.
TEST(Mute, MuteSequences)
{
  for (int v : {100, 50, 3, 2, 1, 0}) {
    Isolated("mute at " + std::to_string(v), [&] {
      StartAtVolume(v);
      World w;
      HWND hwnd = w.Create(kColourSetup);
      w.TakeAudio();
      bitmapCalls() = {};
      w.ClickAt(hwnd, 8, 10);
      EXPECT_EQ(w.TakeAudio(), Then({"query " + std::to_string(v)}, Fade(v, 0)));
      EXPECT_EQ(bitmapCalls().loadedIds, (std::vector<ULONG>{308, 305}));
      ExpectLook(w, hwnd, {21 + 41 * v / 100, true, std::to_string(v)});
    });
  }
}

TEST(Mute, UnmuteSequences)
{
  for (int v : {50, 100, 0}) {
    Isolated("unmute to " + std::to_string(v), [&] {
      StartAtVolume(v);
      World w;
      HWND hwnd = w.Create(kColourSetup);
      w.ClickAt(hwnd, 8, 10);
      w.TakeAudio();
      // Reset after the first click, which has already loaded 308 and 305; only the second click's
      // loads are counted.
      bitmapCalls() = {};
      w.ClickAt(hwnd, 8, 10);
      EXPECT_EQ(w.TakeAudio(), Then({"query 0"}, Fade(0, v)));
      EXPECT_EQ(bitmapCalls().loadedIds, (std::vector<ULONG>{306})) << "muted bitmap kept";
      ExpectLook(w, hwnd, {21 + 41 * v / 100, false, std::to_string(v)});
    });
  }
}

// Unmuting fades upward from the queried volume. At 80 the level 50 is already passed, so only the
// query goes out.
TEST(Mute, UnmuteWithTheMasterVolumeAboveTheLevelSendsNothing)
{
  Isolated("from above", [] {
    StartAtVolume(50);
    World w;
    HWND hwnd = w.Create(kColourSetup);
    w.ClickAt(hwnd, 8, 10);
    // Not told of the change (a told widget would end its mute and show 80).
    os2x::mdm::watchMasterAudio(hwnd, false);
    w.SetVolume(80);
    w.TakeAudio();
    w.ClickAt(hwnd, 8, 10);
    EXPECT_EQ(w.TakeAudio(), (std::vector<std::string>{"query 80"}));
    ExpectLook(w, hwnd, {41, false, "50"});
  });
}

// x 54 on the 41-pixel bar is 100 * 33 / 41 = 80, so the fade must end at 80 and not at the 50
// held when muting.
TEST(Mute, DragWhileMutedThenUnmuteFadesToTheDraggedLevel)
{
  Isolated("drag muted", [] {
    StartAtVolume(50);
    World w;
    HWND hwnd = w.Create(kColourSetup);
    w.ClickAt(hwnd, 8, 10);
    w.Drag(hwnd, 30, 3, {54});
    w.TakeAudio();
    w.ClickAt(hwnd, 8, 10);
    EXPECT_EQ(w.TakeAudio(), Then({"query 0"}, Fade(0, 80)));
  });
}

}  // namespace
