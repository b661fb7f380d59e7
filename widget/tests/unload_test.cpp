// Unload: the master volume written into mmpm2.ini under MMBASE, with a backup, and the
// instance released.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include "world.h"

namespace {

// CheckRow reads a row in two ways: after is expected only where the form of MMBASE leads to the
// folder, and before is expected everywhere else. before is also what the backup must hold.
struct IniCase {
  const char *name;
  bool fFile;  // mmpm2.ini exists before
  std::string before;
  ULONG volume;       // the master volume at unload
  std::string after;  // expected content afterwards (when the file exists afterwards)
  bool fWritten;      // a rewrite with a backup
};

// In the "075" row the number already equals the volume, so nothing is written and the odd
// spelling stays. 4294967336 is 2^32 + 40, which a 32-bit parse that wraps would take for 40 and
// leave unwritten. The row with the zero byte needs its explicit length, as the string would
// otherwise end after "a"; the 20 bytes are 19 of text and the closing zero of the literal.
const IniCase kCases[] = {
    {"CR LF", true, "[mmpm2]\r\nmastervolume=75\r\nother=1\r\n", 40,
     "[mmpm2]\r\nmastervolume=40\r\nother=1\r\n", true},
    {"LF alone", true, "a=1\nmastervolume=75\nb=2\n", 40, "a=1\nmastervolume=40\nb=2\n", true},
    {"empty value", true, "mastervolume=\r\nnext=9\r\n", 40, "mastervolume=40\r\nnext=9\r\n", true},
    {"empty value LF", true, "mastervolume=\nnext=9\n", 40, "mastervolume=40\nnext=9\n", true},
    {"075 at 75", true, "mastervolume=075\r\n", 75, "mastervolume=075\r\n", false},
    {"trailing spaces", true, "mastervolume=75   \r\nx\r\n", 40, "mastervolume=40\r\nx\r\n", true},
    {"last line without end", true, "x=1\r\nmastervolume=5", 100, "x=1\r\nmastervolume=100", true},
    {"volume 0", true, "mastervolume=75\r\n", 0, "mastervolume=0\r\n", true},
    {"too large for a number", true, "mastervolume=4294967336\r\n", 40, "mastervolume=40\r\n",
     true},
    {"no entry", true, "a=1\r\n", 40, "a=1\r\n", false},
    {"entry behind a zero byte", true, std::string("a\0mastervolume=75\r\n", 20), 40,
     std::string("a\0mastervolume=75\r\n", 20), false},
    {"missing file", false, "", 40, "", false},
};

// Only Plain and Semicolon are expected to lead the unload to the file; with the other three it
// must leave the folder as it was.
enum class Base { Plain, Semicolon, Unset, TooLong, MissingDir };

struct MmbaseForm {
  Base base;
  const char *name;
};
const MmbaseForm kForms[] = {{Base::Plain, "MMBASE=dir"},
                             {Base::Semicolon, "MMBASE=dir;"},
                             {Base::Unset, "MMBASE unset"},
                             {Base::TooLong, "MMBASE too long"},
                             {Base::MissingDir, "MMBASE=missing dir"}};

// Runs one unload for a row and a form of MMBASE, then checks the file, the backup, the bitmaps
// and the record. It changes the environment and needs a case folder for MakeTempDir, so it has to
// run inside Isolated.
void CheckRow(const IniCase &c, Base base)
{
  std::string dir = MakeTempDir(), ini = dir + "/mmpm2.ini", bak = dir + "/mmpm2.bak";
  if (c.fFile) WriteText(ini, c.before);
  // The row's own mastervolume line must not decide the starting level, so MMBASE leads to the
  // row's folder only after the widget is made and the volume is set.
  setenv("MMBASE", (dir + "/none").c_str(), 1);  // the embedded volume starts at 100
  World w;
  HWND hwnd = w.Create(kColourSetup);
  // Taken before the unload, while the window's record can still be read; afterwards the address
  // serves only for the ModuleFree check.
  void *pRecord = w.Record(hwnd).pUser;
  w.SetVolume(c.volume);
  switch (base) {
    case Base::Plain:
      setenv("MMBASE", dir.c_str(), 1);
      break;
    case Base::Semicolon:
      setenv("MMBASE", (dir + ";").c_str(), 1);
      break;
    case Base::Unset:
      unsetenv("MMBASE");
      break;
    case Base::TooLong:
      // The folder, the slash and 250 letters make a value of more than 251 characters.
      setenv("MMBASE", (dir + "/" + std::string(250, 'x')).c_str(), 1);
      break;
    case Base::MissingDir:
      setenv("MMBASE", (dir + "/missing").c_str(), 1);
      break;
  }
  // Both logs are emptied here, so that the checks below see only what the unload itself does and
  // not the SetVolume above.
  bitmapCalls().deleted.clear();
  w.TakeAudio();
  w.pfnUnInit();
  // Exactly one query and no set: the unload reads the level and must not change it.
  EXPECT_EQ(w.TakeAudio(), (std::vector<std::string>{"query " + std::to_string(c.volume)}));

  bool fUsed = base == Base::Plain || base == Base::Semicolon;
  std::string text;
  bool fExists = ReadText(ini, &text);
  // ReadText returns true for an empty file, which is how an empty file is told from a missing
  // one.
  if (fUsed && !c.fFile) {
    EXPECT_TRUE(fExists && text.empty()) << "a missing file is left behind empty";
  } else if (c.fFile) {
    ASSERT_TRUE(fExists);
    EXPECT_EQ(text, fUsed ? c.after : c.before);
  } else {
    EXPECT_FALSE(fExists) << "no file may be created";
  }
  std::string backup;
  bool fBackup = ReadText(bak, &backup);
  // A file that is found but needs no change, such as "075 at 75", must not get a backup either.
  EXPECT_EQ(fBackup, fUsed && c.fWritten) << "backup";
  if (fBackup) {
    EXPECT_EQ(backup, c.before);
  }
  EXPECT_EQ(access((dir + "/missing").c_str(), F_OK), -1) << "no directory may be made";

  // The order is compared too. These are the three bitmaps of a widget that was never pressed: the
  // two buttons at rest and the unmuted speaker.
  EXPECT_EQ(bitmapCalls().DeletedIds(), (std::vector<ULONG>{301, 303, 307}));
  // ModuleFree gives 1 only for a block that is still live, so any other answer shows that the
  // unload had released it.
  EXPECT_NE(w.ModuleFree(pRecord), 1) << "the record must already be back in the pool";
}

// Twelve rows times five forms make 60 child processes, since MMBASE, the module and the bitmap
// counters belong to the whole process.
TEST(Unload, IniContentsTimesMmbaseForms)
{
  for (const MmbaseForm &r : kForms)
    for (const IniCase &c : kCases)
      Isolated(std::string(c.name) + ", " + r.name, [&] { CheckRow(c, r.base); });
}

// The module is initialised but no widget is made. The level of 40 differs from the 75 in the
// file, so that a write would show.
TEST(Unload, BeforeAnyWidgetTouchesNothing)
{
  Isolated("no widget", [] {
    std::string dir = StartAtVolume(75);
    World w;
    w.SetVolume(40);
    w.TakeAudio();
    bitmapCalls() = {};
    w.pfnUnInit();
    std::string text;
    ASSERT_TRUE(ReadText(dir + "/mmpm2.ini", &text));
    EXPECT_EQ(text, "[mmpm2]\r\nmastervolume=75\r\n");
    EXPECT_TRUE(w.audio.empty()) << "not even a query";
    EXPECT_TRUE(bitmapCalls().deleted.empty());
  });
}

// The expected list starts with the three bitmaps that a fresh widget holds, followed by the five
// that the presses bring in.
TEST(Unload, EveryBitmapLoadedIsDeletedOnce)
{
  Isolated("all eight", [] {
    std::string dir = StartAtVolume(50);
    World w;
    HWND hwnd = w.Create(kColourSetup);
    // At W 15 the down button starts at x 21, the up button at x 52 and the speaker at x 2. The
    // second round uses the same bitmaps again and must add no further deletes.
    for (int i = 0; i < 2; i++) {
      w.ClickAt(hwnd, 25, 13);
      w.ClickAt(hwnd, 56, 13);
      w.ClickAt(hwnd, 8, 10);
    }
    bitmapCalls().deleted.clear();
    w.pfnUnInit();
    EXPECT_EQ(bitmapCalls().DeletedIds(),
              (std::vector<ULONG>{301, 303, 307, 308, 306, 305, 304, 302}));
  });
}

// Leaves a widget holding all eight bitmaps. The speaker gets two clicks, so that it is muted and
// then unmuted again.
void PressEverything(World &w, HWND hwnd)
{
  w.ClickAt(hwnd, 25, 13);
  w.ClickAt(hwnd, 56, 13);
  w.ClickAt(hwnd, 8, 10);
  w.ClickAt(hwnd, 8, 10);
}

// A destroyed widget gives back its record and bitmaps at once, then WM_DESTROY goes on to the
// host; the unload releases the others, each once.
TEST(Unload, DestroyedWidgetsAreReleasedAndUnloadReleasesTheRest)
{
  Isolated("two widgets", [] {
    StartAtVolume(50);
    World w;
    bitmapCalls() = {};
    // b starts at x 70, while the clicks meant for a reach no further than x 56.
    HWND a = w.Create(kColourSetup), b = w.Create(kColourSetup, 20, 70);
    void *pA = w.Record(a).pUser, *pB = w.Record(b).pUser;
    PressEverything(w, a);
    PressEverything(w, b);
    EXPECT_EQ(bitmapCalls().LiveCount(), 16u);
    // Cleared so that the size check below proves WM_DESTROY to be the one message the destruction
    // passes on.
    w.defMsgs.clear();
    WinDestroyWindow(a);
    EXPECT_EQ(bitmapCalls().LiveCount(), 8u) << "a's bitmaps";
    EXPECT_NE(w.ModuleFree(pA), 1) << "a's record must be back in the pool";
    ASSERT_EQ(w.defMsgs.size(), 1u);
    EXPECT_EQ(w.defMsgs[0].msg, (ULONG)WM_DESTROY);
    w.TakeAudio();
    w.ClickAt(b, 56, 13);  // b goes on as before
    // Each widget was pressed once down, once up and twice on the speaker, so the level is back at
    // 50 and one step up gives 53.
    EXPECT_EQ(w.TakeAudio(), (std::vector<std::string>{"set 53"}));
    w.pfnUnInit();
    EXPECT_EQ(bitmapCalls().LiveCount(), 0u) << "b's bitmaps";
    EXPECT_EQ(bitmapCalls().cStrayDeletes, 0) << "a handle deleted that was not loaded";
    // Together with no live handles and no stray deletes, equal totals mean one delete for each
    // load.
    EXPECT_EQ(bitmapCalls().deleted.size(), bitmapCalls().loadedIds.size()) << "deletes, loads";
    EXPECT_NE(w.ModuleFree(pB), 1) << "b's record must be back in the pool";
  });
}

// Widgets added and removed again hold nothing afterwards; the unload after them still writes
// the volume (the host destroys the windows first) and releases nothing twice.
TEST(Unload, AddAndRemoveHoldsNothingAndTheVolumeIsStillWritten)
{
  Isolated("add and remove", [] {
    std::string dir = StartAtVolume(0);  // the speaker's fades then take no steps
    World w;
    bitmapCalls() = {};
    for (int i = 0; i < 40; i++) {
      HWND hwnd = w.Create(kColourSetup);
      // The record is found through the window, so it has to be read before the window is
      // destroyed.
      void *pRecord = w.Record(hwnd).pUser;
      PressEverything(w, hwnd);
      WinDestroyWindow(hwnd);
      EXPECT_EQ(bitmapCalls().LiveCount(), 0u) << "round " << i;
      EXPECT_NE(w.ModuleFree(pRecord), 1) << "round " << i;
    }
    // Counted after the last widget has gone, so any delete during the unload would raise it.
    const size_t cDeleted = bitmapCalls().deleted.size();
    w.SetVolume(44);
    w.TakeAudio();
    w.pfnUnInit();
    // The unload still queries with no window left, unlike an unload before the first widget.
    EXPECT_EQ(w.TakeAudio(), (std::vector<std::string>{"query 44"}));
    std::string text;
    ASSERT_TRUE(ReadText(dir + "/mmpm2.ini", &text));
    EXPECT_EQ(text, "[mmpm2]\r\nmastervolume=44\r\n") << "after 40 widgets";
    EXPECT_EQ(bitmapCalls().deleted.size(), cDeleted) << "nothing deleted twice";
    EXPECT_EQ(bitmapCalls().cStrayDeletes, 0);
  });
}

struct KeptCase {
  const char *name;
  bool fFailFromStart;  // even the creation's query fails
  int outside;          // a level set from outside and followed, or -1
  LONG xPress;          // a press on the bar, or 0
  std::string after;    // mmpm2.ini afterwards
};

// When the query at unload fails, the level written is the last one set or queried
// successfully, never what a failed query left in ulReturn; with none known nothing is written.
TEST(Unload, FailedQueryWritesTheLastLevelKnown)
{
  const KeptCase cases[] = {
      {"set 70, then the server went", false, -1, 50, "mastervolume=70\r\n"},
      {"followed 33, then the server went", false, 33, 0, "mastervolume=33\r\n"},
      {"no level ever known", true, -1, 0, "mastervolume=40\r\n"},
  };
  for (const KeptCase &c : cases) {
    Isolated(c.name, [&] {
      std::string dir = MakeTempDir();
      WriteText(dir + "/mmpm2.ini", "mastervolume=40\r\n");
      setenv("MMBASE", dir.c_str(), 1);
      // 55 is none of the levels expected below, so a stale answer written to the file would show
      // at once.
      masterAudioFaults().ulStaleReturn = 55;
      masterAudioFaults().fFailQueries = c.fFailFromStart;
      World w;
      HWND hwnd = w.Create(kColourSetup);
      if (c.outside >= 0) w.SetVolume((ULONG)c.outside);
      // Lets the widget follow the outside level while queries still work; the row with 33 depends
      // on it.
      w.Pump();
      if (c.xPress) w.ClickAt(hwnd, c.xPress, 3);
      masterAudioFaults().fFailQueries = true;
      // In the last row queries have failed since the start, so the unload's one is counted from
      // here.
      const int cFailed = masterAudioFaults().cFailed;
      w.pfnUnInit();
      EXPECT_EQ(masterAudioFaults().cFailed, cFailed + 1) << "the unload's query";
      std::string text;
      ASSERT_TRUE(ReadText(dir + "/mmpm2.ini", &text));
      EXPECT_EQ(text, c.after);
      // An unchanged 40 means that nothing was written, so only the first two rows expect a
      // backup.
      EXPECT_EQ(access((dir + "/mmpm2.bak").c_str(), F_OK) == 0, c.after != "mastervolume=40\r\n")
          << "a backup only with a write";
    });
  }
}

}  // namespace
