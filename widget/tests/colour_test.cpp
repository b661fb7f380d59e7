// Setup strings read at creation, and colours dropped on the widget.
#include <gtest/gtest.h>

#include "os2x/pm.h"
#include "world.h"

namespace {

const char kExample[] =
    "BGNDCOL=CCCCCC;TEXTCOL=000000;VOLMCOL=00FF00;MUTECOL=FF0000;VOLBGND=000000;";

// A drop of the bar colour that the widget has on the bar: the string shows what it read.
std::string ReadBack(World &w, HWND hwnd, LONG lVolm)
{
  // The drop itself writes lVolm into VOLMCOL, so the caller passes the colour expected there. The
  // widget must be unmuted, as the same drop would otherwise change MUTECOL.
  w.saved.clear();
  w.Drop(hwnd, 40, 3, PP_FOREGROUNDCOLOR, lVolm);
  return w.saved.empty() ? "(nothing sent)" : w.saved.back();
}

TEST(Setup, StringsAtCreation)
{
  struct {
    const char *setup;
    LONG lVolm;
    // Five keys in fixed order, six digits each, whatever setup looked like: 123 comes back as
    // 000123, and a key left out comes back with its default.
    const char *composed;
  } rows[] = {
      {"", 0x00FF00, kExample},
      {"VOLMCOL=0000FF;", 0x0000FF,
       "BGNDCOL=CCCCCC;TEXTCOL=000000;VOLMCOL=0000FF;MUTECOL=FF0000;VOLBGND=000000;"},
      {"VOLBGND=000040;MUTECOL=C00000;VOLMCOL=00C000;TEXTCOL=F0E0D0;BGNDCOL=102030;", kVolm,
       kColourSetup},
      {kColourSetup, kVolm, kColourSetup},
      {"BGNDCOL=0;VOLMCOL=123;", 0x123,
       "BGNDCOL=000000;TEXTCOL=000000;VOLMCOL=000123;MUTECOL=FF0000;VOLBGND=000000;"},
  };
  for (auto &r : rows) {
    Isolated(std::string("setup \"") + r.setup + "\"", [&] {
      StartAtVolume(50);
      World w;
      HWND hwnd = w.Create(r.setup);
      // One lookup per key, even for the empty string. Checked here because the second creation
      // below does its own lookups.
      EXPECT_EQ(w.pStats->cScanCalls, 5);
      EXPECT_EQ(w.pStats->cValuesOut, w.pStats->cValuesFreed) << "every value freed once";
      EXPECT_STREQ(w.pStats->szLastFont, "2.System VIO");
      std::string s = ReadBack(w, hwnd, r.lVolm);
      EXPECT_EQ(s, r.composed);
      // Round trip: a widget created from the sent string shows the same colours.
      HWND again = w.Create(s, 20, 70);
      EXPECT_EQ(ReadBack(w, again, r.lVolm), s);
    });
  }
}

TEST(Setup, SystemColoursAreAskedAtEachCreation)
{
  Isolated("scheme", [] {
    StartAtVolume(50);
    World w;
    // Set after the World is built but before the widget, so DDDDDD shows that the colour is
    // looked up at creation.
    os2x::pm::setSysColor(SYSCLR_DIALOGBACKGROUND, 0xDDDDDD);
    HWND hwnd = w.Create("");
    EXPECT_EQ(ReadBack(w, hwnd, 0x00FF00),
              "BGNDCOL=DDDDDD;TEXTCOL=000000;VOLMCOL=00FF00;MUTECOL=FF0000;VOLBGND=000000;");
  });
}

struct DropCase {
  const char *where;
  LONG x, y;
  const char *fgKey;  // key that a foreground drop changes, unmuted
  const char *bgKey;
};

// The points straddle the edges of what counts as the bar: x 21 is in, 20 and 62 are out; y 0 to 3
// is in, 5 is out. The frame's bottom row belongs to the bar, but its corner at (20, 1) does not.
const DropCase kDrops[] = {
    {"number", 40, 12, "TEXTCOL", "BGNDCOL"},
    {"speaker", 8, 10, "TEXTCOL", "BGNDCOL"},
    {"down arrow", 25, 13, "TEXTCOL", "BGNDCOL"},
    {"up arrow", 56, 13, "TEXTCOL", "BGNDCOL"},
    {"left margin", 0, 10, "TEXTCOL", "BGNDCOL"},
    {"right margin", 64, 10, "TEXTCOL", "BGNDCOL"},
    {"frame left column", 20, 3, "TEXTCOL", "BGNDCOL"},
    {"frame right column", 62, 3, "TEXTCOL", "BGNDCOL"},
    {"frame top row", 40, 5, "TEXTCOL", "BGNDCOL"},
    {"frame bottom corner", 20, 1, "TEXTCOL", "BGNDCOL"},
    {"frame bottom row", 40, 1, "VOLMCOL", "VOLBGND"},
    {"2 pixels below", 40, 0, "VOLMCOL", "VOLBGND"},
    {"bar", 40, 3, "VOLMCOL", "VOLBGND"},
    {"bar left edge", 21, 2, "VOLMCOL", "VOLBGND"},
    {"outside the window", -20, 10, "TEXTCOL", "BGNDCOL"},
};

std::string Replace(std::string s, const std::string &key, const std::string &value)
{
  // The key must be in s, since npos would wrap round to a wrong index. For VOLMCOL in kExample
  // the key is at 30, so at is 38, the semicolon is at 44 and six digits are replaced.
  size_t at = s.find(key + "=") + key.size() + 1;
  return s.replace(at, s.find(';', at) - at, value);
}

TEST(Drops, AttributeAndPointerChooseTheColour)
{
  for (bool fMuted : {false, true}) {
    for (const DropCase &d : kDrops) {
      Isolated(std::string(d.where) + (fMuted ? ", muted" : ""), [&] {
        StartAtVolume(50);
        World w;
        HWND hwnd = w.Create(kColourSetup);
        if (fMuted) w.ClickAt(hwnd, 8, 10);
        std::string fgKey = d.fgKey;
        if (fMuted && fgKey == "VOLMCOL") fgKey = "MUTECOL";
        std::string want = kColourSetup;
        w.saved.clear();
        w.Drop(hwnd, d.x, d.y, PP_FOREGROUNDCOLOR, 0x3366FF);
        want = Replace(want, fgKey, "3366FF");
        ASSERT_EQ(w.saved.size(), 1u);
        EXPECT_EQ(w.saved[0], want) << "foreground";
        w.Drop(hwnd, d.x, d.y, PP_BACKGROUNDCOLOR, 0x0A0B0C);
        // want still carries the foreground change, so the second string must keep the first drop
        // too.
        want = Replace(want, d.bgKey, "0A0B0C");
        ASSERT_EQ(w.saved.size(), 2u);
        EXPECT_EQ(w.saved[1], want) << "background";
      });
    }
  }
}

TEST(Drops, WorkedExampleAndRepaint)
{
  Isolated("example", [] {
    StartAtVolume(50);
    World w;
    HWND hwnd = w.Create(kExample);
    w.Drop(hwnd, 40, 3, PP_FOREGROUNDCOLOR, 0x3366FF);
    ASSERT_EQ(w.saved.size(), 1u);
    EXPECT_EQ(w.saved[0],
              "BGNDCOL=CCCCCC;TEXTCOL=000000;VOLMCOL=3366FF;MUTECOL=FF0000;VOLBGND=000000;");
    // Five entries of 15 characters: a 7-letter key, the equals sign, 6 digits and the semicolon.
    EXPECT_EQ(w.saved[0].size(), 75u);
    w.Snap(hwnd);
    EXPECT_EQ(w.At(30, 3), 0x3366FFu) << "repainted before the string was sent";
  });
}

TEST(Drops, MutedForegroundOnTheBarLeavesTheVolumeColour)
{
  Isolated("muted bar", [] {
    StartAtVolume(50);
    World w;
    HWND hwnd = w.Create(kColourSetup);
    w.ClickAt(hwnd, 8, 10);
    w.Drop(hwnd, 40, 3, PP_FOREGROUNDCOLOR, 0x3366FF);
    // Unmuting brings back the volume colour. At 50 the filled part reaches x 41, so column 30
    // shows it.
    w.ClickAt(hwnd, 8, 10);
    w.Snap(hwnd);
    EXPECT_EQ(w.At(30, 3), uint32_t(kVolm));
  });
}

}  // namespace
