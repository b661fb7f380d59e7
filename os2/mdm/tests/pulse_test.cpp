// The pulse backend against a real PulseAudio server with a null sink, one private server a test.
#define INCL_DOS
#define INCL_OS2MM
#include <os2.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "os2x/dos.h"
#include "os2x/mdm.h"
#include "pulse_server.h"
#include "wave_builder.h"

namespace {

constexpr ULONG kQuery = MCI_WAIT | MCI_MASTERVOL | MCI_QUERYCURRENTSETTING;
constexpr ULONG kSet = MCI_WAIT | MCI_MASTERVOL;

ULONG setLevel(ULONG v) {
  MCI_MASTERAUDIO_PARMS p{0, 0, v};
  return mciSendCommand(0, MCI_MASTERAUDIO, kSet, &p, 0);
}

ULONG queryLevel(ULONG* v) {
  MCI_MASTERAUDIO_PARMS p{0, 0xDEADBEEF, 0};
  ULONG rc = mciSendCommand(0, MCI_MASTERAUDIO, kQuery, &p, 0);
  *v = p.ulReturn;
  return rc;
}

using mdmtest::eventually;

class PulseAudio : public ::testing::Test {
 protected:
  void SetUp() override {
    os2x::mdm::shutdown();
    std::string why;
    if (!server_.start(&why)) GTEST_SKIP() << why;
    setenv("PULSE_SERVER", server_.server().c_str(), 1);
    std::string report;
    ASSERT_TRUE(os2x::mdm::selectBackend("pulse", &report)) << report;
    ASSERT_EQ(os2x::mdm::backendName(), "pulse");
  }
  void TearDown() override {
    os2x::mdm::shutdown();
    server_.resume();
    server_.stop();
  }
  mdmtest::PulseServer server_;
};

TEST_F(PulseAudio, SetReachesEveryChannel) {
  const struct {
    ULONG set;
    int expect;
  } cases[] = {{37, 37}, {0, 0}, {100, 100}, {150, 100}, {50, 50}, {1, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(setLevel(c.set), 0u) << c.set;
    EXPECT_EQ(server_.sinkPercents(), std::vector<int>(2, c.expect)) << "set " << c.set;
  }
}

TEST_F(PulseAudio, QueryReadsTheServer) {
  const struct {
    const char* pactl;
    ULONG expect;
  } cases[] = {{"23%", 23},     {"100%", 100},   {"0%", 0},
               {"20% 40%", 30}, {"10% 14%", 12}, {"150%", 100}};
  for (const auto& c : cases) {
    server_.pactl(std::string("set-sink-volume @DEFAULT_SINK@ ") + c.pactl);
    ULONG v = 0;
    EXPECT_EQ(queryLevel(&v), 0u) << c.pactl;
    EXPECT_EQ(v, c.expect) << c.pactl;
  }
}

TEST_F(PulseAudio, FollowsTheDefaultSink) {
  server_.pactl("load-module module-null-sink sink_name=second channels=1");
  server_.pactl("set-default-sink second");
  // Until the backend has seen the change, a set may still reach the old sink: put that one back
  // before each try, so that the try that holds is one that left the old sink alone.
  EXPECT_TRUE(eventually([&] {
    server_.pactl("set-sink-volume " + server_.sink() + " 50%");
    return setLevel(33) == 0 && server_.sinkPercents("second") == std::vector<int>{33} &&
           server_.sinkPercents(server_.sink()) == std::vector<int>(2, 50);
  }));
  EXPECT_NE(server_.sinkPercents(server_.sink()), std::vector<int>(2, 33));
}

TEST_F(PulseAudio, TraceSaysWhatWasSet) {
  std::vector<std::string> lines;
  os2x::mdm::setTraceSink([&](const std::string& l) { lines.push_back(l); });
  ASSERT_EQ(setLevel(64), 0u);
  ULONG v = 0;
  ASSERT_EQ(queryLevel(&v), 0u);
  os2x::mdm::setTraceSink(nullptr);
  EXPECT_EQ(lines, (std::vector<std::string>{"set 64", "query 64"}));
  EXPECT_EQ(server_.sinkPercents(), std::vector<int>(2, 64));
}

// ---- the click ------------------------------------------------------------------------------

class PulseClick : public PulseAudio {
 protected:
  static void SetUpTestSuite() {
    mdmtest::WaveSpec loud;
    loud.frames = 22050 / 2;
    loud.amplitude = 16000;
    wave_ = mdmtest::buildWave(loud);
    entry_ = {102, 300, wave_.data(), ULONG(wave_.size())};
    os2x::dos::registerResources(&entry_, &entry_, 1);
  }
  static void TearDownTestSuite() { os2x::dos::unregisterResources(&entry_); }
  static inline std::vector<unsigned char> wave_;
  static inline os2x::dos::ResourceEntry entry_;
};

TEST_F(PulseClick, ReachesTheSink) {
  ASSERT_EQ(setLevel(100), 0u);
  std::string file = ::testing::TempDir() + "mdm-click-" + std::to_string(getpid()) + ".raw";
  mdmtest::Recorder rec(server_.server(), server_.sink() + ".monitor", file);
  ASSERT_TRUE(eventually([&] { return rec.bytes() > 0; })) << "parec records nothing";
  EXPECT_LT(rec.peak(), 100) << "the sink is silent before the click";
  EXPECT_EQ(mciPlayResource(0, 0, 102, 300, MCI_ASYNC, nullptr, 0), 0u);
  EXPECT_EQ(mciPlayResource(0, 0, 102, 300, MCI_ASYNC, nullptr, 0), 0u)
      << "a second, overlapping click";
  EXPECT_TRUE(eventually([&] { return rec.peak() > 8000; })) << "peak " << rec.peak();
  std::remove(file.c_str());
}

// ---- a server that goes away, stops or is not there -------------------------------------------

TEST_F(PulseAudio, ServerRestartedDuringTheRun) {
  ASSERT_EQ(setLevel(40), 0u);
  server_.kill();
  EXPECT_NE(setLevel(45), 0u) << "no server: the set fails";
  ULONG v = 0;
  EXPECT_NE(queryLevel(&v), 0u);
  std::string why;
  ASSERT_TRUE(server_.restart(&why)) << why;
  EXPECT_TRUE(eventually([&] { return setLevel(60) == 0; })) << "reconnected";
  EXPECT_EQ(server_.sinkPercents(), std::vector<int>(2, 60)) << "the new server has the level";
  EXPECT_EQ(queryLevel(&v), 0u);
  EXPECT_EQ(v, 60u);
}

TEST_F(PulseClick, StoppedServerTimesOut) {
  ASSERT_EQ(setLevel(40), 0u);
  server_.pause();
  EXPECT_EQ(setLevel(45), ULONG(MCIERR_SYSTEM_TIMEOUT));
  ULONG v = 0;
  EXPECT_EQ(queryLevel(&v), ULONG(MCIERR_SYSTEM_TIMEOUT));
  EXPECT_EQ(mciPlayResource(0, 0, 102, 300, MCI_ASYNC, nullptr, 0), ULONG(MCIERR_SYSTEM_TIMEOUT));
  server_.resume();
  EXPECT_TRUE(eventually([&] { return setLevel(55) == 0; })) << "works again once the server runs";
  EXPECT_EQ(server_.sinkPercents(), std::vector<int>(2, 55));
}

TEST(PulseSelection, NoServerFallsBack) {
  os2x::mdm::shutdown();
  setenv("PULSE_SERVER", "unix:/nonexistent/mdm-test/native", 1);
  std::string report;
  EXPECT_TRUE(os2x::mdm::selectBackend("pulse,embedded", &report));
  EXPECT_EQ(os2x::mdm::backendName(), "embedded");
  EXPECT_EQ(report.rfind("pulse: cannot connect to the PulseAudio server: ", 0), 0u) << report;
  os2x::mdm::shutdown();
  report.clear();
  EXPECT_FALSE(os2x::mdm::selectBackend("pulse", &report));
  EXPECT_NE(report.find("pulse: "), std::string::npos) << report;
  os2x::mdm::shutdown();
}

TEST(PulseSelection, DefaultPrefersARunningServer) {
  os2x::mdm::shutdown();
  mdmtest::PulseServer server;
  std::string why;
  if (!server.start(&why)) GTEST_SKIP() << why;
  setenv("PULSE_SERVER", server.server().c_str(), 1);
  unsetenv("MMPM_AUDIO");
  EXPECT_EQ(os2x::mdm::backendName(), "pulse");
  os2x::mdm::shutdown();
  setenv("MMPM_AUDIO", "embedded", 1);
}

}  // namespace
