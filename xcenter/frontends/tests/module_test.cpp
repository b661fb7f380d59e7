// The real xcenter maps the window front end's module, and with it SDL, only when the window
// front end is chosen. Checked on the libraries that /proc/PID/maps shows once the widget is up.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "gui_support.h"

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
  bool display;
  std::vector<std::string> mapped, unmapped;  // file name prefixes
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
  const std::vector<std::string> windowOnly = {"xcwindow.so", "libSDL2"};
  const Case cases[] = {
      {"headless", {"--headless"}, false, {"libpm.so", "kestram.so"}, windowOnly},
      {"headless on a display", {"--headless"}, true, {"libpm.so", "kestram.so"}, windowOnly},
      {"automatic without a display or terminal", {}, false, {"kestram.so"}, windowOnly},
      {"window", {"--frontend", "window"}, true, {"kestram.so", "xcwindow.so", "libSDL2"}, {}},
      {"automatic on a display", {}, true, {"xcwindow.so", "libSDL2"}, {}},
  };
  for (const Case& c : cases) {
    gui::Home home(XCENTER_BIN, 50);
    gui::Child bar(home.command(c.args), home.env(c.display ? xvfb.name() : ""));
    // The widget asked for the level: the front end is open and the plug-in loaded.
    ASSERT_TRUE(eventually([&] { return !home.trace().empty(); })) << c.what << ": no widget";
    expectMaps(c, mappedFiles(bar.pid()));
    EXPECT_EQ(bar.terminate(), 128 + SIGTERM) << c.what;
  }
}

}  // namespace
