// The real bar follows the master volume: xcenter --headless with KESTRAM on a real PulseAudio
// server (and ALSA through its PulseAudio plug-in, and the embedded backend), changed from
// outside while it runs. What the bar shows is checked against the pixels of a fresh start at
// the level in effect; what it then sets, against the server.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "live_run.h"
#include "pulse_server.h"

namespace {

using e2e::contains;
using e2e::LiveRun;
using e2e::Picture;
using e2e::Result;
using e2e::Sandbox;
using mdmtest::eventually;

const std::string kUpArrow = "move 56 14\nclick";
const std::string kSpeaker = "move 10 10\nclick";
const std::string kTwoWidgets = "xcenter-widgets 1\nOZM_MASTER_QUENDAR\t\nOZM_MASTER_QUENDAR\t\n";

std::vector<int> both(int level) { return std::vector<int>(2, level); }

// What a bar started now shows, with `cmd` ("shot" or "shotbar").
Picture freshShot(const std::vector<std::string>& args, const std::string& server,
                  const std::string& cmd = "shot", const std::string& store = "",
                  const std::string& ini = "") {
  Sandbox sb;
  if (!server.empty()) sb.setEnv("PULSE_SERVER", server);
  if (!store.empty()) sb.write(sb.store(), store);
  if (!ini.empty()) sb.write(sb.mmbase() + "/mmpm2.ini", ini);
  std::vector<std::string> all = {"--headless"};
  all.insert(all.end(), args.begin(), args.end());
  Picture p;
  Result r = sb.run(all, cmd + " fresh.png\n");
  if (r.exitCode == 0) p.load(sb.path("fresh.png"));
  return p;
}

constexpr int kWidgetWidth = 65;  // the System VIO face: the second widget starts here

// The same pixels from column x0 on.
bool sameFrom(const Picture& a, const Picture& b, int x0) {
  if (a.cx != b.cx || a.cy != b.cy || a.px.empty()) return false;
  for (int y = 0; y < a.cy; ++y)
    for (int x = x0; x < a.cx; ++x)
      if (a.at(x, y) != b.at(x, y)) return false;
  return true;
}

// Lets the running bar take in what happened until it shows `want` (from column x0 on; a notice
// arrives on the server's time); false when it never does.
bool showsLike(LiveRun& run, Sandbox& sb, const Picture& want, const std::string& cmd = "shot",
               int x0 = 0) {
  for (int i = 0; i < 60; ++i) {
    std::string name = "look" + std::to_string(i) + ".png";
    if (!run.step("wait 50\n" + cmd + " " + name)) return false;
    Picture now;
    if (now.load(sb.path(name)) && sameFrom(now, want, x0)) return true;
  }
  return false;
}

std::string moduleIdOf(const mdmtest::PulseServer& s, const std::string& sinkName) {
  std::istringstream in(s.pactl("list short modules"));
  std::string line;
  while (std::getline(in, line))
    if (contains(line, "sink_name=" + sinkName)) return line.substr(0, line.find('\t'));
  return "";
}

// The look without a working output: the usual one at the same level, but the number and the
// bar's filled part in the disabled-text colour.
constexpr uint32_t kDisabledText = 0x808080;
bool disabledLike(const Picture& got, const Picture& usual, int x0) {
  if (got.cx != usual.cx || got.cy != usual.cy || got.px.empty()) return false;
  int grey = 0;
  for (int y = 0; y < got.cy; ++y)
    for (int x = x0; x < got.cx; ++x) {
      if (got.at(x, y) == usual.at(x, y)) continue;
      if (got.at(x, y) != kDisabledText) return false;
      ++grey;
    }
  return grey > 20;
}

class BarFollows : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!server_.start(&why)) GTEST_SKIP() << why;
    sb_.setEnv("PULSE_SERVER", server_.server());
    server_.pactl("set-sink-volume @DEFAULT_SINK@ 46%");
  }
  void TearDown() override {
    server_.resume();
    server_.stop();
  }
  Picture fresh(const std::vector<std::string>& args = {"--audio", "pulse"},
                const std::string& cmd = "shot", const std::string& store = "") {
    return freshShot(args, server_.server(), cmd, store);
  }
  mdmtest::PulseServer server_;
  Sandbox sb_;
};

