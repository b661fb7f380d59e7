// The real bar on a real PulseAudio server: xcenter --headless with KESTRAM and the pulse backend,
// one private server with a null sink a test. Checked against pactl, the sink's monitor and the
// run's trace. Scripts are written to the bar while it runs, so that a test can act on the server
// between two steps and look at it after each.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "e2e_support.h"
#include "live_run.h"
#include "pulse_server.h"

namespace {

using e2e::contains;
using e2e::join;
using e2e::kPlay;
using e2e::LiveRun;
using e2e::Result;
using e2e::Sandbox;
using mdmtest::eventually;

const std::vector<std::string> kPulse = {"--audio", "pulse"};

// The levels of the "set V" lines, in order.
std::vector<int> setsIn(const std::vector<std::string>& trace) {
  std::vector<int> v;
  for (const std::string& l : trace)
    if (l.rfind("set ", 0) == 0) v.push_back(std::stoi(l.substr(4)));
  return v;
}
int lastSet(const std::vector<std::string>& trace) {
  std::vector<int> v = setsIn(trace);
  return v.empty() ? -1 : v.back();
}
long playsIn(const std::vector<std::string>& trace) {
  return std::count(trace.begin(), trace.end(), kPlay);
}
std::vector<int> both(int level) { return std::vector<int>(2, level); }

class BarOnPulse : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!server_.start(&why)) GTEST_SKIP() << why;
    sb_.setEnv("PULSE_SERVER", server_.server());
  }
  void TearDown() override {
    server_.resume();
    server_.stop();
  }
  std::vector<int> percents() const { return server_.sinkPercents(); }

  mdmtest::PulseServer server_;
  Sandbox sb_;
};

// After every step the server holds the level the trace says was set last on its louder channel,
// the other kept at half of it, as the user's balance was (through silence too).
TEST_F(BarOnPulse, EveryStepReachesTheServer) {
  server_.pactl("set-sink-volume @DEFAULT_SINK@ 20% 40%");
  const struct {
    const char* lines;
    int level;
  } steps[] = {
      {"drag 61 3 41 3 20", 48},
      {"move 25 14\nclick", 45},         // the down arrow
      {"move 56 14\nclick\nclick", 51},  // the up arrow, twice
      {"move 10 10\nclick", 0},          // the speaker: fades out
      {"click", 51},                     // and back in
      {"drag 21 3 62 3 41", 100},
  };
  LiveRun run(sb_, kPulse);
  ASSERT_TRUE(run.started());
  for (const auto& s : steps) {
    ASSERT_TRUE(run.step(s.lines)) << s.lines << "\n" << sb_.read("stderr.txt");
    EXPECT_EQ(lastSet(sb_.traceLines()), s.level) << s.lines;
    std::vector<int> pct = percents();
    ASSERT_EQ(pct.size(), 2u) << s.lines;
    EXPECT_EQ(pct[1], s.level) << s.lines;
    EXPECT_LE(std::abs(2 * pct[0] - s.level), 2) << s.lines << ": " << pct[0] << " / " << pct[1];
  }
  Result r = run.finish();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> trace = sb_.traceLines();
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace.front(), "query 40")
      << "the widget starts from the server's level, its loudest channel";
  EXPECT_EQ(trace.back(), "query 100") << "and reads it back at the end";

  // The same script on the embedded backend, started at the same level, sets the same levels.
  Sandbox embedded;
  embedded.write(embedded.mmbase() + "/mmpm2.ini", "mastervolume=40\r\n");
  ASSERT_EQ(embedded.run({"--headless"}, run.script()).exitCode, 0);
  EXPECT_EQ(join(trace), join(embedded.traceLines()));
}

// ---- the click ------------------------------------------------------------------------------

// The click resource's 16-bit samples (the data chunk of its WAVE file).
std::vector<int16_t> clickSamples() {
  std::ifstream in(KESTRAM_CLICK_WAV, std::ios::binary);
  std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t at = 12;
  while (at + 8 <= file.size()) {
    uint32_t size = 0;
    std::memcpy(&size, file.data() + at + 4, 4);
    if (file.compare(at, 4, "data") == 0) {
      std::vector<int16_t> s(std::min<size_t>(size, file.size() - at - 8) / 2);
      std::memcpy(s.data(), file.data() + at + 8, s.size() * 2);
      return s;
    }
    at += 8 + size + (size & 1);
  }
  return {};
}

double energyOf(const std::vector<int16_t>& samples) {
  double e = 0;
  for (int16_t s : samples) e += double(s) * double(s);
  return e;
}

