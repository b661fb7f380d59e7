// The pulse backend against a real PulseAudio server with a null sink, one private server a test.
#define INCL_DOS
#define INCL_WIN
#define INCL_OS2MM
#include <os2.h>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <cstdlib>
#include <sstream>

#include "os2x/dos.h"
#include "maps.h"
#include "os2x/mdm.h"
#include "pulse_server.h"
#include "watcher.h"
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
               {"20% 40%", 40}, {"14% 10%", 14}, {"150%", 100}};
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

// ---- notices of changes, the balance, the mute flag -------------------------------------------

using mdmtest::Notice;
using mdmtest::NoticeLog;
constexpr ULONG WM_DRAG = WM_USER + 1;  // mp1 first level, mp2 count: sets from the procedure

MRESULT EXPENTRY watcherProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == os2x::mdm::WM_MDM_MASTERCHANGED) return mdmtest::logNotice(hwnd, msg, mp1, mp2);
  if (msg == WM_DRAG) {
    for (ULONG i = 0; i < LONGFROMMP(mp2); ++i) setLevel(LONGFROMMP(mp1) + i);
    return nullptr;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class PulseNotices : public PulseAudio {
 protected:
  void SetUp() override {
    PulseAudio::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (HWND* h : {&a_, &b_}) {
      *h = mdmtest::makeWatcher("PULSEWATCH", watcherProc);
      ASSERT_TRUE(*h);
    }
    hab_ = WinQueryAnchorBlock(a_);
    NoticeLog::get().names[a_] = "A";
    NoticeLog::get().names[b_] = "B";
    settle();
    NoticeLog::get().take();
  }
  void TearDown() override {
    for (HWND h : {a_, b_})
      if (h) WinDestroyWindow(h);
    os2x::pm::pumpMessages(hab_);
    NoticeLog::get().take();
    PulseAudio::TearDown();
  }
  // Runs the queue a while, so that late or extra notices show.
  void settle(int ms = 300) {
    mdmtest::pumpUntil(
        hab_, [] { return false; }, ms);
  }
  // What the windows got until `want` notices came (and a little longer, for extras).
  std::vector<Notice> notices(size_t want) {
    mdmtest::pumpUntil(hab_, [&] { return NoticeLog::get().size() >= want; });
    settle();
    return NoticeLog::get().take();
  }
  std::string describe(const std::vector<Notice>& v) { return NoticeLog::get().describe(v); }
  HAB hab_ = 0;
  HWND a_ = 0, b_ = 0;
};

TEST_F(PulseNotices, OutsideChangesAreTold) {
  server_.pactl("load-module module-null-sink sink_name=second channels=2");
  settle();
  NoticeLog::get().take();
  const struct {
    const char* what;
    const char* pactl;
    ULONG level, muted;
  } cases[] = {
      {"volume", "set-sink-volume @DEFAULT_SINK@ 20%", 20, 0},
      {"mute flag", "set-sink-mute @DEFAULT_SINK@ 1", 20, 1},
      {"mute flag off", "set-sink-mute @DEFAULT_SINK@ 0", 20, 0},
      {"one channel", "set-sink-volume @DEFAULT_SINK@ 20% 45%", 45, 0},
      {"another sink's volume is not ours", "set-sink-volume second 77%", 0, 0},
      {"default sink changed", "set-default-sink second", 77, 0},
      {"the new default's volume", "set-sink-volume second 64%", 64, 0},
      {"default sink removed", "unload-module module-null-sink", 45, 0},
  };
  for (const auto& c : cases) {
    if (std::string(c.pactl).rfind("unload", 0) == 0) {
      // only the second sink goes: the first is the server's own
      std::string mods = server_.pactl("list short modules");
      std::istringstream in(mods);
      std::string line, id;
      while (std::getline(in, line))
        if (line.find("sink_name=second") != std::string::npos)
          id = line.substr(0, line.find('\t'));
      server_.pactl("unload-module " + id);
    } else {
      server_.pactl(c.pactl);
    }
    std::vector<Notice> expect;
    if (c.level) expect = {{a_, c.level, c.muted}, {b_, c.level, c.muted}};
    std::vector<Notice> got = notices(expect.size());
    EXPECT_TRUE(got == expect) << c.what << "\n  expected: " << describe(expect)
                               << "\n  actual:   " << describe(got);
  }
}

// A drag of N motions from A's procedure: N sets reach the server, B is told of each at once, and
// nothing comes back from the server's events, to A or B.
TEST_F(PulseNotices, OwnSetsAreNotEchoed) {
  const struct { ULONG from, count; } drags[] = {{30, 1}, {40, 12}, {10, 40}};
  for (const auto& d : drags) {
    WinSendMsg(a_, WM_DRAG, MPFROMLONG(d.from), MPFROMLONG(d.count));
    std::vector<Notice> expect;
    for (ULONG i = 0; i < d.count; ++i) expect.push_back(Notice{b_, d.from + i, 0});
    std::vector<Notice> got = notices(expect.size());
    EXPECT_TRUE(got == expect) << "drag of " << d.count << "\n  expected: " << describe(expect)
                               << "\n  actual:   " << describe(got);
    EXPECT_EQ(server_.sinkPercents(), std::vector<int>(2, int(d.from + d.count - 1)));
  }
}

TEST_F(PulseNotices, SetKeepsTheBalance) {
  const struct {
    const char* start;
    ULONG set;
    std::vector<int> expect;
  } cases[] = {
      {"30% 60%", 100, {50, 100}},
      {"30% 60%", 40, {20, 40}},
      {"60% 30%", 20, {20, 10}},
      {"50% 50%", 70, {70, 70}},
  };
  for (const auto& c : cases) {
    server_.pactl(std::string("set-sink-volume @DEFAULT_SINK@ ") + c.start);
    notices(2);  // the backend has seen the balance
    EXPECT_EQ(setLevel(c.set), 0u);
    EXPECT_EQ(server_.sinkPercents(), c.expect) << c.start << ", set " << c.set;
  }
  // Through silence and back: the balance is remembered.
  server_.pactl("set-sink-volume @DEFAULT_SINK@ 30% 60%");
  notices(2);
  EXPECT_EQ(setLevel(0), 0u);
  settle();
  EXPECT_EQ(setLevel(60), 0u);
  EXPECT_EQ(server_.sinkPercents(), (std::vector<int>{30, 60})) << "after 0, set 60";
}

TEST_F(PulseNotices, MuteFlag) {
  BOOL muted = 2;
  ASSERT_EQ(os2x::mdm::queryMasterMute(&muted), 0u);
  EXPECT_EQ(muted, FALSE);
  server_.pactl("set-sink-mute @DEFAULT_SINK@ 1");
  notices(2);
  ASSERT_EQ(os2x::mdm::queryMasterMute(&muted), 0u);
  EXPECT_EQ(muted, TRUE) << "muted outside";
  ASSERT_EQ(os2x::mdm::setMasterMute(FALSE), 0u);
  EXPECT_NE(server_.pactl("get-sink-mute @DEFAULT_SINK@").find("no"), std::string::npos);
  std::vector<Notice> got = notices(0);
  std::vector<Notice> expect{{a_, 100, 0}, {b_, 100, 0}};
  EXPECT_TRUE(got == expect) << "a set outside any window tells both, and only once"
                             << "\n  expected: " << describe(expect)
                             << "\n  actual:   " << describe(got);
}

// What a notice told is answered from what MDM knows, so a stopped server does not hold it up;
// a set made since counts, and a query still asks the server.
TEST_F(PulseNotices, NoticedStateNeedsNoServer) {
  ULONG level = 0;
  BOOL muted = 2;
  server_.pactl("set-sink-volume @DEFAULT_SINK@ 27%");
  server_.pactl("set-sink-mute @DEFAULT_SINK@ 1");
  notices(4);
  server_.pause();
  ASSERT_TRUE(os2x::mdm::queryNoticedMaster(&level, &muted));
  EXPECT_EQ(level, 27u);
  EXPECT_EQ(muted, TRUE);
  ULONG v = 0;
  EXPECT_EQ(queryLevel(&v), ULONG(MCIERR_SYSTEM_TIMEOUT)) << "a query asks the server";
  server_.resume();
  EXPECT_TRUE(eventually([&] { return setLevel(61) == 0; }));
  ASSERT_TRUE(os2x::mdm::queryNoticedMaster(&level, &muted));
  EXPECT_EQ(level, 61u) << "the set in effect, not the notice before it";
  os2x::mdm::shutdown();
  EXPECT_FALSE(os2x::mdm::queryNoticedMaster(&level, &muted)) << "nothing known after a stop";
}

// A failed query leaves the level last known in ulReturn, not what the block held.
TEST_F(PulseAudio, FailedQueryReportsTheLastLevelKnown) {
  ASSERT_EQ(setLevel(70), 0u);
  server_.kill();
  MCI_MASTERAUDIO_PARMS p{0, 40, 0};
  EXPECT_NE(mciSendCommand(0, MCI_MASTERAUDIO, kQuery, &p, 0), 0u);
  EXPECT_EQ(p.ulReturn, 70u);
  std::string why;
  ASSERT_TRUE(server_.restart(&why)) << why;
  server_.pactl("set-sink-volume @DEFAULT_SINK@ 35%");
  ULONG v = 0;
  EXPECT_TRUE(eventually([&] { return queryLevel(&v) == 0; }));
  EXPECT_EQ(v, 35u);
  server_.kill();
  p.ulReturn = 99;
  EXPECT_NE(mciSendCommand(0, MCI_MASTERAUDIO, kQuery, &p, 0), 0u);
  EXPECT_EQ(p.ulReturn, 35u) << "the last successful query counts too";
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

// A set that timed out is given up for good: the stopped server may still apply it when it
// wakes, and the backend then puts back the level it last reported in effect.
TEST_F(PulseAudio, SetGivenUpOnNeverLandsLater) {
  const struct {
    const char* what;
    const char* start;
    std::vector<int> after;
  } cases[] = {{"even", "40%", {40, 40}}, {"a balance", "20% 40%", {20, 40}}};
  for (const auto& c : cases) {
    server_.pactl(std::string("set-sink-volume @DEFAULT_SINK@ ") + c.start);
    ULONG v = 0;
    ASSERT_TRUE(eventually([&] { return queryLevel(&v) == 0 && v == 40; })) << c.what;
    server_.pause();
    EXPECT_EQ(setLevel(10), ULONG(MCIERR_SYSTEM_TIMEOUT)) << c.what;
    EXPECT_EQ(setLevel(5), ULONG(MCIERR_SYSTEM_TIMEOUT)) << c.what << ": at once";
    server_.resume();
    EXPECT_TRUE(eventually([&] { return queryLevel(&v) == 0; })) << c.what << ": back";
    EXPECT_EQ(v, 40u) << c.what;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // anything late would show
    EXPECT_EQ(server_.sinkPercents(), c.after) << c.what;
  }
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

// A server that takes the connection and never answers (stopped): pulse gives up, ALSA's default
// device, which would go through the same server, is skipped, and the choice settles on embedded
// instead of waiting for ALSA (which took 30 s).
TEST(PulseSelection, StoppedServerDoesNotHoldTheChoice) {
  os2x::mdm::shutdown();
  mdmtest::PulseServer server;
  std::string why;
  if (!server.start(&why)) GTEST_SKIP() << why;
  setenv("PULSE_SERVER", server.server().c_str(), 1);
  server.pause();
  std::string report;
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(os2x::mdm::selectBackend("pulse,alsa,embedded", &report));
  auto took = std::chrono::steady_clock::now() - t0;
  server.resume();
  EXPECT_EQ(os2x::mdm::backendName(), "embedded");
  EXPECT_NE(report.find("pulse: cannot connect to the PulseAudio server: no answer"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("alsa: skipped: the default device routes to the PulseAudio server"),
            std::string::npos)
      << report;
  // Not a measurement: a guard against the 30 s wait coming back.
  EXPECT_LT(took, std::chrono::seconds(10));
  os2x::mdm::shutdown();
}

// Lines for the user, as the host would print them.
struct Reports {
  std::mutex m;
  std::vector<std::string> lines;
  Reports() {
    os2x::mdm::setReportSink([this](const std::string& l) {
      std::lock_guard<std::mutex> g(m);
      lines.push_back(l);
    });
  }
  ~Reports() { os2x::mdm::setReportSink(nullptr); }
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> g(m);
    std::vector<std::string> v;
    v.swap(lines);
    return v;
  }
};

MRESULT EXPENTRY lateWatcher(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == os2x::mdm::WM_MDM_MASTERCHANGED) return mdmtest::logNotice(hwnd, msg, mp1, mp2);
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

const std::string kNothingReal =
    "audio: no sound server or card answers, so the volume shown controls nothing real (the "
    "embedded mixer; --audio embedded chooses it on purpose)";

// Where no server or card answers, the automatic choice runs on the embedded mixer and says
// once that nothing real is controlled; its watchers see no working output. The embedded mixer
// chosen by name is what its user asked for: a working output, nothing said.
TEST(PulseSelection, NoRealOutputIsSaidUnlessTheEmbeddedMixerIsNamed) {
  if (std::system("test -e /dev/snd/controlC0") == 0)
    GTEST_SKIP() << "this machine has a sound card, which ALSA would take";
  setenv("PULSE_SERVER", "unix:/nonexistent/mdm-test/native", 1);
  struct Case {
    const char* what;
    const char* list;  // selectBackend's, as --audio gives it
    const char* env;   // MMPM_AUDIO, or null
    bool works;
  };
  const Case cases[] = {
      {"automatic", "", nullptr, false},
      {"--audio embedded", "embedded", nullptr, true},
      {"MMPM_AUDIO=embedded", "", "embedded", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    os2x::mdm::shutdown();
    if (c.env)
      setenv("MMPM_AUDIO", c.env, 1);
    else
      unsetenv("MMPM_AUDIO");
    Reports reports;
    std::string report;
    ASSERT_TRUE(os2x::mdm::selectBackend(c.list, &report)) << report;
    EXPECT_EQ(os2x::mdm::backendName(), "embedded");
    EXPECT_EQ(os2x::mdm::masterOutputWorks(), c.works);
    EXPECT_EQ(setLevel(30), 0u) << "the level is still kept";
    ULONG v = 0;
    EXPECT_EQ(queryLevel(&v), 0u);
    EXPECT_EQ(v, 30u);
    EXPECT_EQ(reports.take(),
              c.works ? std::vector<std::string>{} : std::vector<std::string>{kNothingReal})
        << "said once, and only when nothing real was chosen for the user";
  }
  os2x::mdm::shutdown();
  setenv("MMPM_AUDIO", "embedded", 1);
}

// The automatic choice found no server and did without; when one starts on the socket, MDM
// moves to it, says so once, and tells the watchers, whose next query is the server's.
TEST(PulseSelection, ServerThatStartsLateIsTakenUp) {
  os2x::mdm::shutdown();
  mdmtest::PulseServer server;
  std::string why;
  if (!server.start(&why)) GTEST_SKIP() << why;
  server.kill();
  setenv("PULSE_SERVER", server.server().c_str(), 1);
  unsetenv("MMPM_AUDIO");
  Reports reports;
  std::string report;
  ASSERT_TRUE(os2x::mdm::selectBackend("", &report)) << report;
  std::string first = os2x::mdm::backendName();
  ASSERT_NE(first, "pulse");
  // On the embedded mixer the watchers see no output until the server comes.
  EXPECT_EQ(reports.take(), first == "embedded" ? std::vector<std::string>{kNothingReal}
                                                : std::vector<std::string>{});
  EXPECT_EQ(os2x::mdm::masterOutputWorks(), first != "embedded");
  HWND w = mdmtest::makeWatcher("LATEWATCH", lateWatcher);
  ASSERT_TRUE(w);
  HAB hab = WinQueryAnchorBlock(w);
  auto& log = NoticeLog::get();
  log.take();

  ASSERT_TRUE(server.restart(&why)) << why;
  server.pactl("set-sink-volume @DEFAULT_SINK@ 33%");
  EXPECT_TRUE(mdmtest::pumpUntil(hab, [&] { return log.size() > 0; }))
      << "no notice after the server started";
  std::vector<Notice> got = log.take();
  EXPECT_FALSE(got.empty());
  EXPECT_EQ(os2x::mdm::backendName(), "pulse");
  std::vector<std::string> lines = reports.take();
  std::vector<std::string> expect{"audio: a PulseAudio server started; using it instead of " +
                                  first};
  EXPECT_EQ(lines, expect);
  EXPECT_TRUE(os2x::mdm::masterOutputWorks());
  ULONG v = 0;
  EXPECT_TRUE(eventually([&] { return queryLevel(&v) == 0 && v == 33; })) << v;
  EXPECT_EQ(setLevel(61), 0u);
  EXPECT_EQ(server.sinkPercents(), std::vector<int>(2, 61));
  WinDestroyWindow(w);
  os2x::mdm::shutdown();
  setenv("MMPM_AUDIO", "embedded", 1);
}

// A named backend stays on its server: it says once that the server is gone and once that it
// is back, however many tries lie between.
TEST(PulseSelection, NamedServerGoneAndBackIsSaidOnce) {
  os2x::mdm::shutdown();
  mdmtest::PulseServer server;
  std::string why;
  if (!server.start(&why)) GTEST_SKIP() << why;
  setenv("PULSE_SERVER", server.server().c_str(), 1);
  Reports reports;
  std::string report;
  ASSERT_TRUE(os2x::mdm::selectBackend("pulse", &report)) << report;
  server.kill();
  ULONG v = 0;
  EXPECT_TRUE(eventually([&] { return queryLevel(&v) != 0; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(800));  // several reconnection tries
  ASSERT_TRUE(server.restart(&why)) << why;
  EXPECT_TRUE(eventually([&] { return setLevel(44) == 0; }));
  std::vector<std::string> expect{
      "audio: the PulseAudio server is gone; the volume holds until it is back",
      "audio: the PulseAudio server is back"};
  EXPECT_EQ(reports.take(), expect);
  EXPECT_EQ(os2x::mdm::backendName(), "pulse");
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

// A program on libmdm maps a backend's module, and with it libpulse or libasound, only when that
// backend is tried; the automatic choice probes the server's socket first.
TEST(BackendModules, ASoundLibraryIsMappedOnlyWhenItsBackendIsTried) {
  if (std::system("test -e /dev/snd/controlC0") == 0)
    GTEST_SKIP() << "this machine has a sound card, which ALSA would take";
  mdmtest::PulseServer server;
  std::string why;
  if (!server.start(&why)) GTEST_SKIP() << why;
  const std::string dead = "unix:" + std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") +
                           "/mdm-no-such-folder/native";
  const std::vector<std::string> pulse = {"mdm_pulse.so", "libpulse"};
  const std::vector<std::string> alsa = {"mdm_alsa.so", "libasound"};
  const std::vector<std::string> both = {"mdm_pulse.so", "libpulse", "mdm_alsa.so", "libasound"};
  struct Case {
    const char* what;
    const char* audio;  // MMPM_AUDIO; "" is the automatic choice
    bool server;        // PULSE_SERVER names the running server, else a socket nobody made
    const char* backend;
    std::vector<std::string> mapped, unmapped;
  };
  const Case cases[] = {
      {"embedded named", "embedded", true, "embedded", {"libmdm.so"}, both},
      {"automatic without a server", "", false, "embedded", {"libmdm.so"}, both},
      {"pulse named without a server", "pulse", false, "none", {}, both},
      {"automatic with a server", "", true, "pulse", pulse, alsa},
      {"alsa named", "alsa", true, "alsa", alsa, {"mdm_pulse.so"}},
  };
  for (const Case& c : cases) {
    const std::string out =
        mdmtest::run(std::string("MMPM_AUDIO='") + c.audio + "' PULSE_SERVER='" +
                     (c.server ? server.server() : dead) + "' " + MAPS_PROBE + " 2>/dev/null");
    EXPECT_EQ(out.substr(0, out.find('\n')), std::string("backend ") + c.backend) << c.what;
    mdmtest::expectMaps(c.what, c.mapped, c.unmapped, mdmtest::sharedObjects(out));
  }
}

}  // namespace
