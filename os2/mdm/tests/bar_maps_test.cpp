// A real headless bar maps the pulse or alsa backend's module, and with it libpulse or
// libasound, only when that backend is tried: named, or chosen automatically while its server
// answers. Checked on the libraries /proc/PID/maps shows once the widget has asked for the level.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "gui_support.h"
#include "maps.h"
#include "pulse_server.h"

namespace {

struct Case {
  const char* what;
  std::string audio;    // MMPM_AUDIO; "" is the automatic choice
  bool server;          // PULSE_SERVER names the test's running server, else a dead socket
  std::string backend;  // what the trace says was chosen
  std::vector<std::string> mapped, unmapped;  // file name prefixes
};

bool hasCard() { return std::filesystem::exists("/dev/snd/controlC0"); }

TEST(BackendModules, SoundLibrariesAreMappedOnlyWhenTheirBackendIsTried) {
  if (hasCard()) GTEST_SKIP() << "this machine has a sound card, which ALSA would take";
  mdmtest::PulseServer server;
  std::string why;
  if (!server.start(&why)) GTEST_SKIP() << why;
  const std::vector<std::string> pulse = {"mdm_pulse.so", "libpulse"};
  const std::vector<std::string> alsa = {"mdm_alsa.so", "libasound"};
  std::vector<std::string> both = pulse;
  both.insert(both.end(), alsa.begin(), alsa.end());
  const Case cases[] = {
      {"automatic without a server", "", false, "embedded", {"libmdm.so"}, both},
      {"automatic with a server", "", true, "pulse", pulse, alsa},
      {"alsa named", "alsa", true, "alsa", alsa, {"mdm_pulse.so"}},
  };
  for (const Case& c : cases) {
    gui::Home home(XCENTER_BIN, 50);
    auto env = home.env();
    env["MMPM_AUDIO"] = c.audio;
    env["OS2_TRACE"] = "mdm";
    env["PULSE_SERVER"] = c.server ? server.server() : "unix:" + home.path("none/native").string();
    gui::Child bar(home.command({"--headless"}), env, home.path("out.txt"));
    ASSERT_TRUE(gui::eventually([&] { return !home.trace().empty(); })) << c.what << ": no widget\n"
                                                                        << home.read("out.txt");
    mdmtest::expectMaps(c.what, c.mapped, c.unmapped, mdmtest::mappedFiles(bar.pid()));
    EXPECT_EQ(bar.terminate(), 128 + SIGTERM) << c.what;
    const std::string said = home.read("out.txt");
    EXPECT_NE(said.find("mdm: backend " + c.backend + "\n"), std::string::npos)
        << c.what << ": chose\n"
        << said;
  }
}

}  // namespace
