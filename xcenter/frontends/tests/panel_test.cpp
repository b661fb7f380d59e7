// The real xcenter as a desktop panel on a real X server: the window manager's hints read back
// with xprop, with no window manager and under openbox (the work area shrinks, workspaces change,
// the menu and the palette still work), the scale the desktop asks for, and the displays that are
// refused instead of running unseen.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "os2x/pm.h"

#include "gui_support.h"

namespace {

using gui::eventually;
namespace fs = std::filesystem;

constexpr int kStartVolume = 40;

std::string shell(const std::string& command, const fs::path& scratch) {
  std::system((command + " > " + scratch.string() + " 2>&1").c_str());
  return gui::readFile(scratch);
}

// One X server, optionally with openbox managing it, and one xcenter home.
class Panel : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "xprop", "xrdb", "xwininfo"})
      if (!gui::onPath(tool)) GTEST_SKIP() << tool << " is needed for the panel tests";
    xvfb_ = std::make_unique<gui::Xvfb>();
    ASSERT_TRUE(xvfb_->ok()) << "Xvfb did not start";
  }
  void TearDown() override {
    bar_.reset();
    wm_.reset();
  }

  void startOpenbox() {
    if (!gui::onPath("openbox")) GTEST_SKIP() << "openbox is needed";
    std::string why;
    wm_ = gui::startOpenbox(*xvfb_, home_.path(""), home_.path("openbox.log"), &why);
    ASSERT_TRUE(wm_) << why;
    ASSERT_TRUE(eventually([&] {
      return rootProp("_NET_WORKAREA").find("= 0, 0, 1024, 768") != std::string::npos;
    })) << rootProp("_NET_WORKAREA");
  }

  std::string x(const std::string& command) {
    return shell("DISPLAY=" + xvfb_->name() + " " + command, home_.path("x.out"));
  }
  std::string rootProp(const std::string& name) { return x("xprop -root " + name); }
  std::string prop(unsigned long id, const std::string& name) {
    return x("xprop -id " + std::to_string(id) + " " + name);
  }

  // Starts the bar and waits for its window to be mapped with the height it will keep.
  void start(const std::vector<std::string>& args, const std::map<std::string, std::string>& extra,
             int cy) {
    std::map<std::string, std::string> env = home_.env(xvfb_->name());
    env.insert(extra.begin(), extra.end());
    std::vector<std::string> all = {"--frontend", "window"};
    all.insert(all.end(), args.begin(), args.end());
    bar_ = std::make_unique<gui::Child>(home_.command(all), env, home_.path("window.log"));
    ASSERT_TRUE(eventually([&] {
      return xvfb_->find("^XCenter$", &g_, home_.path("geo")) && g_.h == cy &&
             x("xwininfo -id " + std::to_string(g_.id)).find("IsViewable") != std::string::npos;
    })) << "bar "
        << g_.w << "x" << g_.h << "\n"
        << home_.read("window.log") << "\nopenbox: " << home_.read("openbox.log") << "\n"
        << xvfb_->tree(home_.path("tree"));
  }

  gui::Home home_{XCENTER_BIN, kStartVolume};
  std::unique_ptr<gui::Xvfb> xvfb_;
  std::unique_ptr<gui::Child> wm_, bar_;
  gui::Xvfb::Geometry g_;
};

struct Placement {
  const char* name;
  bool openbox;
  std::vector<std::string> args;
  int x, y, w, h;        // where the bar's window is on the 1024 x 768 screen
  const char* strut;     // _NET_WM_STRUT_PARTIAL as xprop prints it
  const char* workarea;  // _NET_WORKAREA of the first workspace under openbox
};

const Placement kPlacements[] = {
    {"bottom, the whole edge",
     false,
     {},
     0,
     748,
     1024,
     20,
     "0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 1023",
     nullptr},
    {"top, compact at the end",
     false,
     {"--top", "--length", "compact", "--align", "end"},
     959,
     0,
     65,
     20,
     "0, 0, 20, 0, 0, 0, 0, 0, 959, 1023, 0, 0",
     nullptr},
    {"openbox, bottom, compact in the centre",
     true,
     {"--length", "compact", "--align", "centre"},
     479,
     748,
     65,
     20,
     "0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 479, 543",
     "0, 0, 1024, 748"},
    {"openbox, top at scale 2",
     true,
     {"--top", "--scale", "2"},
     0,
     0,
     1024,
     40,
     "0, 0, 40, 0, 0, 0, 0, 0, 0, 1023, 0, 0",
     "0, 40, 1024, 728"},
};

void PrintTo(const Placement& c, std::ostream* os) { *os << c.name; }

class PanelPlacement : public Panel, public ::testing::WithParamInterface<Placement> {};

