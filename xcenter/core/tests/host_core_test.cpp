// The host in process: the bar's layout as widgets come and go, the store behind it,
// XCM_SAVESETUP, window close, and an orderly end that happens once.
#define INCL_WIN
#include "host.h"

#include <os2x/pm.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "child.h"
#include "temp_folder.h"

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class HostInProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) setenv(v, dir_.c_str(), 1);
    setenv("XCENTER_PLUGINS", XCTEST_PLUGIN_ROOT "/swatch", 1);
    setenv("XCTEST_EVENTS", (dir_ + "/events.txt").c_str(), 1);
    unsetenv("MMBASE");
    options_.storePath = dir_ + "/widgets";
    std::ofstream(options_.storePath) << "xcenter-widgets 1\nXCTEST_SWATCH\tCOLOR=FF0000;\n"
                                         "XCTEST_SWATCH\tCOLOR=0000FF;\n";
  }
  // (x, cx, cy) of each widget window, in bar order.
  static std::vector<std::vector<LONG>> layout(xc::Host& host) {
    std::vector<std::vector<LONG>> out;
    for (HWND w = WinQueryWindow(host.barWindow(), QW_TOP); w; w = WinQueryWindow(w, QW_NEXT)) {
      SWP swp{};
      WinQueryWindowPos(w, &swp);
      out.push_back({swp.x, swp.cx, swp.cy});
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  mvtest::TempFolder folder_{"xchost"};
  std::string dir_ = folder_.str();
  xc::Options options_;
};

TEST_F(HostInProcess, WidgetsComeAndGoAndTheStoreFollows) {
  xc::Host host(options_);
  std::string error;
  ASSERT_TRUE(host.start(&error)) << error;
  os2x::pm::pumpMessages(host.hab());
  using L = std::vector<std::vector<LONG>>;
  EXPECT_EQ(layout(host), (L{{0, 30, 24}, {30, 30, 24}}));

  HWND first = host.firstWidgetWindow();
  ASSERT_TRUE(host.removeWidget(first));
  os2x::pm::pumpMessages(host.hab());
  EXPECT_EQ(layout(host), (L{{0, 30, 24}})) << "the bar closes the gap";
  EXPECT_EQ(slurp(options_.storePath).find("FF0000"), std::string::npos);

  ASSERT_TRUE(host.addWidget("XCTEST_SWATCH"));
  os2x::pm::pumpMessages(host.hab());
  EXPECT_EQ(layout(host), (L{{0, 30, 24}, {30, 30, 24}}));
  EXPECT_FALSE(host.addWidget("NO_SUCH_CLASS"));

  const char setup[] = "COLOR=00FF00;";
  HWND hwnd = host.firstWidgetWindow();
  EXPECT_EQ(
      LONGFROMMR(WinSendMsg(host.barWindow(), XCM_SAVESETUP, MPFROMHWND(hwnd), MPFROMP(setup))),
      ULONG(TRUE));
  EXPECT_EQ(LONGFROMMR(WinSendMsg(host.barWindow(), XCM_SAVESETUP, MPFROMHWND(host.barWindow()),
                                  MPFROMP(setup))),
            ULONG(FALSE))
      << "not a widget of the bar";
  EXPECT_EQ(
      slurp(options_.storePath),
      "xcenter-widgets 1\n# One widget a line, in bar order: widget class, a tab, setup string.\n"
      "XCTEST_SWATCH\tCOLOR=00FF00;\nXCTEST_SWATCH\t\n");

  std::vector<xc::HostServices::WidgetClassInfo> classes = host.widgetClasses();
  EXPECT_NE(std::find_if(classes.begin(), classes.end(),
                         [](const auto& c) {
                           return c.widgetClass == "XCTEST_SWATCH" && c.title == "Test Swatch";
                         }),
            classes.end());

  EXPECT_FALSE(host.quitRequested());
  WinSendMsg(host.barWindow(), WM_CLOSE, MPVOID, MPVOID);
  EXPECT_TRUE(host.quitRequested()) << "closing the bar ends the run";
  host.shutdown();
  host.shutdown();
  EXPECT_EQ(slurp(dir_ + "/events.txt"),
            "create\ncreate\ndestroy\ncreate\ndestroy\ndestroy\nuninit\nunload\n");
}

// A widget that refuses creation is reported and left out of the bar, but keeps its place in
// the store; the bar docks at the top with the height it was given.
TEST_F(HostInProcess, RefusedWidgetKeepsItsStoreEntryAndTheBarDocksAtTheTop) {
  std::ofstream(options_.storePath) << "xcenter-widgets 1\nXCTEST_SWATCH\tREFUSE=;\n"
                                       "XCTEST_SWATCH\tCOLOR=0000FF;\n";
  options_.frontendOptions.barAtTop = true;
  options_.height = 30;
  os2x::pm::setDesktopSize(800, 600);
  xc::Host host(options_);
  std::string error;
  ASSERT_TRUE(host.start(&error)) << error;
  os2x::pm::pumpMessages(host.hab());
  EXPECT_NE(std::find_if(host.messages().begin(), host.messages().end(),
                         [](const std::string& m) {
                           return m.find("refused to be created") != std::string::npos;
                         }),
            host.messages().end());
  using L = std::vector<std::vector<LONG>>;
  EXPECT_EQ(layout(host), (L{{0, 30, 30}}));
  SWP bar{};
  WinQueryWindowPos(host.barWindow(), &bar);
  EXPECT_EQ((std::vector<LONG>{bar.x, bar.y, bar.cx, bar.cy}),
            (std::vector<LONG>{0, 570, 800, 30}));
  const char setup[] = "COLOR=00FF00;";
  WinSendMsg(host.barWindow(), XCM_SAVESETUP, MPFROMHWND(host.firstWidgetWindow()), MPFROMP(setup));
  EXPECT_EQ(
      slurp(options_.storePath),
      "xcenter-widgets 1\n# One widget a line, in bar order: widget class, a tab, setup string.\n"
      "XCTEST_SWATCH\tREFUSE=;\nXCTEST_SWATCH\tCOLOR=00FF00;\n");
  host.shutdown();
}

// The store's lock is held from start to the end of the host: a second host on the same store
// does not start, and names the holder.
TEST_F(HostInProcess, SecondHostOnTheSameStoreDoesNotStart) {
  std::string error;
  {
    xc::Host first(options_);
    ASSERT_TRUE(first.start(&error)) << error;
    xc::Host second(options_);
    EXPECT_FALSE(second.start(&error));
    EXPECT_NE(error.find("already running (pid " + std::to_string(getpid()) + ")"),
              std::string::npos)
        << error;
    first.shutdown();
  }
  xc::Host third(options_);
  EXPECT_TRUE(third.start(&error)) << "the lock outlived its host: " << error;
  third.shutdown();
}

// "Mixer…" starts XCENTER_MIXER's program with its words, traced; one that cannot start is
// said and nothing else happens.
TEST_F(HostInProcess, TheMixerIsStartedAsTheSettingSays) {
  const std::string mixer = dir_ + "/my mixer", out = dir_ + "/mixer.txt";
  std::ofstream(mixer) << "#!/bin/sh\nprintf '%s|' \"$@\" > \"" + out + ".part\"\nmv \"" + out +
                              ".part\" \"" + out + "\"\n";
  std::filesystem::permissions(mixer, std::filesystem::perms::owner_all);
  options_.tracePath = dir_ + "/trace.txt";
  xc::Host host(options_);
  std::string error;
  ASSERT_TRUE(host.start(&error)) << error;
  setenv("XCENTER_MIXER", "/nonexistent/mixer --x", 1);
  EXPECT_FALSE(host.mixerCommand().empty()) << "the setting is offered as it stands";
  EXPECT_FALSE(host.startMixer());
  EXPECT_NE(slurp(options_.tracePath).find("mixer /nonexistent/mixer --x\n"), std::string::npos);
  // The program's path with a blank cannot be given in the setting: its words are split.
  setenv("XCENTER_MIXER", (dir_ + "/my").c_str(), 1);
  EXPECT_FALSE(host.startMixer());
  std::filesystem::rename(mixer, dir_ + "/my");
  setenv("XCENTER_MIXER", (dir_ + "/my 1;2 $HOME").c_str(), 1);
  EXPECT_TRUE(host.startMixer());
  gui::eventually([&] { return std::filesystem::exists(out); }, 10);
  EXPECT_EQ(slurp(out), "1;2|$HOME|") << "the words as they stand";
  unsetenv("XCENTER_MIXER");
  host.shutdown();
}

}  // namespace