// The monitor records at 44100 Hz, the resource is at 22050 Hz: each of its samples is heard
// twice over, at the same loudness.
constexpr double kRateRatio = 44100.0 / 22050.0;

TEST_F(BarOnPulse, ClickReachesTheSinkOnceWhenTheDragEnds) {
  const double click = energyOf(clickSamples()) * kRateRatio;
  ASSERT_GT(click, 0.0) << "no samples in " << KESTRAM_CLICK_WAV;
  mdmtest::Recorder rec(server_.server(), server_.sink() + ".monitor", sb_.path("monitor.raw"));
  ASSERT_TRUE(eventually([&] { return rec.bytes() > 0; })) << "parec records nothing";

  LiveRun run(sb_, kPulse);
  ASSERT_TRUE(run.step("move 25 14\nclick"));  // an arrow sets a level and makes no sound
  ASSERT_TRUE(run.step("drag 21 3 62 3 41"));  // ends at 100 with the click
  std::vector<std::string> trace = sb_.traceLines();
  ASSERT_EQ(playsIn(trace), 1) << join(trace);
  EXPECT_EQ(percents(), both(100));
  EXPECT_TRUE(eventually([&] { return rec.energy() >= 0.9 * click; }))
      << "recorded " << rec.energy() / click << " of the click's energy";
  EXPECT_EQ(run.finish().exitCode, 0);
  rec.stop();
  EXPECT_LE(rec.energy(), 1.1 * click) << "one click and nothing else: " << rec.energy() / click;
}

// ---- a server that goes away or stops -------------------------------------------------------

const std::string kDragDown = "drag 61 3 30 3 10";  // ends at 21
const std::string kDownArrow = "move 25 14\nclick";

// A server that goes away and comes back: while it is away every call fails (at once, or once the
// bounded wait is over), the bar goes on, and the levels set later reach the server.
struct Outage {
  const char* name;
  void (*cut)(mdmtest::PulseServer&);
  void (*heal)(mdmtest::PulseServer&);
};

class BarThroughAnOutage : public BarOnPulse, public ::testing::WithParamInterface<Outage> {};

TEST_P(BarThroughAnOutage, LaterLevelsReachTheServer) {
  LiveRun run(sb_, kPulse);
  ASSERT_TRUE(run.step("drag 61 3 41 3 20"));
  EXPECT_EQ(percents(), both(48));

  GetParam().cut(server_);
  std::vector<std::string> before = sb_.traceLines();
  ASSERT_TRUE(run.step(kDownArrow + "\ndrag 21 3 62 3 41\n" + kDownArrow)) << "the bar goes on";
  std::vector<std::string> during = sb_.traceLines();
  EXPECT_EQ(setsIn(during), setsIn(before)) << "nothing is set meanwhile";
  EXPECT_EQ(playsIn(during), playsIn(before)) << "nor a click played";

  GetParam().heal(server_);
  EXPECT_TRUE(
      eventually([&] { return run.step(kDragDown) && lastSet(sb_.traceLines()) == 21; }, 30))
      << "the backend is back by itself\n"
      << join(sb_.traceLines());
  EXPECT_EQ(percents(), both(21));
  ASSERT_TRUE(run.step(kDownArrow));

  Result r = run.finish();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> trace = sb_.traceLines();
  EXPECT_EQ(lastSet(trace), 18) << join(trace);
  EXPECT_EQ(percents(), both(18)) << "the server has the last level set";
}

void restart(mdmtest::PulseServer& s) {
  std::string why;
  ASSERT_TRUE(s.restart(&why)) << why;
  ASSERT_EQ(s.sinkPercents(), both(100)) << "a new server, at full volume";
}

INSTANTIATE_TEST_SUITE_P(
    Server, BarThroughAnOutage,
    ::testing::Values(Outage{"KilledAndRestarted", [](mdmtest::PulseServer& s) { s.kill(); },
                             restart},
                      Outage{"Stopped", [](mdmtest::PulseServer& s) { s.pause(); },
                             [](mdmtest::PulseServer& s) { s.resume(); }}),
    [](const ::testing::TestParamInfo<Outage>& i) { return std::string(i.param.name); });