// Type dock, its edge reserved, on every workspace; under openbox the work area leaves the bar
// out, the bar stays on a workspace switched to, and a click on it takes no focus.
TEST_P(PanelPlacement, DockedOnItsEdgeOnEveryWorkspace) {
  const Placement& c = GetParam();
  if (c.openbox) startOpenbox();
  start(c.args, {}, c.h);
  EXPECT_EQ(std::vector<int>({g_.x, g_.y, g_.w, g_.h}), std::vector<int>({c.x, c.y, c.w, c.h}))
      << c.name;
  EXPECT_EQ(prop(g_.id, "_NET_WM_WINDOW_TYPE"),
            "_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_DOCK\n")
      << c.name;
  EXPECT_EQ(prop(g_.id, "_NET_WM_STRUT_PARTIAL"),
            std::string("_NET_WM_STRUT_PARTIAL(CARDINAL) = ") + c.strut + "\n")
      << c.name;
  std::string four = c.strut;
  for (int commas = 0, i = 0; i < int(four.size()); ++i)
    if (four[size_t(i)] == ',' && ++commas == 4) four.resize(size_t(i));
  EXPECT_EQ(prop(g_.id, "_NET_WM_STRUT"), "_NET_WM_STRUT(CARDINAL) = " + four + "\n") << c.name;
  EXPECT_EQ(prop(g_.id, "_NET_WM_DESKTOP"), "_NET_WM_DESKTOP(CARDINAL) = 4294967295\n") << c.name;
  if (!c.openbox) {
    // Without a window manager the hints stay as the bar set them.
    EXPECT_NE(prop(g_.id, "_NET_WM_STATE").find("_NET_WM_STATE_STICKY"), std::string::npos)
        << c.name;
    return;
  }
  EXPECT_TRUE(eventually([&] {
    return rootProp("_NET_WORKAREA")
               .rfind(std::string("_NET_WORKAREA(CARDINAL) = ") + c.workarea, 0) == 0;
  })) << c.name
      << ": " << rootProp("_NET_WORKAREA");
  ASSERT_EQ(xvfb_->xdotool("set_desktop 2"), 0);
  ASSERT_TRUE(eventually(
      [&] { return rootProp("_NET_CURRENT_DESKTOP") == "_NET_CURRENT_DESKTOP(CARDINAL) = 2\n"; }));
  EXPECT_NE(x("xwininfo -id " + std::to_string(g_.id)).find("IsViewable"), std::string::npos)
      << c.name << ": the bar is gone on workspace 2";
  // The up arrow steps the volume; the bar does not become the active window.
  ASSERT_EQ(xvfb_->xdotool("mousemove " + std::to_string(g_.x + 60 * g_.h / 20) + " " +
                           std::to_string(g_.y + g_.h / 2) + " click 1"),
            0);
  ASSERT_TRUE(eventually([&] {
    return home_.read("trace.txt").find("set " + std::to_string(kStartVolume + 3)) !=
           std::string::npos;
  })) << home_.read("trace.txt");
  char id[32];
  std::snprintf(id, sizeof id, "0x%lx", g_.id);
  EXPECT_EQ(rootProp("_NET_ACTIVE_WINDOW").find(id), std::string::npos)
      << c.name << ": the bar took the focus";
}

