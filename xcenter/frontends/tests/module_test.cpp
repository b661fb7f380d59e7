// The real xcenter maps the window front end's module, and with it xcb's extensions, only when
// the window front end is chosen. Checked on the libraries that /proc/PID/maps shows once the widget is up.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "gui_support.h"
#include "temp_folder.h"
#if XC_HAVE_WAYLAND
#  include "sway_support.h"
#endif

namespace {

using gui::eventually;

// The file names of the shared objects a process has mapped.
std::set<std::string> mappedFiles(pid_t pid) {
  std::set<std::string> files;
  for (const std::string& line :
       gui::lines(gui::readFile("/proc/" + std::to_string(pid) + "/maps"))) {
    size_t slash = line.rfind('/');
    if (slash != std::string::npos && line.find(".so", slash) != std::string::npos)
      files.insert(line.substr(slash + 1));
  }
  return files;
}

bool anyStartsWith(const std::set<std::string>& files, const std::string& prefix) {
  for (const std::string& f : files)
    if (f.rfind(prefix, 0) == 0) return true;
  return false;
}

struct Case {
  const char* what;
  std::vector<std::string> args;
  std::string display;                        // "xvfb": the test's own server; "" none
  std::vector<std::string> mapped, unmapped;  // file name prefixes
  std::string wayland = "";                   // "sway", "weston": a compositor of its own
};

// Expected against actual for every library the case names; the whole map on a difference.
void expectMaps(const Case& c, const std::set<std::string>& files) {
  std::string want, got, all;
  for (const auto& [names, expected] : {std::pair{c.mapped, true}, std::pair{c.unmapped, false}})
    for (const std::string& n : names) {
      want += n + (expected ? " mapped\n" : " not mapped\n");
      got += n + (anyStartsWith(files, n) ? " mapped\n" : " not mapped\n");
    }
  for (const std::string& f : files) all += "  " + f + "\n";
  EXPECT_EQ(want, got) << c.what << "; mapped:\n" << all;
}

TEST(FrontendModules, WindowLibrariesAreMappedOnlyWhenTheWindowFrontEndIsChosen) {
  for (const char* tool : {"Xvfb"})
    if (!gui::onPath(tool)) GTEST_SKIP() << tool << " is needed";
  gui::Xvfb xvfb;
  ASSERT_TRUE(xvfb.ok()) << "Xvfb did not start";
  const std::vector<std::string> windowOnly = {"xcwindow.so", "libxcb-shm", "libxkbcommon"};
  // Nor, with the embedded audio backend and the window module never loaded, a sound library.
  const std::vector<std::string> noSound = {"xcwindow.so", "libxcb-shm",  "mdm_pulse.so",
                                            "libpulse",    "mdm_alsa.so", "libasound"};
  const Case cases[] = {
      {"headless", {"--headless"}, "", {"libpm.so", "kestram.so"}, noSound},
      {"headless on a display", {"--headless"}, "xvfb", {"libpm.so", "kestram.so"}, noSound},
      {"automatic without a display or terminal", {}, "", {"kestram.so"}, noSound},
      {"automatic on a display that does not answer", {}, ":65000", {"kestram.so"}, windowOnly},
      {"window",
       {"--frontend", "window"},
       "xvfb",
       {"kestram.so", "xcwindow.so", "libxcb-shm", "libxcb-xinput"},
       // The keymap's libraries wait for the first popup.
       {"libxkbcommon"}},
      {"automatic on a display", {}, "xvfb", {"xcwindow.so", "libxcb-shm"}, {}},
  };
  for (const Case& c : cases) {
    gui::Home home(XCENTER_BIN, 50);
    gui::Child bar(home.command(c.args), home.env(c.display == "xvfb" ? xvfb.name() : c.display));
    // The widget asked for the level: the front end is open and the plug-in loaded.
    ASSERT_TRUE(eventually([&] { return !home.trace().empty(); })) << c.what << ": no widget";
    expectMaps(c, mappedFiles(bar.pid()));
    EXPECT_EQ(bar.terminate(), 128 + SIGTERM) << c.what;
  }
}

#if XC_HAVE_WAYLAND
// The wayland front end's module and libwayland-client are mapped only where it is chosen: on a
// compositor with the layer shell (sway); on one without (weston) the automatic choice goes on
// to the window front end, without the module.
TEST(FrontendModules, WaylandLibrariesAreMappedOnlyWhenTheWaylandFrontEndIsChosen) {
  if (!wltest::haveSway() || !gui::onPath("weston")) GTEST_SKIP() << "sway and weston are needed";
  wltest::Sway sway;
  ASSERT_TRUE(sway.ok()) << sway.why();
  wltest::Weston weston;
  ASSERT_TRUE(weston.ok()) << weston.why();
  const std::vector<std::string> wayland = {"xcwayland.so", "libwayland-client"};
  const Case cases[] = {
      {"headless", {"--headless"}, "", {"kestram.so"}, wayland},
      {"headless on sway", {"--headless"}, "", {"kestram.so"}, wayland, "sway"},
      {"automatic on sway", {}, "", {"xcwayland.so", "libwayland-client"}, {"xcwindow.so"}, "sway"},
      // Run from an installation without the window module, so that the choice ends headless
      // whatever the window front end would make of weston.
      {"automatic on weston", {}, "", {"kestram.so"}, wayland, "weston"},
  };
  namespace fs = std::filesystem;
  mvtest::TempFolder prefix("xc-module");
  fs::create_directories(prefix.path() / "bin");
  fs::create_directories(prefix.path() / "lib/xcenter/plugins");
  fs::copy_file(XCENTER_BIN, prefix.path() / "bin/xcenter");
  const fs::path lib = fs::path(XCENTER_BIN).parent_path().parent_path() / "lib";
  fs::copy_file(lib / "xcwayland.so", prefix.path() / "lib/xcenter/xcwayland.so");
  fs::copy_file(fs::path(MV_PLUGIN_DIR) / "kestram.so",
                prefix.path() / "lib/xcenter/plugins/kestram.so");
  for (const Case& c : cases) {
    gui::Home home(c.wayland == "weston" ? (prefix.path() / "bin/xcenter").string() : XCENTER_BIN,
                   50);
    auto env = home.env();
    if (!c.wayland.empty())
      env["WAYLAND_DISPLAY"] = c.wayland == "sway" ? sway.socket() : weston.socket();
    gui::Child bar(home.command(c.args), env, home.path("out.txt"));
    ASSERT_TRUE(eventually([&] { return !home.trace().empty(); })) << c.what << ": no widget\n"
                                                                   << home.read("out.txt");
    expectMaps(c, mappedFiles(bar.pid()));
    EXPECT_EQ(bar.terminate(), 128 + SIGTERM) << c.what;
  }
}
#endif

// A copy of the program outside the build tree looks for its modules in its own installation
// (../lib/xcenter beside its bin folder) and says so when it cannot load the window module.
TEST(FrontendModules, AFrontEndThatCannotBeMadeIsSaid) {
  namespace fs = std::filesystem;
  mvtest::TempFolder folder("xc-module");
  const fs::path prefix = folder.path();
  fs::create_directories(prefix / "bin");
  fs::create_directories(prefix / "lib/xcenter");
  fs::copy_file(XCENTER_BIN, prefix / "bin/xcenter");
  const std::string module = (prefix / "lib/xcenter/xcwindow.so").string();
  struct Case {
    const char* what;
    std::string program, frontend;
    const char* moduleText;  // null: no module file
    fs::perms mode;
    int exitCode;
    std::string said;
  };
  const std::string copy = (prefix / "bin/xcenter").string();
  const fs::perms mine = fs::perms::owner_read | fs::perms::owner_write;
  const Case cases[] = {
      {"unknown name", XCENTER_BIN, "nosuch", nullptr, mine, 2,
       std::string("no front end \"nosuch\" in this build (") +
           (XC_HAVE_WAYLAND ? "wayland, " : "") + "window, terminal, headless)"},
      {"no module installed", copy, "window", nullptr, mine, 1,
       "the window front end " + module + " cannot be loaded: No such file or directory"},
      {"a module that is no module", copy, "window", "not ELF", mine, 1,
       "the window front end " + module + " cannot be loaded: "},
      {"a module that others may change", copy, "window", "not ELF", fs::perms::all, 1,
       "the window front end " + module + " is refused: "},
  };
  for (const Case& c : cases) {
    fs::remove(module);
    if (c.moduleText) {
      std::ofstream(module) << c.moduleText;
      fs::permissions(module, c.mode);
    }
    gui::Home home(c.program, 50);
    gui::Child bar(home.command({"--frontend", c.frontend}), home.env(), home.path("out.txt"));
    EXPECT_EQ(bar.wait(), c.exitCode) << c.what;
    const std::string out = home.read("out.txt");
    EXPECT_NE(out.find(c.said), std::string::npos) << c.what << ": said\n" << out;
  }
}

}  // namespace