// Each outside change shows as a fresh start at the level then in effect would; the next step
// of the widget goes from there.
TEST_F(BarFollows, OutsideChangesShowAndTheNextStepStartsThere) {
  const struct {
    const char* what;
    std::vector<std::string> pactl;
    std::string widget;      // lines the widget is given afterwards, "" = none
    std::vector<int> after;  // the server's default sink after them
  } cases[] = {
      {"volume set outside", {"set-sink-volume @DEFAULT_SINK@ 20%"}, kUpArrow, both(23)},
      {"a louder channel outside", {"set-sink-volume @DEFAULT_SINK@ 20% 40%"}, kUpArrow, {21, 43}},
      {"default sink changed",
       {"load-module module-null-sink sink_name=second", "set-sink-volume second 35%",
        "set-default-sink second"},
       kUpArrow,
       both(38)},
      {"default sink removed", {"unload-module SECOND"}, kUpArrow, {23, 46}},
  };
  LiveRun run(sb_, {"--audio", "pulse"});
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.step("wait 10"));
  for (const auto& c : cases) {
    for (std::string cmd : c.pactl) {
      if (cmd == "unload-module SECOND") cmd = "unload-module " + moduleIdOf(server_, "second");
      server_.pactl(cmd);
    }
    Picture want = fresh();
    ASSERT_FALSE(want.px.empty()) << c.what;
    EXPECT_TRUE(showsLike(run, sb_, want)) << c.what << ": the bar does not show the new level";
    ASSERT_TRUE(run.step(c.widget)) << c.what;
    EXPECT_EQ(server_.sinkPercents(), c.after) << c.what;
  }
  EXPECT_EQ(run.finish().exitCode, 0);
}

// The sink muted outside: the widget's muted look, the level kept; a speaker click clears the
// flag and the sound is there again at the shown level.
TEST_F(BarFollows, OutsideMuteShownAndUndoneFromTheWidget) {
  LiveRun run(sb_, {"--audio", "pulse"});
  ASSERT_TRUE(run.step("wait 10"));
  Picture before = fresh();
  server_.pactl("set-sink-mute @DEFAULT_SINK@ 1");
  bool changed = false;
  for (int i = 0; i < 60 && !changed; ++i) {
    ASSERT_TRUE(run.step("wait 50"));
    Picture now;
    changed = now.load(sb_.path(run.lastShot())) && now.px != before.px;
  }
  EXPECT_TRUE(changed) << "the muted flag does not show";
  EXPECT_EQ(server_.sinkPercents(), both(46)) << "the level is kept";
  ASSERT_TRUE(run.step(kSpeaker));
  EXPECT_TRUE(eventually([&] {
    return contains(server_.pactl("get-sink-mute @DEFAULT_SINK@"), "no");
  })) << "the speaker click clears the flag";
  EXPECT_EQ(server_.sinkPercents(), both(46));
  EXPECT_TRUE(showsLike(run, sb_, before)) << "unmuted, the bar looks as before";
  EXPECT_EQ(run.finish().exitCode, 0);
}

// Two widgets of one bar: a change from outside shows in both; a drag on the first shows in the
// second as a fresh start would (the first keeps its bar end at the pointer, as a drag leaves it).
TEST_F(BarFollows, TwoWidgetsInStep) {
  sb_.write(sb_.store(), kTwoWidgets);
  LiveRun run(sb_, {"--audio", "pulse"});
  ASSERT_TRUE(run.step("wait 10"));
  server_.pactl("set-sink-volume @DEFAULT_SINK@ 30%");
  EXPECT_TRUE(showsLike(run, sb_, fresh({"--audio", "pulse"}, "shotbar", kTwoWidgets), "shotbar"))
      << "an outside change";
  ASSERT_TRUE(run.step("drag 21 3 41 3 10"));
  std::vector<int> pct = server_.sinkPercents();
  ASSERT_EQ(pct.size(), 2u);
  EXPECT_NE(pct[0], 30) << "the drag set a level";
  EXPECT_TRUE(showsLike(run, sb_, fresh({"--audio", "pulse"}, "shotbar", kTwoWidgets), "shotbar",
                        kWidgetWidth))
      << "a drag on the first widget shows in the second";
  EXPECT_EQ(run.finish().exitCode, 0);
}

// The automatic choice found no server; one that starts later is taken up, said on standard
// error, and shown; the widget then sets on it.
TEST_F(BarFollows, ServerStartedAfterTheBar) {
  server_.kill();
  sb_.unsetEnv("MMPM_AUDIO");
  LiveRun run(sb_, {});
  ASSERT_TRUE(run.step("wait 10"));
  std::string why;
  ASSERT_TRUE(server_.restart(&why)) << why;
  server_.pactl("set-sink-volume @DEFAULT_SINK@ 25%");
  EXPECT_TRUE(showsLike(run, sb_, fresh())) << "the late server's level does not show";
  ASSERT_TRUE(run.step(kUpArrow));
  EXPECT_EQ(server_.sinkPercents(), both(28));
  Result r = run.finish();
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(contains(r.err, "xcenter: audio: a PulseAudio server started; using it instead of "))
      << r.err;
}