INSTANTIATE_TEST_SUITE_P(Edges, PanelPlacement, ::testing::ValuesIn(kPlacements),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// Under openbox the menu opens, its first item opens the palette, and a colour dragged to the
// widget at the bottom edge shows above the pointer and becomes the widget's background.
TEST_F(Panel, MenuAndPaletteWorkUnderAWindowManager) {
  startOpenbox();
  start({"--scale", "1"}, {}, 20);
  ASSERT_EQ(xvfb_->xdotool("mousemove 40 758 click 3"), 0);
  gui::Xvfb::Geometry m;
  ASSERT_TRUE(eventually([&] { return xvfb_->find("^Menu$", &m, home_.path("geo")); }));
  ASSERT_EQ(xvfb_->xdotool("mousemove " + std::to_string(m.x + m.w / 2) + " " +
                           std::to_string(m.y + 1 + (m.h - 2) / 8) + " click 1"),
            0);
  gui::Xvfb::Geometry p;
  ASSERT_TRUE(eventually([&] { return xvfb_->find("^Colour palette$", &p, home_.path("geo")); }));
  // Swatch 3 (FF0000), the fourth of the top row.
  const std::string swatch =
      std::to_string(p.x + 3 + 3 * 16 + 7) + " " + std::to_string(p.y + 3 + 12 + 7);
  ASSERT_EQ(xvfb_->xdotool("mousemove " + swatch +
                           " mousedown 1 sleep 0.1 mousemove 30 740 sleep 0.1 mousemove 30 764"),
            0);
  // Below the pointer would be off the screen: the colour is above it.
  EXPECT_TRUE(eventually([&] { return xvfb_->pixel(30 + 8 + 7, 764 - 8 - 7) == 0xFF0000; }));
  ASSERT_EQ(xvfb_->xdotool("mouseup 1"), 0);
  EXPECT_TRUE(eventually([&] { return xvfb_->pixel(30, 766) == 0xFF0000; }))
      << "the widget's background after the drop";
}

struct ScaleCase {
  const char* name;
  const char* resources;  // loaded with xrdb, or nullptr
  std::map<std::string, std::string> env;
  std::vector<std::string> args;
  int cy;  // the bar's height on the screen
};

// The scale: --scale, else GDK_SCALE, else Xft.dpi (96 per step, rounded), else 1 here (Xvfb's
// own DPI is below 96 * 1.5).
TEST_F(Panel, ScaleComesFromTheDesktopSettings) {
  const ScaleCase cases[] = {
      {"nothing set", nullptr, {}, {}, 20},
      {"Xft.dpi 192", "Xft.dpi: 192", {}, {}, 40},
      {"Xft.dpi 144 rounds up", "Xft.dpi:\t144", {}, {}, 40},
      {"Xft.dpi 120 rounds down", "Xft.dpi: 120", {}, {}, 20},
      {"GDK_SCALE over Xft.dpi", "Xft.dpi: 192", {{"GDK_SCALE", "3"}}, {}, 60},
      {"--scale over both", "Xft.dpi: 192", {{"GDK_SCALE", "3"}}, {"--scale", "1"}, 20},
  };
  for (const ScaleCase& c : cases) {
    SCOPED_TRACE(c.name);
    x("xrdb -remove");
    if (c.resources) {
      std::ofstream(home_.path("res")) << c.resources << "\n";
      x("xrdb -merge " + home_.path("res").string());
    }
    start(c.args, c.env, c.cy);
    EXPECT_EQ(g_.h, c.cy);
    EXPECT_EQ(g_.y, 768 - c.cy) << "on the bottom edge";
    EXPECT_EQ(bar_->terminate(), 128 + SIGTERM) << "ends in order at SIGTERM";
    bar_.reset();
    ASSERT_TRUE(eventually([&] { return !xvfb_->find("^XCenter$", &g_, home_.path("geo")); }));
  }
}

struct RefusedCase {
  const char* name;
  const char* screen;  // a server of its own with this screen, or null for the test's
  std::map<std::string, std::string> env;
  std::vector<std::string> args;
  const char* says;
};

// A display that shows nothing, or nothing right, ends the start with exit 1 and says so, at
// once.
TEST_F(Panel, DisplayThatShowsNothingIsRefused) {
  const RefusedCase cases[] = {
      {"no display named",
       nullptr,
       {{"DISPLAY", ""}},
       {},
       "cannot open the display: neither DISPLAY"},
      {"a display that does not answer",
       nullptr,
       {{"DISPLAY", ":9999"}},
       {},
       "cannot open the display: DISPLAY=:9999"},
      {"a screen of 256 colours",
       "1024x768x8",
       {},
       {},
       "cannot open the display: its screen is not 24-bit true colour (depth 8)"},
      {"a screen of 16-bit colour",
       "1024x768x16",
       {},
       {},
       "cannot open the display: its screen is not 24-bit true colour (depth 16)"},
      {"a monitor it does not have",
       nullptr,
       {},
       {"--monitor", "3"},
       "cannot open the display: it has no monitor 3; it has 1 (--monitor 0)"},
  };
  for (const RefusedCase& c : cases) {
    std::unique_ptr<gui::Xvfb> own;
    if (c.screen) {
      own = std::make_unique<gui::Xvfb>(c.screen);
      ASSERT_TRUE(own->ok()) << c.name << ": Xvfb did not start";
    }
    std::map<std::string, std::string> env = home_.env((own ? *own : *xvfb_).name());
    for (const auto& [k, v] : c.env) env[k] = v;
    std::vector<std::string> args = {"--frontend", "window"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    gui::Child bar(home_.command(args), env, home_.path("refused.log"));
    EXPECT_EQ(bar.wait(), 1) << c.name;
    const std::string said = home_.read("refused.log");
    EXPECT_NE(said.find(std::string("xcenter: ") + c.says), std::string::npos)
        << c.name << ", said:\n"
        << said;
  }
}

// A display that takes the connection and never answers (a stopped server) does not hang the
// start: --frontend window ends with exit 1 after the deadline, saying so; the automatic choice
// says it and runs headless.
TEST_F(Panel, ADisplayThatNeverAnswersIsSaidAfterItsDeadline) {
  gui::Xvfb stopped;
  ASSERT_TRUE(stopped.ok());
  stopped.pause(true);
  const int n = 60000 + int(getpid() % 5000);
  gui::SilentListener silent("@/tmp/.X11-unix/X" + std::to_string(n));
  ASSERT_TRUE(silent.ok()) << "abstract socket for :" << n;
  const std::string displays[] = {stopped.name(), ":" + std::to_string(n)};
  for (const std::string& display : displays) {
    SCOPED_TRACE(display);
    const std::string said = "DISPLAY=" + display + " does not answer within 3 s";
    std::map<std::string, std::string> env = home_.env(display);
    {
      gui::Child bar(home_.command({"--frontend", "window"}), env, home_.path("named.log"));
      EXPECT_EQ(bar.waitWithin(8000), 1) << home_.read("named.log");
      EXPECT_EQ(home_.read("named.log"), "xcenter: cannot open the display: " + said + "\n");
    }
    gui::Child bar(home_.command({}), env, home_.path("auto.log"));
    ASSERT_TRUE(eventually([&] { return !home_.trace().empty(); })) << home_.read("auto.log");
    if (display == stopped.name()) {
      // The server runs again: the connection given up on completes and is closed, and the bar
      // that went on without it runs on.
      stopped.pause(false);
      usleep(500000);
      EXPECT_EQ(bar.waitWithin(0), -1) << "the bar ended when the server ran again";
    }
    EXPECT_EQ(bar.terminate(), 128 + SIGTERM);
    EXPECT_NE(home_.read("auto.log").find("no window (" + said + ")"), std::string::npos)
        << home_.read("auto.log");
    std::filesystem::remove(home_.path("trace.txt"));
  }
}

// The automatic choice says where the bar runs only when that is not where the user would look:
// on an X11 desktop nothing is said of Wayland, so a real error (a monitor the display lacks) is
// the first and only line; a Wayland display that is named and gone is said, once the bar is up.
TEST_F(Panel, WhereItRunsIsSaidOnlyWhenItIsNotWhereTheUserLooks) {
  const std::string nowhere = home_.path("no-compositor").string();
  const struct {
    const char* what;
    std::map<std::string, std::string> env;
    std::vector<std::string> args;
    int exitCode;  // -1: it runs, and is ended
    std::string said;
  } cases[] = {
      {"an X11 desktop", {}, {}, -1, ""},
      {"a monitor the display lacks",
       {},
       {"--monitor", "7"},
       1,
       "xcenter: cannot open the display: it has no monitor 7; it has 1 (--monitor 0)\n"},
      {"a Wayland display named and gone",
       {{"WAYLAND_DISPLAY", nowhere}},
       {},
       -1,
       "xcenter: no wayland (WAYLAND_DISPLAY=" + nowhere +
           ": No such file or directory): running in the window; see --help\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::map<std::string, std::string> env = home_.env(xvfb_->name());
    env["WAYLAND_DISPLAY"] = "";
    for (const auto& [k, v] : c.env) env[k] = v;
    gui::Child bar(home_.command(c.args), env, home_.path("where.log"));
    if (c.exitCode >= 0) {
      EXPECT_EQ(bar.waitWithin(10000), c.exitCode);
    } else {
      ASSERT_TRUE(eventually([&] { return xvfb_->find("^XCenter$", &g_, home_.path("geo")); }))
          << home_.read("where.log");
      EXPECT_EQ(bar.terminate(), 128 + SIGTERM);
    }
    EXPECT_EQ(home_.read("where.log"), c.said);
    ASSERT_TRUE(eventually([&] { return !xvfb_->find("^XCenter$", &g_, home_.path("geo")); }));
  }
}

// The display going away ends the bar in order: the widget is unloaded (and keeps the level),
// the reason is said, and the exit status is 1.
TEST_F(Panel, LosingTheDisplayEndsTheBarInOrder) {
  start({"--scale", "1"}, {}, 20);
  xvfb_.reset();
  EXPECT_EQ(bar_->wait(), 1);
  EXPECT_NE(home_.read("window.log").find("xcenter: the connection to the display was lost"),
            std::string::npos)
      << home_.read("window.log");
  const std::string query = "query " + std::to_string(kStartVolume);
  EXPECT_EQ(home_.read("trace.txt"), query + "\n" + query + "\n") << "queried at the unload";
}

// Without --frontend, a display that does not answer is not chosen: the bar runs headless (and
// ends in order at SIGTERM) instead of failing on the window.
TEST_F(Panel, AutomaticChoiceTriesTheDisplayFirst) {
  std::map<std::string, std::string> env = home_.env(":9999");
  gui::Child bar(home_.command({}), env, home_.path("auto.log"));
  ASSERT_TRUE(eventually([&] { return !home_.trace().empty(); })) << home_.read("auto.log");
  EXPECT_EQ(bar.terminate(), 128 + SIGTERM) << home_.read("auto.log");
  EXPECT_EQ(home_.read("auto.log").find("cannot open the display"), std::string::npos);
}

}  // namespace
