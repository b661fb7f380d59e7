// End to end: the real xcenter binary, the real KESTRAM module, the embedded audio backend and
// real files, driven by headless scripts; checked by trace, pictures and files.
#include "child.h"
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace {

using e2e::contains;
using e2e::join;
using e2e::kPlay;
using e2e::Picture;
using e2e::Result;
using e2e::Sandbox;

// The Master Volume widget with the System VIO face: 65 x 20, bar interior x 21..61, rows 2..4.
using mvtest::dragLevel;
using mvtest::kBarLeft;
using mvtest::kBarRight;
// The middle of the bar's three rows, so that a probe or a drag at this height touches neither the
// frame above nor the one below.
constexpr int kBarRow = 3;
constexpr uint32_t kGrey = 0xCCCCCC, kBlack = 0x000000, kGreen = 0x00FF00, kRed = 0xFF0000;

// Where the fill ends when the widget works it out from a level: the first x that is no longer
// filled. The division drops the fraction, so with edges 21 and 62 level 97 gives 21 + 41 * 97 /
// 100 = 21 + 39 = 60, and 100 gives 62, the whole bar.
int barEnd(int volume) { return kBarLeft + (kBarRight - kBarLeft) * volume / 100; }

// The bar's row kBarRow from the left frame to the right frame, as the colour of each pixel.
void expectBarRow(const Picture& p, int filledTo, uint32_t fill, uint32_t rest, const char* what) {
  // Both ends are exclusive: filledTo is the first pixel in the rest colour, so kBarRight means a
  // full bar and kBarLeft an empty one. Every pixel is checked on its own, and a failure names its
  // x.
  for (int x = kBarLeft; x < kBarRight; ++x) {
    uint32_t want = x < filledTo ? fill : rest;
    EXPECT_EQ(p.at(x, kBarRow), want)
        << what << ": bar pixel x " << x << " (filled to " << filledTo << ")";
  }
}

// Loads a picture the run left in the sandbox. A fatal ASSERT cannot be used in a function that
// returns a value, so a picture that does not load marks the test failed and the caller goes on
// with whatever p holds.
Picture picture(const Sandbox& s, const std::string& name) {
  Picture p;
  EXPECT_TRUE(p.load(s.path(name))) << "no picture " << name;
  return p;
}

// Pixels of the number area (x 31..50, rows 8..19).
std::vector<uint32_t> numberArea(const Picture& p) {
  // Row by row, 12 rows of 20 pixels, 240 values. The digits are never read: tests compare two of
  // these vectors to learn whether the same number is shown, or look for a text colour in one.
  std::vector<uint32_t> v;
  for (int y = 8; y < 20; ++y)
    for (int x = 31; x < 51; ++x) v.push_back(p.at(x, y));
  return v;
}

// GoogleTest builds a new fixture object for each test, so every test begins with its own sandbox,
// while the runs within one test share its store, ini and environment. That sharing is what the
// tests of persistence rest on.
class EndToEnd : public ::testing::Test {
 protected:
  Sandbox sb;
};

// The drag's last argument is its number of steps. 41 steps from x 21 to 62 and 20 from 61 to 41
// move one pixel at a time, which is why the expected trace can list a level for every x.
TEST_F(EndToEnd, DragAcrossTheBarSetsLevelsAndClicksAtTheEnd) {
  Result r = sb.run({"--headless"},
                    "drag 21 3 62 3 41\n"
                    "shot full.png\n"
                    "drag 61 3 41 3 20   # back to the middle\n"
                    "shot half.png\n"
                    "quit\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> want = {"query 100"};
  // Both ends count: 42 levels on the way up, then 21 on the way down, with one click sound after
  // each drag and none in between. The expected levels come from dragLevel, the same mapping other
  // tests use, and x 41 gives 48.
  for (int x = 21; x <= 62; ++x) want.push_back("set " + std::to_string(dragLevel(x)));
  want.push_back(kPlay);
  for (int x = 61; x >= 41; --x) want.push_back("set " + std::to_string(dragLevel(x)));
  want.push_back(kPlay);
  want.push_back("query " + std::to_string(dragLevel(41)));  // unload persists the volume
  EXPECT_EQ(join(sb.traceLines()), join(want));

  Picture full = picture(sb, "full.png"), half = picture(sb, "half.png");
  ASSERT_EQ(full.cx, 65);
  ASSERT_EQ(full.cy, 20);
  expectBarRow(full, 62, kGreen, kBlack, "at 100");
  // After a drag the fill ends at the pointer, so pixels 21 to 40 are green here. A widget that
  // starts at level 48 fills one pixel less, as barEnd(48) is 40.
  expectBarRow(half, 41, kGreen, kBlack, "at 48");
  EXPECT_EQ(full.at(20, kBarRow), kBlack) << "left frame";
  EXPECT_EQ(full.at(0, 0), kGrey) << "background";
  EXPECT_NE(numberArea(full), numberArea(half)) << "the number shows the level";
}

// The first run writes the level when the widget is unloaded and keeps the earlier file as the
// .bak; the second run must then start from the written level.
TEST_F(EndToEnd, VolumePersistsInMmpm2IniAcrossRuns) {
  Result r = sb.run({"--headless"}, "drag 61 3 41 3 20\nshot half.png\nquit\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(sb.read(sb.mmbase() + "/mmpm2.ini"), "mastervolume=48\r\n");
  EXPECT_EQ(sb.read(sb.mmbase() + "/mmpm2.bak"), "mastervolume=100\r\n");

  // This script has no quit: reaching its end finishes the run in the same orderly way, with exit
  // code 0.
  r = sb.run({"--headless"}, "shot again.png\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // front() on an empty vector is undefined, so an empty trace has to stop the test here. The
  // first line is this run's own query, which shows that the trace starts afresh with each run.
  ASSERT_FALSE(sb.traceLines().empty());
  EXPECT_EQ(sb.traceLines().front(), "query 48");
  Picture again = picture(sb, "again.png"), half = picture(sb, "half.png");
  // The end is computed from the level, not from a pointer: 21 + 41 * 48 / 100 = 40. That is why
  // this picture is compared with the dragged one by its number area and not by its bar.
  expectBarRow(again, barEnd(48), kGreen, kBlack, "started at 48");
  EXPECT_EQ(numberArea(again), numberArea(half)) << "both show 48";
}

TEST_F(EndToEnd, ArrowClicksStepByThree) {
  // x 25 is on the down arrow and x 56 on the up arrow. Two clicks down and one up give 100, 97,
  // 94, 97, and each click sets its level at once without the click sound that ends a drag.
  Result r = sb.run({"--headless"},
                    "move 25 14\nclick\nclick\n"
                    "move 56 14\nclick\n"
                    "shot arrows.png\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(join(sb.traceLines()), join({"query 100", "set 97", "set 94", "set 97", "query 97"}));
  expectBarRow(picture(sb, "arrows.png"), barEnd(97), kGreen, kBlack, "at 97");
  EXPECT_EQ(sb.read(sb.mmbase() + "/mmpm2.ini"), "mastervolume=97\r\n");
}

// The wheel over the widget steps as the arrows do; it does nothing while muted.
TEST_F(EndToEnd, WheelStepsLikeTheArrows) {
  // Three stages in one run: the wheel alone ends at 97, the up arrow takes that to 100, and a
  // click on the speaker mutes before the last two wheel turns. Those turns must leave no line in
  // the trace.
  Result r = sb.run({"--headless"},
                    "move 40 14\nwheel down\nwheel down\nwheel up\nshot wheel.png\n"
                    "move 56 14\nclick\nshot arrow.png\n"
                    "move 10 10\nclick\nmove 40 14\nwheel up\nwheel down\nquit\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> want = {"query 100", "set 97",  "set 94",
                                   "set 97",    "set 100", "query 100"};
  // The fade goes down by 3 from 100: 97, 94 and so on to 1. The next step would pass zero, so the
  // final 0 is a set of its own, added after the loop.
  for (int v = 97; v > 0; v -= 3) want.push_back("set " + std::to_string(v));
  want.push_back("set 0");
  want.push_back("savesetup MUTEDVOL=100;");  // ended muted: the level to come back to is kept
  want.push_back("query 0");                  // the unload: the muted wheel changed nothing
  EXPECT_EQ(join(sb.traceLines()), join(want));
  expectBarRow(picture(sb, "wheel.png"), barEnd(97), kGreen, kBlack, "at 97");
  expectBarRow(picture(sb, "arrow.png"), barEnd(100), kGreen, kBlack, "at 100");
}

// Each click on the speaker first queries the current level, hence the second "query 100" before
// the fade out and the "query 0" before the fade in. As the run ends unmuted, no savesetup line
// with a muted level is expected, unlike a run that ends muted.
TEST_F(EndToEnd, MuteFadesOutAndUnmuteFadesBackIn) {
  Result r = sb.run({"--headless"},
                    "move 10 10\nclick\nshot muted.png\n"
                    "click\nshot unmuted.png\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> want = {"query 100", "query 100"};
  for (int v = 97; v > 0; v -= 3) want.push_back("set " + std::to_string(v));
  want.push_back("set 0");
  want.push_back("query 0");
  // Upwards the steps are 3, 6 and so on to 99; the last one is cut to the level from before the
  // mute, so 100 follows 99 and not 102.
  for (int v = 3; v < 100; v += 3) want.push_back("set " + std::to_string(v));
  want.push_back("set 100");
  want.push_back("query 100");
  EXPECT_EQ(join(sb.traceLines()), join(want));
  Picture muted = picture(sb, "muted.png"), unmuted = picture(sb, "unmuted.png");
  // Muting changes the fill's colour and not its length: the bar still shows the level to come
  // back to, although the level set by then is 0.
  expectBarRow(muted, 62, kRed, kBlack, "muted");
  expectBarRow(unmuted, 62, kGreen, kBlack, "unmuted");
  // Counts the differing pixels in the 16 by 16 square of the speaker, each comparison adding 0 or
  // 1. One difference is enough; which image is drawn is not checked.
  int speakerDiffers = 0;
  for (int y = 3; y < 19; ++y)
    for (int x = 2; x < 18; ++x) speakerDiffers += muted.at(x, y) != unmuted.at(x, y);
  EXPECT_GT(speakerDiffers, 0) << "the speaker shows the muted image";
}

TEST_F(EndToEnd, ColourDropsRecolourAndAreStoredAndComeBackAfterReload) {
  // The pointer's place decides which colour a drop changes. On the bar (y 3) fg is the fill and
  // bg the bar's background; beside it (y 14) fg is the text and bg the widget's background.
  Result r = sb.run({"--headless"},
                    "move 40 3\ndrop fg 3366FF\ndrop bg 445566\n"
                    "move 40 14\ndrop fg 778899\ndrop bg 112233\n"
                    "shot dropped.png\nreload\nshot reloaded.png\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The part shared by the first two saves. Every drop stores the complete set of colours, not
  // just the changed one, so four drops give four full strings and the order of the keys matters
  // to the comparison.
  const std::string base = "BGNDCOL=CCCCCC;TEXTCOL=000000;VOLMCOL=3366FF;MUTECOL=FF0000;";
  const std::string last =
      "BGNDCOL=112233;TEXTCOL=778899;VOLMCOL=3366FF;MUTECOL=FF0000;VOLBGND=445566;";
  std::vector<std::string> saves;
  for (const std::string& l : sb.traceLines())
    if (l.rfind("savesetup ", 0) == 0) saves.push_back(l);
  EXPECT_EQ(
      join(saves),
      join({"savesetup " + base + "VOLBGND=000000;", "savesetup " + base + "VOLBGND=445566;",
            "savesetup BGNDCOL=CCCCCC;TEXTCOL=778899;VOLMCOL=3366FF;MUTECOL=FF0000;VOLBGND=445566;",
            "savesetup " + last}));
  EXPECT_TRUE(contains(sb.read(sb.store()), "OZM_MASTER_QUENDAR\t" + last + "\n"))
      << sb.read(sb.store());

  Picture dropped = picture(sb, "dropped.png"), reloaded = picture(sb, "reloaded.png");
  EXPECT_EQ(dropped.at(0, 0), 0x112233u) << "background";
  EXPECT_EQ(dropped.at(20, kBarRow), 0x445566u) << "bar frame";
  expectBarRow(dropped, 62, 0x3366FF, 0x445566, "dropped");
  std::vector<uint32_t> number = numberArea(dropped);
  EXPECT_NE(std::find(number.begin(), number.end(), 0x778899u), number.end()) << "text colour";
  // All pixels are compared, so the widget created by the reload has to find every one of the four
  // dropped colours in its stored string.
  EXPECT_EQ(reloaded.px, dropped.px) << "after reload the widget shows the stored colours";
}

TEST_F(EndToEnd, PluginLackingAHostFunctionIsRefusedWithItsText) {
  sb.usePlugins({"badimport"});
  Result r = sb.run({"--headless"}, "shot s.png\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "Import ctrDisplayHelp failed.")) << r.err;
  std::vector<std::string> trace = sb.traceLines();
  EXPECT_NE(std::find(trace.begin(), trace.end(), "initerror Import ctrDisplayHelp failed."),
            trace.end())
      << join(trace);
  EXPECT_EQ(sb.read("events.txt"), "unload\n") << "unloaded without WgtUnInitModule";
  // A module that cannot be initialised is still listed with its entry points, so the list must
  // get these without calling into the module.
  Result list = sb.run({"--list"});
  EXPECT_TRUE(contains(list.out, "XCTEST_BADIMPORT")) << list.out;
  EXPECT_TRUE(contains(list.out, "entry points: WgtInitModule WgtUnInitModule WgtQueryVersion\n"))
      << list.out;
  EXPECT_EQ(sb.read("events.txt"), "unload\n") << "the list ran the module's code";
}

TEST_F(EndToEnd, PluginThatNeedsANewerHostIsSkipped) {
  // The version check comes before initialisation: the events file holds the unload alone, with no
  // line from creating a widget.
  sb.usePlugins({"newer"});
  Result r = sb.run({"--headless"}, "quit\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "needs XCenter 2.0.0, this is XCenter 1.0.0")) << r.err;
  EXPECT_EQ(sb.read("events.txt"), "unload\n") << "never initialised";
  Result list = sb.run({"--list"});
  EXPECT_TRUE(contains(list.out, "XCTEST_NEWER")) << list.out;
  EXPECT_EQ(sb.read("events.txt"), "unload\n") << "the list ran the module's code";
}

TEST_F(EndToEnd, CorruptStoreIsKeptAsideAndDefaultsUsed) {
  const std::string garbage = "widgets? never heard of them\n";
  // The text lacks the "xcenter-widgets 1" line that a readable store begins with. The list runs
  // first because it must leave the store alone; the headless run after it is the one that moves
  // the file away.
  sb.write(sb.store(), garbage);
  EXPECT_EQ(sb.run({"--list"}).exitCode, 0);
  EXPECT_EQ(sb.read(sb.store()), garbage) << "the list touched the store";
  Result r = sb.run({"--headless"}, "shot s.png\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "cannot be read")) << r.err;
  std::vector<std::string> files = sb.files("config/xcenter");
  // The lock file stays in the folder after a run and is not part of the check. What remains must
  // be exactly one file, the renamed store, so no new store was written in its place; the
  // assertion also guards files[0] below.
  std::erase(files, "widgets.lock");
  ASSERT_EQ(files.size(), 1u) << join(files);
  EXPECT_EQ(files[0].rfind("widgets.corrupt-", 0), 0u) << files[0];
  EXPECT_EQ(sb.read("config/xcenter/" + files[0]), garbage);
  Picture s = picture(sb, "s.png");
  EXPECT_EQ(s.cx, 65) << "the default Master Volume widget";
}

// SIGTERM or SIGINT in the middle of a run: widgets destroyed, WgtUnInitModule (the ini is
// written), the module freed, in that order.
TEST_F(EndToEnd, SignalsStillEndInOrder) {
  for (int sig : {SIGTERM, SIGINT}) {
    // A sandbox for each signal, so that the events and the ini of the first round cannot pass for
    // those of the second.
    Sandbox s;
    s.usePlugins({"swatch"});
    // Script coordinates refer to the first widget, so the volume widget has to stand first for
    // the drag to reach it. The single swatch accounts for the one create and one destroy in the
    // events.
    s.write(s.store(), "xcenter-widgets 1\nOZM_MASTER_QUENDAR\t\nXCTEST_SWATCH\tCOLOR=00FFFF;\n");
    // The long wait keeps the bar from reaching the end of its script, so only the signal can end
    // it.
    pid_t pid = s.spawn({"--headless"}, "drag 61 3 41 3 20\nwait 600000\n");
    ASSERT_GT(pid, 0);
    gui::eventually([&] {  // until the drag is done (the click was played)
      const std::vector<std::string> t = s.traceLines();
      return std::find(t.begin(), t.end(), kPlay) != t.end();
    });
    kill(pid, sig);
    Result r = s.wait(pid);
    // The bar catches the signal, shuts down and returns 128 plus its number: 143 for SIGTERM, 130
    // for SIGINT. The ini and the events below can only be right if the whole shutdown ran.
    EXPECT_EQ(r.exitCode, 128 + sig) << "signal " << sig << ": " << r.err;
    EXPECT_EQ(s.read(s.mmbase() + "/mmpm2.ini"), "mastervolume=48\r\n") << "signal " << sig;
    EXPECT_EQ(s.read("events.txt"), "create\ndestroy\nuninit\nunload\n") << "signal " << sig;
  }
}

// Without a script the headless bar runs until it is told to end.
TEST_F(EndToEnd, HeadlessWithoutScriptRunsUntilSigterm) {
  pid_t pid = sb.spawn({"--headless"});
  ASSERT_GT(pid, 0);
  gui::eventually([&] { return !sb.traceLines().empty(); });  // widget created
  // Leaves a bar that wrongly ends after creating its widget the time to do so. With WNOHANG,
  // waitpid then returns 0 for a child still running and its pid for one that has ended.
  usleep(50000);
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "still running";
  kill(pid, SIGTERM);
  Result r = sb.wait(pid);
  EXPECT_EQ(r.exitCode, 128 + SIGTERM) << r.err;
  EXPECT_EQ(join(sb.traceLines()), join({"query 100", "query 100"})) << "created, then unloaded";
}

TEST_F(EndToEnd, BarLaysWidgetsOutSideBySide) {
  sb.usePlugins({"swatch"});
  // Widths of 30, 65 and 30 put the widgets at x 0, 30 and 95 and leave bare bar from 125. The
  // probes below sit on both sides of these borders, in the top and the bottom row.
  sb.write(sb.store(),
           "xcenter-widgets 1\nXCTEST_SWATCH\tCOLOR=FF00FF;\nOZM_MASTER_QUENDAR\t\n"
           "XCTEST_SWATCH\tCOLOR=00FFFF;\n");
  Result r = sb.run({"--headless"}, "shotbar bar.png\nshot first.png\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Picture bar = picture(sb, "bar.png");
  ASSERT_EQ(bar.cx, 1024);
  ASSERT_EQ(bar.cy, 24) << "as high as the tallest widget";
  struct Probe {
    int x;
    uint32_t rgb;
  } probes[] = {{0, 0xFF00FF},   {29, 0xFF00FF}, {30, kGrey},  {95, 0x00FFFF},
                {124, 0x00FFFF}, {125, kGrey},   {1023, kGrey}};
  for (const Probe& p : probes) {
    for (int y : {0, 23}) EXPECT_EQ(bar.at(p.x, y), p.rgb) << "x " << p.x << " y " << y;
  }
  // The volume widget is 20 rows high and so starts 2 rows down in a bar of 24. Its bar moves from
  // rows 2 to 4 to rows 4 to 6, and this probe is in the first of them, 30 columns further right
  // than in the widget's own picture.
  EXPECT_EQ(bar.at(30 + kBarLeft, kBarRow + 1), kGreen) << "the volume bar, centred in 24 rows";
  // A plain shot takes the first widget only, here the swatch, at its own width and the bar's full
  // height.
  Picture first = picture(sb, "first.png");
  EXPECT_EQ(first.cx, 30);
  EXPECT_EQ(first.cy, 24);

  r = sb.run({"--headless", "--height", "30"}, "shotbar bar30.png\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(picture(sb, "bar30.png").cy, 30);
}

TEST_F(EndToEnd, BadScriptLineStopsTheRunNamingIt) {
  Result r = sb.run({"--headless"}, "move 1 2\n# fine\nfly away\nshot never.png\n");
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_TRUE(contains(r.err, "script line 3: unknown command \"fly\"")) << r.err;
  EXPECT_FALSE(sb.exists("never.png"));
  EXPECT_EQ(sb.read(sb.mmbase() + "/mmpm2.ini"), "mastervolume=100\r\n");
}

TEST_F(EndToEnd, ScriptFromStandardInput) {
  sb.write("in.txt", "move 56 14\nclick\nshot s.png");  // the last line without a line end
  sb.setStdin("in.txt");
  Result r = sb.run({"--headless", "--script", "-"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(join(sb.traceLines()), join({"query 100", "query 100"}))
      << "at 100 the up arrow does nothing";
  EXPECT_TRUE(sb.exists("s.png"));
}

TEST_F(EndToEnd, EchoSaysOnStandardOutputWhereTheScriptIs) {
  // Blanks after the text are dropped while those inside it stay, as the second echo shows.
  Result r = sb.run({"--headless"}, "echo started\nmove 56 14\nclick\necho clicked, twice  \n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "started\nclicked, twice\n");
}

TEST_F(EndToEnd, ExplicitMmbaseIsUsedAsItIs) {
  // The line before the volume must survive the rewrite with its CR LF: only the number changes,
  // from 30 to 33 by one click on the up arrow.
  sb.write("mm/mmpm2.ini", "[x]\r\nmastervolume=30\r\n");
  sb.setEnv("MMBASE", sb.path("mm"));
  Result r = sb.run({"--headless"}, "move 56 14\nclick\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(join(sb.traceLines()), join({"query 30", "set 33", "query 33"}));
  EXPECT_EQ(sb.read("mm/mmpm2.ini"), "[x]\r\nmastervolume=33\r\n");
  EXPECT_FALSE(sb.exists(sb.mmbase())) << "the per-user folder is not made";
}

TEST_F(EndToEnd, UserSystemColoursReachAWidgetWithoutStoredColours) {
  sb.setEnv("XCENTER_SYSCOLORS", "DIALOGBACKGROUND=3366FF,WINDOWSTATICTEXT=FFFF00");
  Result r = sb.run({"--headless"}, "shot w.png\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Picture p = picture(sb, "w.png");
  ASSERT_EQ(p.cx, 65);
  EXPECT_EQ(p.at(0, 0), 0x3366FFu) << "the widget's background is the user's dialog background";
  std::vector<uint32_t> number = numberArea(p);
  EXPECT_NE(std::find(number.begin(), number.end(), 0xFFFF00u), number.end())
      << "the number in the user's text colour";

  // One unknown name makes the whole setting an error, even beside a valid one. The bar then ends
  // with 1 and quotes the entry, rather than starting with part of the colours.
  sb.setEnv("XCENTER_SYSCOLORS", "DIALOGBACKGROUND=3366FF,NOSUCHCOLOUR=000000");
  r = sb.run({"--headless"}, "quit\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(contains(r.err, "NOSUCHCOLOUR=000000")) << r.err;
}

// One bar per store: a second one is refused naming the first, one with its own store runs, and
// the lock goes with the first bar even when it is killed.
TEST_F(EndToEnd, SecondBarOnTheSameStoreIsRefusedUntilTheFirstIsGone) {
  pid_t first = sb.spawn({"--headless"}, "wait 600000\n");
  ASSERT_GT(first, 0);
  // A line in the trace means the first bar has created its widget and already holds the lock.
  // Starting the second bar earlier would make it a race which of the two is refused.
  gui::eventually([&] { return !sb.traceLines().empty(); });  // its widget is up
  Sandbox other;
  other.setEnv("XDG_CONFIG_HOME", sb.path("config"));  // the same default store
  // The first two cases reach the same store by the default path and by --store. The last two must
  // succeed while the first bar still runs: a different store has its own lock, and a list does
  // not need one.
  const struct {
    const char* what;
    std::vector<std::string> args;
    int exitCode;
    std::string says;
  } cases[] = {
      {"the same store",
       {"--headless"},
       1,
       "xcenter: already running (pid " + std::to_string(first) + ") on the widget store " +
           sb.path(sb.store())},
      {"the same store named",
       {"--headless", "--store", sb.path(sb.store())},
       1,
       "already running (pid " + std::to_string(first) + ")"},
      {"its own store", {"--headless", "--store", other.path("own")}, 0, ""},
      {"a list only", {"--list"}, 0, ""},
  };
  for (const auto& c : cases) {
    Result r = other.run(c.args, "quit\n");
    EXPECT_EQ(r.exitCode, c.exitCode) << c.what << ": " << r.err;
    EXPECT_TRUE(contains(r.err, c.says)) << c.what << ": expected \"" << c.says << "\" in\n"
                                         << r.err;
  }
  // SIGKILL leaves the bar no chance to clean up, so the lock has to end with the process itself.
  // Waiting for the child first makes sure that it is gone before the next bar tries.
  kill(first, SIGKILL);
  EXPECT_EQ(sb.wait(first).signal, SIGKILL);
  Result after = other.run({"--headless"}, "quit\n");
  EXPECT_EQ(after.exitCode, 0) << "the lock outlived its killed bar: " << after.err;
}

// The build tree's plug-in folder is searched by the build tree's own program only: a copy of
// it elsewhere (as an installed one is) does not trust a folder whose path it merely remembers.
TEST_F(EndToEnd, BuildTreePluginsOnlyForTheBuildTreesOwnProgram) {
  namespace fs = std::filesystem;
  // copy_file does not create folders, so the target folder has to be there first.
  fs::create_directories(sb.path("elsewhere/bin"));
  fs::copy_file(XCENTER_BIN, sb.path("elsewhere/bin/xcenter"));
  fs::create_symlink(XCENTER_BIN, sb.path("link"));
  const struct {
    const char* what;
    std::string program;
    bool searched;
  } cases[] = {
      {"the build tree's program", XCENTER_BIN, true},
      {"a link to it", sb.path("link"), true},
      {"a copy of it elsewhere", sb.path("elsewhere/bin/xcenter"), false},
  };
  for (const auto& c : cases) {
    sb.setProgram(c.program);
    Result r = sb.run({"--list"});
    EXPECT_EQ(r.exitCode, 0) << c.what << ": " << r.err;
    // Compares two truth values, so the same line demands the folder for the program and its link
    // and forbids it for the copy. The link counts as the program itself because it leads to the
    // same file.
    EXPECT_EQ(contains(r.out, "  " MV_PLUGIN_DIR "\n"), c.searched)
        << c.what << ": expected the build tree's folder " << (c.searched ? "" : "not ")
        << "searched:\n"
        << r.out;
    EXPECT_EQ(contains(r.out, "KESTRAM"), c.searched) << c.what << "\n" << r.out;
  }
}

TEST_F(EndToEnd, HelpVersionAndList) {
  Result help = sb.run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(contains(help.out, sb.path(sb.mmbase()))) << help.out;
  EXPECT_TRUE(contains(help.out, "--script FILE")) << help.out;
  EXPECT_EQ(sb.run({"--version"}).out, "xcenter 1.0.0\n");
  Result list = sb.run({"--list"});
  EXPECT_EQ(list.exitCode, 0) << list.err;
  // The literals and the folder macro join into one string, so the three lines must follow each
  // other directly. The swatch's entry below lacks WgtQueryVersion: the list names the entry
  // points a module really has.
  EXPECT_TRUE(contains(list.out,
                       "KESTRAM  " MV_PLUGIN_DIR "/kestram.so\n"
                       "    description: Master Quendar\n"
                       "    entry points: WgtInitModule WgtUnInitModule WgtQueryVersion\n"))
      << list.out;
  EXPECT_TRUE(contains(list.out, "Audio backend: embedded")) << list.out;
  sb.usePlugins({"swatch"});
  list = sb.run({"--list"});
  EXPECT_TRUE(contains(list.out, "XCTEST_SWATCH  " XCTEST_PLUGIN_ROOT "/swatch/xctest_swatch.so\n"
                                 "    description: Host test swatch\n"
                                 "    entry points: WgtInitModule WgtUnInitModule\n"))
      << list.out;
  EXPECT_FALSE(sb.exists("events.txt")) << "the list ran a module's code";
  // Exit code 2 stands for a mistake in what the user gave, be it an unknown option, a bad value
  // or a bad script line; a bar refused because its store is in use ends with 1.
  EXPECT_EQ(sb.run({"--bogus"}).exitCode, 2);
  Result audio = sb.run({"--headless", "--audio", "nosuchbackend"}, "quit\n");
  EXPECT_EQ(audio.exitCode, 2) << "an option's bad value";
  EXPECT_TRUE(contains(audio.err, "\"nosuchbackend\" is not an audio backend of this build ("))
      << audio.err;
}

}  // namespace