// Where no server or card answers, the automatic choice runs on the embedded mixer: the bar shows
// that no output works and says once that nothing real is controlled. The embedded mixer named
// (--audio, MMPM_AUDIO) is what the user asked for: the usual look, nothing said.
TEST_F(BarFollows, NothingRealIsShownAndSaidUnlessTheEmbeddedMixerIsNamed) {
  if (std::system("test -e /dev/snd/controlC0") == 0)
    GTEST_SKIP() << "this machine has a sound card, which ALSA would take";
  server_.kill();
  const std::string said =
      "xcenter: audio: no sound server or card answers, so the volume shown "
      "controls nothing real";
  Picture usual = freshShot({"--audio", "embedded"}, server_.server(), "shotbar", kTwoWidgets);
  ASSERT_FALSE(usual.px.empty());
  const struct {
    const char* what;
    std::vector<std::string> args;
    bool envNames;  // MMPM_AUDIO=embedded
    bool nothingReal;
  } cases[] = {
      {"automatic", {}, false, true},
      {"--audio embedded", {"--audio", "embedded"}, false, false},
      {"MMPM_AUDIO=embedded", {}, true, false},
  };
  for (const auto& c : cases) {
    Sandbox sb;
    sb.setEnv("PULSE_SERVER", server_.server());
    sb.write(sb.store(), kTwoWidgets);
    if (!c.envNames) sb.unsetEnv("MMPM_AUDIO");
    std::vector<std::string> args = {"--headless"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Result r = sb.run(args, "shotbar look.png\nmove 56 14\nclick\n");
    ASSERT_EQ(r.exitCode, 0) << c.what << "\n" << r.err;
    Picture look;
    ASSERT_TRUE(look.load(sb.path("look.png"))) << c.what;
    if (c.nothingReal)
      EXPECT_TRUE(disabledLike(look, usual, 0)) << c.what << ": drawn as if it had an output";
    else
      EXPECT_EQ(look.px, usual.px) << c.what << ": not the usual look";
    const size_t at = r.err.find(said);
    EXPECT_EQ(at != std::string::npos, c.nothingReal) << c.what << "\n" << r.err;
    EXPECT_EQ(at, r.err.rfind(said)) << c.what << ": said once\n" << r.err;
  }
}

// A named server killed and started again: said once each way, and the new server's level
// shows.
TEST_F(BarFollows, ServerRestart) {
  LiveRun run(sb_, {"--audio", "pulse"});
  ASSERT_TRUE(run.step("wait 10"));
  server_.kill();
  ASSERT_TRUE(run.step("wait 600"));  // several reconnection tries
  std::string why;
  ASSERT_TRUE(server_.restart(&why)) << why;
  server_.pactl("set-sink-volume @DEFAULT_SINK@ 55%");
  EXPECT_TRUE(showsLike(run, sb_, fresh())) << "the restarted server's level does not show";
  Result r = run.finish();
  EXPECT_EQ(r.exitCode, 0);
  const std::string gone = "xcenter: audio: the PulseAudio server is gone";
  const std::string back = "xcenter: audio: the PulseAudio server is back";
  EXPECT_TRUE(contains(r.err, gone) && contains(r.err, back)) << r.err;
  EXPECT_EQ(r.err.find(gone), r.err.rfind(gone)) << "said once: " << r.err;
  EXPECT_EQ(r.err.find(back), r.err.rfind(back)) << "said once: " << r.err;
}

// The server gone, or stopped and found so by a step that timed out: every widget draws its
// number and bar disabled (the one that stepped shows its own level), and steps set nothing.
// Back: the output's level, as usual.
TEST_F(BarFollows, NoOutputIsShownUntilTheServerIsBack) {
  const struct {
    const char* what;
    void (*cut)(mdmtest::PulseServer&, LiveRun&);
    void (*heal)(mdmtest::PulseServer&);
    int x0;  // the widgets compared with the usual look: all, or the second
  } cases[] = {
      {"killed", [](mdmtest::PulseServer& s, LiveRun&) { s.kill(); },
       [](mdmtest::PulseServer& s) {
         std::string why;
         ASSERT_TRUE(s.restart(&why)) << why;
       },
       0},
      {"stopped",
       [](mdmtest::PulseServer& s, LiveRun& run) {
         s.pause();
         ASSERT_TRUE(run.step(kUpArrow));  // times out: the server does not answer
       },
       [](mdmtest::PulseServer& s) { s.resume(); }, kWidgetWidth},
  };
  for (const auto& c : cases) {
    Sandbox sb;  // a run of its own: its step pictures start afresh
    sb.setEnv("PULSE_SERVER", server_.server());
    sb.write(sb.store(), kTwoWidgets);
    server_.pactl("set-sink-volume @DEFAULT_SINK@ 46%");
    Picture usual = fresh({"--audio", "pulse"}, "shotbar", kTwoWidgets);
    ASSERT_FALSE(usual.px.empty());
    LiveRun run(sb, {"--audio", "pulse"});
    ASSERT_TRUE(run.step("wait 10")) << c.what;
    c.cut(server_, run);
    bool disabled = false;
    for (int i = 0; i < 60 && !disabled; ++i) {
      ASSERT_TRUE(run.step("wait 50\nshotbar off" + std::to_string(i) + ".png")) << c.what;
      Picture now;
      disabled =
          now.load(sb.path("off" + std::to_string(i) + ".png")) && disabledLike(now, usual, c.x0);
    }
    EXPECT_TRUE(disabled) << c.what << ": the bar does not show that no output works";
    size_t sets = sb.traceLines().size();
    ASSERT_TRUE(run.step(kUpArrow)) << c.what;
    std::vector<std::string> trace = sb.traceLines();
    EXPECT_TRUE(std::none_of(trace.begin() + long(sets), trace.end(),
                             [](const std::string& l) { return l.rfind("set ", 0) == 0; }))
        << c.what << ": a step set something";
    c.heal(server_);
    server_.pactl("set-sink-volume @DEFAULT_SINK@ 35%");
    EXPECT_TRUE(showsLike(run, sb, fresh({"--audio", "pulse"}, "shotbar", kTwoWidgets), "shotbar"))
        << c.what << ": back, the output's level in the usual look";
    EXPECT_EQ(run.finish().exitCode, 0) << c.what;
  }
}

// Set 70, the server killed, quit: the ini keeps 70, the level that was in effect.
TEST_F(BarFollows, LevelInEffectKeptWhenTheServerDies) {
  server_.pactl("set-sink-volume @DEFAULT_SINK@ 67%");
  LiveRun run(sb_, {"--audio", "pulse"});
  ASSERT_TRUE(run.step(kUpArrow));
  ASSERT_EQ(server_.sinkPercents(), both(70));
  server_.kill();
  Result r = run.finish();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(sb_.read(sb_.mmbase() + "/mmpm2.ini"), "mastervolume=70\r\n");
}

// ALSA's mixer through the PulseAudio plug-in: a change made by another client shows.
TEST_F(BarFollows, AlsaThroughThePulsePlugin) {
  Sandbox probe;
  probe.setEnv("PULSE_SERVER", server_.server());
  if (probe.run({"--list", "--audio", "alsa"}).exitCode != 0)
    GTEST_SKIP() << "no ALSA card and no PulseAudio plug-in for ALSA";
  LiveRun run(sb_, {"--audio", "alsa"});
  ASSERT_TRUE(run.step("wait 10"));
  server_.pactl("set-sink-volume @DEFAULT_SINK@ 30%");
  EXPECT_TRUE(showsLike(run, sb_, fresh({"--audio", "alsa"})));
  ASSERT_TRUE(run.step(kUpArrow));
  EXPECT_EQ(server_.sinkPercents(), both(33));
  EXPECT_EQ(run.finish().exitCode, 0);
}

// The embedded backend: a drag on the first of two widgets shows in the second, and an arrow
// step in both, as a fresh start at that level shows them.
TEST(BarFollowsEmbedded, TwoWidgetsInStep) {
  Sandbox sb;
  sb.write(sb.store(), kTwoWidgets);
  sb.setEnv("MMPM_AUDIO", "embedded");
  Result r = sb.run({"--headless"},
                    "drag 21 3 41 3 10\nshotbar after.png\n" + kUpArrow + "\nshotbar step.png\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> trace = sb.traceLines();
  std::vector<int> sets;
  for (const std::string& l : trace)
    if (l.rfind("set ", 0) == 0) sets.push_back(std::stoi(l.substr(4)));
  ASSERT_GE(sets.size(), 2u);
  const struct {
    const char* shot;
    int level;
    int x0;
  } looks[] = {{"after.png", sets[sets.size() - 2], kWidgetWidth}, {"step.png", sets.back(), 0}};
  for (const auto& l : looks) {
    Picture got, want = freshShot({}, "", "shotbar", kTwoWidgets,
                                  "mastervolume=" + std::to_string(l.level) + "\r\n");
    ASSERT_TRUE(got.load(sb.path(l.shot)));
    EXPECT_TRUE(sameFrom(got, want, l.x0)) << l.shot << ": not as a fresh start at " << l.level;
  }
}

}  // namespace
