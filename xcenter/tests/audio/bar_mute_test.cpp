// The mute of the real bar on a real PulseAudio server: kept across a quit and a new start, and
// given by the middle button as by the speaker. Checked against pactl, the store, mmpm2.ini, the
// run's trace and the widget's pixels.
#include <gtest/gtest.h>

#include "e2e_support.h"
#include "live_run.h"
#include "pulse_server.h"

namespace {

using e2e::contains;
using e2e::join;
using e2e::LiveRun;
using e2e::Picture;
using e2e::Result;
using e2e::Sandbox;

const std::vector<std::string> kPulse = {"--audio", "pulse"};
const std::string kSpeaker = "move 10 10\nclick";
constexpr uint32_t kVolumeGreen = 0x00FF00, kMuteRed = 0xFF0000;  // a new widget's bar colours

std::vector<int> setsIn(const std::vector<std::string>& trace) {
  std::vector<int> v;
  for (const std::string& l : trace)
    if (l.rfind("set ", 0) == 0) v.push_back(std::stoi(l.substr(4)));
  return v;
}

// The fade's steps from one level to another, 3 at a time, ending on the level.
std::vector<int> fade(int from, int to) {
  std::vector<int> v;
  for (int l = from; l != to;) {
    l = from > to ? std::max(l - 3, to) : std::min(l + 3, to);
    v.push_back(l);
  }
  return v;
}

class BarMuteOnPulse : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!server_.start(&why)) GTEST_SKIP() << why;
    sb_.setEnv("PULSE_SERVER", server_.server());
    server_.pactl("set-sink-volume @DEFAULT_SINK@ 55%");
  }
  void TearDown() override { server_.stop(); }
  std::vector<int> percents() const { return server_.sinkPercents(); }
  // The colour of the bar's filled part in the run's last picture (its first pixel column).
  uint32_t barColour(const LiveRun& run) const {
    Picture p;
    if (!p.load(sb_.path(run.lastShot()))) return 0xFFFFFFFF;
    return p.at(22, 3);
  }
  // The lines the run has traced since the last call.
  std::vector<std::string> newTraceLines(size_t* seen) const {
    std::vector<std::string> all = sb_.traceLines();
    std::vector<std::string> fresh(all.begin() + long(std::min(*seen, all.size())), all.end());
    *seen = all.size();
    return fresh;
  }

  mdmtest::PulseServer server_;
  Sandbox sb_;
};

// Mute, quit, start again: the widget starts muted at 55 and one speaker click brings 55 back.
TEST_F(BarMuteOnPulse, AMuteSurvivesAQuitAndAStart) {
  {
    LiveRun run(sb_, kPulse);
    ASSERT_TRUE(run.step(kSpeaker)) << sb_.read("stderr.txt");
    EXPECT_EQ(percents(), std::vector<int>(2, 0));
    Result r = run.finish();
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  EXPECT_EQ(setsIn(sb_.traceLines()), fade(55, 0));  // each run writes its trace anew
  EXPECT_TRUE(contains(sb_.read(sb_.store()), "MUTEDVOL=55;")) << sb_.read(sb_.store());
  EXPECT_EQ(sb_.read(sb_.mmbase() + "/mmpm2.ini"), "mastervolume=0\r\n");

  LiveRun again(sb_, kPulse);
  ASSERT_TRUE(again.step("")) << sb_.read("stderr.txt");
  EXPECT_EQ(barColour(again), kMuteRed) << "starts muted";
  EXPECT_EQ(percents(), std::vector<int>(2, 0)) << "and silent";
  ASSERT_TRUE(again.step(kSpeaker));
  EXPECT_EQ(percents(), std::vector<int>(2, 55)) << "one click: the level from before the quit";
  EXPECT_EQ(barColour(again), kVolumeGreen);
  Result r = again.finish();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(setsIn(sb_.traceLines()), fade(0, 55));
  EXPECT_FALSE(contains(sb_.read(sb_.store()), "MUTEDVOL")) << "the entry goes with the mute";
  EXPECT_EQ(sb_.read(sb_.mmbase() + "/mmpm2.ini"), "mastervolume=55\r\n");
}

// The middle button anywhere on the widget fades out and back in, as the speaker does.
TEST_F(BarMuteOnPulse, TheMiddleButtonFadesAsTheSpeakerDoes) {
  size_t seen = 0;
  LiveRun run(sb_, kPulse);
  ASSERT_TRUE(run.step("move 40 14\nmiddle")) << sb_.read("stderr.txt");
  EXPECT_EQ(percents(), std::vector<int>(2, 0));
  EXPECT_EQ(barColour(run), kMuteRed);
  std::vector<std::string> out = newTraceLines(&seen);
  EXPECT_EQ(setsIn(out), fade(55, 0)) << join(out);
  ASSERT_TRUE(run.step("move 30 3\nmiddle"));
  EXPECT_EQ(percents(), std::vector<int>(2, 55));
  EXPECT_EQ(barColour(run), kVolumeGreen);
  EXPECT_EQ(setsIn(newTraceLines(&seen)), fade(0, 55));
  EXPECT_EQ(run.finish().exitCode, 0);
}

}  // namespace