TEST_F(BarOnPulse, StoppedServerDoesNotHoldTheBarAtItsEnd) {
  LiveRun run(sb_, kPulse);
  ASSERT_TRUE(run.step("drag 61 3 41 3 20"));
  server_.pause();
  Result r = run.finish();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(lastSet(sb_.traceLines()), 48);
  std::string ini = sb_.read(sb_.mmbase() + "/mmpm2.ini");
  EXPECT_TRUE(ini == "mastervolume=100\r\n" || ini == "mastervolume=48\r\n")
      << "the level kept is the one before the run or the last one set, nothing else: " << ini;
  server_.resume();
  EXPECT_EQ(percents(), both(48));
}

// A drag on a stopped server: its sets time out and are given up. Once the server runs again,
// the sink is back at the level the bar last had in effect, and that is what the ini gets.
TEST_F(BarOnPulse, SetsGivenUpOnAStoppedServerNeverLand) {
  LiveRun run(sb_, kPulse);
  ASSERT_TRUE(run.step("drag 61 3 41 3 20"));
  ASSERT_EQ(percents(), both(48));
  server_.pause();
  ASSERT_TRUE(run.step("drag 30 3 25 3 4")) << "the bar goes on";
  server_.resume();
  EXPECT_TRUE(eventually([&] { return percents() == both(48); }, 10))
      << "the level in effect is put back";
  ASSERT_TRUE(run.step("wait 500"));
  Result r = run.finish();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(sb_.read(sb_.mmbase() + "/mmpm2.ini"), "mastervolume=48\r\n");
  EXPECT_EQ(percents(), both(48)) << "the sink at the level the ini has";
  EXPECT_TRUE(contains(r.err, "audio: the PulseAudio server does not answer")) << r.err;
}

// ---- choosing the backend -------------------------------------------------------------------

TEST_F(BarOnPulse, DefaultIsPulseWhenItsServerAnswers) {
  sb_.unsetEnv("MMPM_AUDIO");
  Result list = sb_.run({"--list"});
  EXPECT_TRUE(contains(list.out, "Audio backend: pulse\n")) << list.out << list.err;
  Result r = sb_.run({"--headless"}, kDownArrow + "\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(join(sb_.traceLines()), join({"query 100", "set 97", "query 97"}));
  EXPECT_EQ(percents(), both(97));
}

// A server that is not there, or does not answer, is named with the reason and the next backend
// in the list is used.
TEST_F(BarOnPulse, UnansweredPulseFallsBackNamingWhy) {
  const std::string refused =
      "mdm: backend pulse not started: cannot connect to the PulseAudio server: ";
  const struct {
    const char* what;
    std::vector<std::string> args;
    int exitCode;
    std::string out, err;
  } cases[] = {
      {"no server, listed",
       {"--list", "--audio", "pulse,embedded"},
       0,
       "Audio backend: embedded\n",
       refused + "Connection refused"},
      {"no server, the default order",
       {"--list"},
       0,
       "Audio backend: ",
       refused + "Connection refused"},
      {"no server, pulse alone",
       {"--headless", "--audio", "pulse"},
       1,
       "",
       "xcenter: no audio backend could start: pulse: cannot connect to the PulseAudio server: "},
      {"a stopped server",
       {"--list", "--audio", "pulse,embedded"},
       0,
       "Audio backend: embedded\n",
       refused + "no answer from the server within 1 s"},
  };
  sb_.setEnv("OS2_TRACE", "mdm");
  sb_.unsetEnv("MMPM_AUDIO");
  for (const auto& c : cases) {
    bool stopped = contains(c.what, "stopped");
    sb_.setEnv("PULSE_SERVER", stopped ? server_.server() : "unix:" + sb_.path("no-server/native"));
    if (stopped) server_.pause();
    Result r = sb_.run(c.args, c.args[0] == "--headless" ? "quit\n" : "");
    if (stopped) server_.resume();
    EXPECT_EQ(r.exitCode, c.exitCode) << c.what << "\n" << r.err;
    EXPECT_TRUE(contains(r.out, c.out)) << c.what << "\n" << r.out;
    EXPECT_FALSE(contains(r.out, "Audio backend: pulse")) << c.what << "\n" << r.out;
    EXPECT_TRUE(contains(r.err, c.err)) << c.what << "\n" << r.err;
  }
}

TEST_F(BarOnPulse, FallbackBackendRunsTheWidget) {
  sb_.setEnv("PULSE_SERVER", "unix:" + sb_.path("no-server/native"));
  Result r = sb_.run({"--headless", "--audio", "pulse,embedded"}, kDownArrow + "\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(join(sb_.traceLines()), join({"query 100", "set 97", "query 97"}));
  EXPECT_EQ(percents(), both(100)) << "the running server was not the one named";
}

}  // namespace
