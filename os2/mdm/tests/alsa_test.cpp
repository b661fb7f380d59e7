// The alsa backend: without a card it refuses to start and says why; with the PulseAudio ALSA
// plug-in the default card is a private PulseAudio server, whose sink then shows what was set.
#define INCL_OS2MM
#include <os2.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "os2x/mdm.h"
#include "pulse_server.h"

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

TEST(Alsa, MasterControlThroughThePulsePlugin) {
  os2x::mdm::shutdown();
  mdmtest::PulseServer server;
  std::string why;
  if (!server.start(&why)) GTEST_SKIP() << why;
  setenv("PULSE_SERVER", server.server().c_str(), 1);
  std::string report;
  if (!os2x::mdm::selectBackend("alsa", &report))
    GTEST_SKIP() << "no ALSA card and no PulseAudio plug-in for ALSA: " << report;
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
  os2x::mdm::shutdown();
}

}  // namespace
