// The alsa backend: without a card it refuses to start and says why; with the PulseAudio ALSA
// plug-in the default card is a private PulseAudio server, whose sink then shows what was set.
#define INCL_OS2MM
#define INCL_WIN
#include <os2.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "os2x/mdm.h"
#include "pulse_server.h"
#include "watcher.h"

namespace {

constexpr ULONG kQuery = MCI_WAIT | MCI_MASTERVOL | MCI_QUERYCURRENTSETTING;
constexpr ULONG kSet = MCI_WAIT | MCI_MASTERVOL;

bool hasRealCard() {
  int st = 0;
  std::string out = mdmtest::run("aplay -l 2>&1", &st);
  return out.find("card ") != std::string::npos;
}

TEST(Alsa, WithoutACardSaysWhy) {
  if (hasRealCard()) GTEST_SKIP() << "this machine has a sound card";
  os2x::mdm::shutdown();
  setenv("PULSE_SERVER", "unix:/nonexistent/mdm-test/native", 1);  // no plug-in card either
  std::string report;
  EXPECT_FALSE(os2x::mdm::selectBackend("alsa", &report));
  EXPECT_EQ(report.rfind("alsa: cannot ", 0), 0u) << report;
  report.clear();
  EXPECT_TRUE(os2x::mdm::selectBackend("alsa,embedded", &report));
  EXPECT_EQ(os2x::mdm::backendName(), "embedded");
  EXPECT_EQ(report.rfind("alsa: ", 0), 0u) << report;
  os2x::mdm::shutdown();
}

// The default ALSA card routed to a private PulseAudio server by the plug-in.
class AlsaThroughThePulsePlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    os2x::mdm::shutdown();
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << why;
    setenv("PULSE_SERVER", server.server().c_str(), 1);
    std::string report;
    if (!os2x::mdm::selectBackend("alsa", &report))
      GTEST_SKIP() << "no ALSA card and no PulseAudio plug-in for ALSA: " << report;
  }
  void TearDown() override { os2x::mdm::shutdown(); }
  mdmtest::PulseServer server;
};

TEST_F(AlsaThroughThePulsePlugin, MasterControl) {
  const struct {
    ULONG set;
    int expect;
  } cases[] = {{45, 45}, {0, 0}, {100, 100}, {150, 100}, {70, 70}};
  for (const auto& c : cases) {
    MCI_MASTERAUDIO_PARMS p{0, 0, c.set};
    EXPECT_EQ(mciSendCommand(0, MCI_MASTERAUDIO, kSet, &p, 0), 0u) << c.set;
    EXPECT_EQ(server.sinkPercents(), std::vector<int>(2, c.expect)) << "set " << c.set;
    EXPECT_EQ(mciSendCommand(0, MCI_MASTERAUDIO, kQuery, &p, 0), 0u);
    EXPECT_EQ(p.ulReturn, ULONG(c.expect)) << "query after set " << c.set;
  }
  server.pactl("set-sink-volume @DEFAULT_SINK@ 25%");
  // Another client's change reaches the ALSA mixer on the server's own time.
  MCI_MASTERAUDIO_PARMS p{0, 0, 0};
  EXPECT_TRUE(mdmtest::eventually([&] {
    return mciSendCommand(0, MCI_MASTERAUDIO, kQuery, &p, 0) == 0 && p.ulReturn == 25u;
  })) << "a change made by another client; last query gave "
      << p.ulReturn;
}

// The mixer's own events, through the plug-in: a change made by another client is told to a
// watching window without anyone asking; a drag of our own is not echoed; a set keeps the
// channels' balance.
MRESULT EXPENTRY alsaWatcher(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == os2x::mdm::WM_MDM_MASTERCHANGED) return mdmtest::logNotice(hwnd, msg, mp1, mp2);
  if (msg == WM_USER) {  // a drag: mp2 sets from mp1 up
    for (ULONG i = 0; i < LONGFROMMP(mp2); ++i) {
      MCI_MASTERAUDIO_PARMS p{0, 0, LONGFROMMP(mp1) + i};
      mciSendCommand(0, MCI_MASTERAUDIO, kSet, &p, 0);
    }
    return nullptr;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

TEST_F(AlsaThroughThePulsePlugin, MixerEvents) {
  HWND w = mdmtest::makeWatcher("ALSAWATCH", alsaWatcher);
  ASSERT_TRUE(w);
  HAB hab = WinQueryAnchorBlock(w);
  auto& log = mdmtest::NoticeLog::get();
  auto settle = [&] {
    mdmtest::pumpUntil(
        hab, [] { return false; }, 300);
  };
  settle();
  log.take();

  server.pactl("set-sink-volume @DEFAULT_SINK@ 25%");
  EXPECT_TRUE(mdmtest::pumpUntil(hab, [&] { return log.size() > 0; }));
  settle();
  std::vector<mdmtest::Notice> got = log.take(), expect{{w, 25, 0}};
  EXPECT_TRUE(got == expect) << "outside change\n  expected: " << log.describe(expect)
                             << "\n  actual:   " << log.describe(got);

  WinSendMsg(w, WM_USER, MPFROMLONG(40), MPFROMLONG(10));
  settle();
  got = log.take();
  EXPECT_TRUE(got.empty()) << "own drag echoed: " << log.describe(got);
  EXPECT_EQ(server.sinkPercents(), std::vector<int>(2, 49));

  server.pactl("set-sink-volume @DEFAULT_SINK@ 30% 60%");
  EXPECT_TRUE(mdmtest::pumpUntil(hab, [&] { return log.size() > 0; }));
  settle();
  log.take();
  MCI_MASTERAUDIO_PARMS p{0, 0, 40};
  EXPECT_EQ(mciSendCommand(0, MCI_MASTERAUDIO, kSet, &p, 0), 0u);
  EXPECT_EQ(server.sinkPercents(), (std::vector<int>{20, 40})) << "30%/60% set to 40";
  EXPECT_EQ(mciSendCommand(0, MCI_MASTERAUDIO, kQuery, &p, 0), 0u);
  EXPECT_EQ(p.ulReturn, 40u) << "the loudest channel";

  WinDestroyWindow(w);
}

}  // namespace
