// The real bar on a private accessibility bus, seen and used by a real assistive client
// (pyatspi, atspi_client.py): what it finds, what it reads, what setting and pressing do to the
// real PulseAudio sink and to the widget's pixels; and a bar without an assistive client maps
// none of it.
#include <gtest/gtest.h>

#include <os2x/pm.h>

#include <cstdio>
#include <cstring>
#include <regex>
#include <set>

#include "gui_support.h"
#include "pulse_server.h"
#include "a11y_bus.h"
#include "cpu_use.h"
#if XC_HAVE_WAYLAND
#  include "sway_support.h"
#endif

namespace {

using a11ytest::Bus;
using a11ytest::Sessions;
using gui::eventually;
namespace fs = std::filesystem;

// Read with stdio: libstdc++'s streams throw when the process ends while its maps are read.
std::set<std::string> mappedFiles(pid_t pid) {
  std::set<std::string> files;
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/maps").c_str(), "r");
  char buf[4096];
  while (f && std::fgets(buf, sizeof buf, f)) {
    const std::string line(buf, std::strcspn(buf, "\n"));
    size_t slash = line.rfind('/');
    if (slash != std::string::npos && line.find(".so", slash) != std::string::npos)
      files.insert(line.substr(slash + 1));
  }
  if (f) std::fclose(f);
  return files;
}

std::string mappedOf(const std::set<std::string>& files, const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) {
    bool any = false;
    for (const std::string& f : files) any = any || f.rfind(n, 0) == 0;
    out += n + (any ? " mapped\n" : " not mapped\n");
  }
  return out;
}

// The line of the client's tree for the object of that role and name.
std::string lineOf(const std::string& tree, const std::string& roleAndName) {
  for (const std::string& l : gui::lines(tree))
    if (l.find(roleAndName) != std::string::npos) return l;
  return "";
}

// How many lines of the tree name the role and name.
size_t countOf(const std::string& tree, const std::string& roleAndName) {
  size_t n = 0;
  for (const std::string& l : gui::lines(tree)) n += l.find(roleAndName) != std::string::npos;
  return n;
}

struct Extents {
  int x = 0, y = 0, cx = 0, cy = 0;
};
bool extentsOf(const std::string& line, Extents* e) {
  size_t at = line.find(" at=");
  return at != std::string::npos &&
         std::sscanf(line.c_str() + at, " at=%d,%d,%d,%d", &e->x, &e->y, &e->cx, &e->cy) == 4;
}

const std::vector<std::string> kA11yLibraries = {"xca11y.so", "libatk-1.0",  "libatk-bridge",
                                                 "libatspi",  "libglib-2.0", "libgobject-2.0",
                                                 "libdbus-1"};

// The module and every library under it are mapped only where an assistive client is there or
// the user asks; the bus is asked without mapping any of them.
TEST(A11yModule, MappedOnlyForAnAssistiveClientOrWhenAsked) {
  mvtest::TempFolder folder("xc-a11y");
  const Sessions sessions(folder.path());
  ASSERT_NO_FATAL_FAILURE(sessions.expectReady());
  const Bus &plain = sessions.plain, &quiet = sessions.quiet, &reader = sessions.reader;
  struct Case {
    const char* what;
    const Bus* bus;  // null: no session bus
    const char* asked;
    bool mapped;
  };
  const Case cases[] = {
      {"no session bus", nullptr, "", false},
      {"a session bus without the accessibility bus", &plain, "", false},
      {"the accessibility bus, no assistive client", &quiet, "", false},
      {"a screen reader, XCENTER_A11Y=0", &reader, "0", false},
      {"XCENTER_A11Y=1 without an assistive client", &quiet, "1", true},
      {"a screen reader", &reader, "", true},
  };
  for (const Case& c : cases) {
    gui::Home home(XCENTER_BIN, 50);
    auto env = home.env();
    if (c.bus) {
      for (const auto& [k, v] : c.bus->env("")) env[k] = v;
    } else {
      env["DBUS_SESSION_BUS_ADDRESS"] = "";
    }
    env["XCENTER_A11Y"] = c.asked;
    // The script's first picture is written once the bar runs: the module was loaded or not.
    std::ofstream(home.path("script.txt"))
        << "shot " << home.path("up.png").string() << "\nwait 60000\n";
    gui::Child bar(home.command({"--headless", "--script", home.path("script.txt").string()}), env,
                   home.path("out.txt"));
    ASSERT_TRUE(eventually([&] { return fs::exists(home.path("up.png")); }))
        << c.what << ": the bar did not come up\n"
        << home.read("out.txt");
    std::string want;
    for (const std::string& n : kA11yLibraries)
      want += n + (c.mapped ? " mapped\n" : " not mapped\n");
    if (!c.mapped) {
      EXPECT_EQ(mappedOf(mappedFiles(bar.pid()), kA11yLibraries), want) << c.what;
    } else {
      // On the bus: the client finds it.
      EXPECT_TRUE(eventually([&] {
        return !lineOf(c.bus->client({"tree"}), "slider 'Master Volume'").empty();
      })) << c.what
          << "\n"
          << c.bus->client({"tree"});
      EXPECT_EQ(mappedOf(mappedFiles(bar.pid()), {"xca11y.so", "libatk-bridge"}),
                "xca11y.so mapped\nlibatk-bridge mapped\n")
          << c.what;
    }
    EXPECT_EQ(bar.terminate(), 128 + SIGTERM) << c.what << "\n" << home.read("out.txt");
  }
}

// On the bus and idle, the bar sleeps: GLib's context waits in the front end's one wait, with
// no timer of its own running.
TEST(A11yModule, AnIdleBarOnTheBusIsNotWoken) {
  gui::Home home(XCENTER_BIN, 50);
  Bus bus(home.path("bus"), "");
  ASSERT_TRUE(bus.ok()) << bus.why();
  auto env = home.env();
  for (const auto& [k, v] : bus.env("")) env[k] = v;
  env["XCENTER_A11Y"] = "1";
  gui::Child bar(home.command({"--headless"}), env, home.path("out.txt"));
  ASSERT_TRUE(eventually([&] {
    return !lineOf(bus.client({"tree"}), "slider 'Master Volume'").empty();
  })) << home.read("out.txt");
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // the client's calls answered
  const mvtest::CpuUse before = mvtest::cpuUse(bar.pid());
  if (!before.ok) GTEST_SKIP() << "this kernel keeps no schedstat";
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const mvtest::CpuUse after = mvtest::cpuUse(bar.pid());
  EXPECT_LE(after.runs - before.runs, 2u) << "times the bar was run in one idle second";
  EXPECT_EQ(bar.terminate(), 128 + SIGTERM) << home.read("out.txt");
}

// The real bar in a window on Xvfb with openbox, on a private PulseAudio server, with a screen
// reader on the bus.
class A11yWindowBar : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "openbox", "pactl"})
      if (!gui::onPath(tool)) GTEST_SKIP() << tool << " is needed";
    std::string why;
    ASSERT_TRUE(pulse_.start(&why)) << why;
    xvfb_ = std::make_unique<gui::Xvfb>();
    ASSERT_TRUE(xvfb_->ok());
    wm_ = gui::startOpenbox(*xvfb_, home_.path(""), home_.path("openbox.log"), &why);
    ASSERT_TRUE(wm_) << why;
    bus_ = std::make_unique<Bus>(home_.path("bus"), xvfb_->name());
    ASSERT_TRUE(bus_->ok()) << bus_->why();
    int st = -1;
    bus_->client({"enable"}, &st);
    ASSERT_EQ(st, 0);
  }

  void start(int scale) {
    pulse_.pactl("set-sink-volume @DEFAULT_SINK@ 50%");
    auto env = home_.env(xvfb_->name());
    for (const auto& [k, v] : bus_->env(xvfb_->name())) env[k] = v;
    env["MMPM_AUDIO"] = "pulse";
    env["PULSE_SERVER"] = pulse_.server();
    bar_ = std::make_unique<gui::Child>(
        home_.command({"--frontend", "window", "--scale", std::to_string(scale)}), env,
        home_.path("window.log"));
    ASSERT_TRUE(eventually([&] { return !lineOf(tree(), "slider 'Master Volume'").empty(); }))
        << home_.read("window.log") << tree();
  }

  std::string tree() const { return bus_->client({"tree"}); }
  std::string slider() const { return lineOf(tree(), "slider 'Master Volume'"); }
  int sinkLevel() const {
    std::vector<int> p = pulse_.sinkPercents();
    return p.empty() ? -1 : p[0];
  }

  // A client that prints every value event from now on.
  void watch() {
    watch_ = std::make_unique<gui::Child>(
        std::vector<std::string>{"/usr/bin/python3", XC_A11Y_CLIENT, "watch", "600"},
        bus_->ownEnv(xvfb_->name()), home_.path("watch.out"));
    ASSERT_TRUE(eventually([&] {
      return home_.read("watch.out").find("ready") != std::string::npos;
    })) << home_.read("watch.out");
  }
  // After act, the slider's value event with value (and its text) comes.
  template <typename F>
  bool eventAfter(int value, F act) {
    const size_t before = home_.read("watch.out").size();
    act();
    const std::string want = "slider 'Master Volume' " + std::to_string(value) + " ";
    return eventually([&] {
      const std::string out = home_.read("watch.out");
      return out.size() > before && out.find(want, before) != std::string::npos;
    });
  }

  gui::Home home_{XCENTER_BIN, 50};
  mdmtest::PulseServer pulse_;
  std::unique_ptr<gui::Xvfb> xvfb_;
  std::unique_ptr<gui::Child> wm_;
  std::unique_ptr<Bus> bus_;
  std::unique_ptr<gui::Child> bar_, watch_;
};

// At scale 1 and 2: the positions the bus gives are the screen's.
TEST_P(A11yWindowBar, SliderReadsFollowsAndSetsTheMasterVolume) {
  const int k = GetParam();
  start(k);
  const std::string s = slider();
  gui::Xvfb::Geometry bar;
  ASSERT_TRUE(xvfb_->find("^XCenter$", &bar, home_.path("geo")));
  Extents at;
  ASSERT_TRUE(extentsOf(s, &at)) << s;
  EXPECT_EQ(std::to_string(at.x) + "," + std::to_string(at.y) + " " + std::to_string(at.cx) + "x" +
                std::to_string(at.cy),
            std::to_string(bar.x) + "," + std::to_string(bar.y) + " " + std::to_string(65 * k) +
                "x" + std::to_string(bar.h))
      << "the widget is at the bar's left end, 65 x 20 at scale 1";
  EXPECT_NE(s.find(" value=50 min=0 max=100 text='50 %'"), std::string::npos) << tree();
  for (const char* child :
       {"push button 'Volume down'", "push button 'Volume up'", "toggle button 'Mute'"})
    EXPECT_FALSE(lineOf(tree(), child).empty()) << child << "\n" << tree();

  // Another program changes the level: the event comes, with the new value.
  watch();
  EXPECT_TRUE(eventAfter(30, [&] { pulse_.pactl("set-sink-volume @DEFAULT_SINK@ 30%"); }))
      << home_.read("watch.out");
  // A click on the up arrow, where the bus says it is: a step of 3.
  Extents up;
  ASSERT_TRUE(extentsOf(lineOf(tree(), "push button 'Volume up'"), &up)) << tree();
  EXPECT_TRUE(eventAfter(33,
                         [&] {
                           xvfb_->xdotool("mousemove " + std::to_string(up.x + up.cx / 2) + " " +
                                          std::to_string(up.y + up.cy / 2) + " click 1");
                         }))
      << home_.read("watch.out") << tree();
  EXPECT_TRUE(eventually([&] { return sinkLevel() == 33; })) << sinkLevel();

  // Set through the Value interface: the sink, the slider and the widget's pixels.
  int st = -1;
  bus_->client({"set", "46"}, &st);
  EXPECT_EQ(st, 0);
  EXPECT_TRUE(eventually([&] { return sinkLevel() == 46; })) << sinkLevel();
  EXPECT_TRUE(eventually([&] {
    return slider().find("value=46 min=0 max=100 text='46 %'") != std::string::npos;
  })) << tree();

  // The headless bar started at 46 is what the window bar must show now.
  gui::Home twin(XCENTER_BIN, 46);
  std::ofstream(twin.path("script.txt")) << "shotbar " << twin.path("bar.png").string() << "\n";
  gui::Child headless(twin.command({"--headless", "--script", twin.path("script.txt").string()}),
                      twin.env(), twin.path("out.txt"));
  ASSERT_EQ(headless.wait(), 0) << twin.read("out.txt");
  std::vector<uint32_t> want;
  LONG cx = 0, cy = 0;
  ASSERT_TRUE(os2x::pm::readPng(twin.path("bar.png").string(), &want, &cx, &cy));
  Extents w;
  ASSERT_TRUE(extentsOf(slider(), &w));
  auto shown = [&] {
    std::vector<uint32_t> got = xvfb_->grab(w.x, w.y, w.cx, w.cy);
    for (int y = 0; y < w.cy; ++y)
      for (int x = 0; x < w.cx; ++x)
        if ((got[size_t(y * w.cx + x)] & 0xFFFFFF) !=
            (want[size_t((y / k) * cx + x / k)] & 0xFFFFFF))
          return false;
    return true;
  };
  EXPECT_TRUE(eventually(shown)) << "the widget does not show 46 as a widget started at 46 does";

  // Mute pressed: the fade runs to 0, the toggle reads checked; again brings 46 back.
  bus_->client({"action", "Mute"}, &st);
  EXPECT_EQ(st, 0);
  EXPECT_TRUE(eventually([&] { return sinkLevel() == 0; })) << sinkLevel();
  EXPECT_TRUE(eventually([&] {
    return lineOf(tree(), "toggle button 'Mute'").find(" checked") != std::string::npos &&
           slider().find("text='muted'") != std::string::npos;
  })) << tree();
  bus_->client({"action", "Mute"}, &st);
  EXPECT_EQ(st, 0);
  EXPECT_TRUE(eventually([&] { return sinkLevel() == 46; })) << sinkLevel();
  EXPECT_TRUE(eventually([&] {
    return lineOf(tree(), "toggle button 'Mute'").find(" checked") == std::string::npos;
  })) << tree();

  // The sound server gone: the slider says there is no output, as the widget does.
  pulse_.kill();
  EXPECT_TRUE(eventually([&] {
    return slider().find("text='no sound output'") != std::string::npos;
  })) << tree();
  EXPECT_EQ(bar_->terminate(), 128 + SIGTERM) << home_.read("window.log");
}
// While the menu is open the window bar has the keyboard: Esc closes it; Down, Right and Enter
// go through Add widget's submenu to a second widget. What the bus shows follows.
TEST_P(A11yWindowBar, KeysWorkTheMenuWhileItIsOpen) {
  start(GetParam());
  Extents w;
  ASSERT_TRUE(extentsOf(slider(), &w));
  const std::string over =
      "mousemove " + std::to_string(w.x + w.cx / 2) + " " + std::to_string(w.y + w.cy / 2);
  auto menuShown = [&] { return !lineOf(tree(), "menu 'Context menu'").empty(); };
  xvfb_->xdotool(over + " click 3");
  ASSERT_TRUE(eventually(menuShown)) << tree();
  xvfb_->xdotool("key Escape");
  EXPECT_TRUE(eventually([&] { return !menuShown(); })) << tree();
  xvfb_->xdotool(over + " click 3");
  ASSERT_TRUE(eventually(menuShown)) << tree();
  // Down to Add widget (its place depends on the items this desktop offers), Right into its
  // submenu, Down to its first class, Enter.
  std::vector<std::string> keys;
  bool inMenu = false;
  for (const std::string& l : gui::lines(tree())) {
    if (l.find("menu 'Context menu'") != std::string::npos) inMenu = true;
    if (!inMenu || l.find("menu 'Context menu'") != std::string::npos) continue;
    keys.push_back("Down");
    if (l.find("menu 'Add widget'") != std::string::npos) break;
  }
  keys.push_back("Right");
  for (const std::string& k : keys) {
    xvfb_->xdotool("key " + k);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  ASSERT_TRUE(eventually([&] { return !lineOf(tree(), "menu 'Submenu'").empty(); })) << tree();
  xvfb_->xdotool("key Down");
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  xvfb_->xdotool("key Return");
  auto sliders = [&] { return countOf(tree(), "slider 'Master Volume'"); };
  EXPECT_TRUE(eventually([&] { return sliders() == 2; })) << tree();
  EXPECT_EQ(bar_->terminate(), 128 + SIGTERM) << home_.read("window.log");
}

INSTANTIATE_TEST_SUITE_P(Scales, A11yWindowBar, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& i) {
                           return "scale" + std::to_string(i.param);
                         });

// In a terminal (tmux): the context menu opened from the keyboard (Shift+F10) is on the bus with
// its items; the client opens Add widget's submenu and takes Master Volume: two sliders.
TEST(A11yTerminalBar, TheMenuFromTheKeyboardIsOnTheBusAndItsItemsActivate) {
  if (!gui::onPath("tmux")) GTEST_SKIP() << "tmux is needed";
  gui::Home home(XCENTER_BIN, 50);
  Bus bus(home.path("bus"), "");
  ASSERT_TRUE(bus.ok()) << bus.why();
  std::string env = "env";
  for (const auto& [k, v] : bus.env("")) env += v.empty() ? "" : " " + k + "=" + v;
  env += " XCENTER_A11Y=1 ";
  gui::Tmux tmux(home.path("pane"), 160, 30, env + home.terminalCommand());
  ASSERT_TRUE(tmux.ok());
  auto tree = [&] { return bus.client({"tree"}); };
  ASSERT_TRUE(eventually([&] { return !lineOf(tree(), "slider 'Master Volume'").empty(); }))
      << home.read("terminal.log") << tree();
  // Tab: the keyboard's focus on the widget, as the bus says it.
  EXPECT_EQ(lineOf(tree(), "slider 'Master Volume'").find(" focused"), std::string::npos);
  tmux.type("\t");
  EXPECT_TRUE(eventually([&] {
    return lineOf(tree(), "slider 'Master Volume'").find(" focused") != std::string::npos;
  })) << tree();
  tmux.type("\x1b[21;2~");  // Shift+F10
  ASSERT_TRUE(eventually([&] { return !lineOf(tree(), "menu 'Context menu'").empty(); })) << tree();
  const std::string menu = tree();
  for (const char* item : {"menu item 'Colour palette\u2026'", "menu 'Add widget'",
                           "menu item 'Remove widget'", "menu item 'Close'"})
    EXPECT_FALSE(lineOf(menu, item).empty()) << item << "\n" << menu;
  int st = -1;
  bus.client({"action", "Add widget", "menu"}, &st);
  EXPECT_EQ(st, 0);
  ASSERT_TRUE(eventually([&] { return !lineOf(tree(), "menu item 'Master Volume'").empty(); }))
      << tree();
  bus.client({"action", "Master Volume", "menu item"}, &st);
  EXPECT_EQ(st, 0);
  auto sliders = [&] { return countOf(tree(), "slider 'Master Volume'"); };
  EXPECT_TRUE(eventually([&] { return sliders() == 2; })) << tree();
  EXPECT_TRUE(lineOf(tree(), "menu 'Context menu'").empty()) << "the menu closed\n" << tree();

  // The palette from the menu: its colours as named buttons, and its close box.
  tmux.type("\x1b[21;2~");
  ASSERT_TRUE(eventually([&] { return !lineOf(tree(), "menu 'Context menu'").empty(); }));
  bus.client({"action", "Colour palette\u2026", "menu item"}, &st);
  ASSERT_TRUE(eventually([&] { return !lineOf(tree(), "panel 'Colour palette'").empty(); }))
      << tree();
  size_t swatches = 0;
  for (const std::string& l : gui::lines(tree()))
    swatches += std::regex_search(l, std::regex("push button 'Colour #[0-9A-F]{6}'"));
  EXPECT_GT(swatches, 0u) << tree();
  bus.client({"action", "Close", "push button"}, &st);
  EXPECT_TRUE(eventually([&] { return lineOf(tree(), "panel 'Colour palette'").empty(); }))
      << tree();
}

#if XC_HAVE_WAYLAND
// The same in a headless sway, as a Wayland panel: found, read, set, muted and back.
TEST(A11yWaylandBar, SliderReadsSetsAndMutesAndTheMenuTakesKeys) {
  if (!wltest::haveSway() || !gui::onPath("pactl")) GTEST_SKIP() << "sway and pactl are needed";
  mdmtest::PulseServer pulse;
  std::string why;
  ASSERT_TRUE(pulse.start(&why)) << why;
  pulse.pactl("set-sink-volume @DEFAULT_SINK@ 50%");
  wltest::Sway sway;
  ASSERT_TRUE(sway.ok()) << sway.why();
  gui::Home home(XCENTER_BIN, 50);
  Bus bus(home.path("bus"), "");
  ASSERT_TRUE(bus.ok()) << bus.why();
  int st = -1;
  bus.client({"enable"}, &st);
  ASSERT_EQ(st, 0);
  auto env = home.env();
  for (const auto& [k, v] : bus.env("")) env[k] = v;
  env["WAYLAND_DISPLAY"] = sway.socket();
  env["MMPM_AUDIO"] = "pulse";
  env["PULSE_SERVER"] = pulse.server();
  gui::Child bar(home.command({"--frontend", "wayland"}), env, home.path("wayland.log"));
  auto slider = [&] { return lineOf(bus.client({"tree"}), "slider 'Master Volume'"); };
  ASSERT_TRUE(eventually([&] { return !slider().empty(); }))
      << home.read("wayland.log") << bus.client({"tree"});
  EXPECT_NE(slider().find(" value=50 min=0 max=100 text='50 %' at=0,780,65,20"), std::string::npos)
      << "on the 1280 x 800 output, at its bottom left:\n"
      << bus.client({"tree"});
  auto sink = [&] {
    std::vector<int> p = pulse.sinkPercents();
    return p.empty() ? -1 : p[0];
  };
  bus.client({"set", "46"}, &st);
  EXPECT_EQ(st, 0);
  EXPECT_TRUE(eventually([&] { return sink() == 46; })) << sink();
  pulse.pactl("set-sink-volume @DEFAULT_SINK@ 40%");
  EXPECT_TRUE(eventually([&] { return slider().find("value=40 ") != std::string::npos; }))
      << bus.client({"tree"});
  bus.client({"action", "Mute"}, &st);
  EXPECT_TRUE(eventually([&] { return sink() == 0; })) << sink();
  EXPECT_TRUE(eventually([&] {
    return lineOf(bus.client({"tree"}), "toggle button 'Mute'").find(" checked") !=
           std::string::npos;
  })) << bus.client({"tree"});
  bus.client({"action", "Mute"}, &st);
  EXPECT_TRUE(eventually([&] { return sink() == 40; })) << sink();

  // While its menu is open the panel has the keyboard: Esc closes the menu; Down to Add widget,
  // Right into its submenu, Down, Enter: a second widget.
  wltest::Input input(WL_INPUT, sway);
  ASSERT_TRUE(input.ok());
  auto menuShown = [&] { return !lineOf(bus.client({"tree"}), "menu 'Context menu'").empty(); };
  auto key = [&](const std::string& k) {
    return input("key " + k + " down") && input("key " + k + " up");
  };
  // A right click on the widget; once more when a loaded compositor let the first one pass
  // before the bar had the pointer.
  auto openMenu = [&] {
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (!input("move " + std::to_string(40 + attempt) + " 790 1280 800") || !input("click right"))
        return false;
      for (int i = 0; i < 50; ++i) {
        if (menuShown()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
    return false;
  };
  ASSERT_TRUE(openMenu()) << bus.client({"tree"});
  ASSERT_TRUE(key("esc"));
  EXPECT_TRUE(eventually([&] { return !menuShown(); })) << bus.client({"tree"});
  ASSERT_TRUE(openMenu()) << bus.client({"tree"});
  std::vector<std::string> keys;
  bool inMenu = false;
  for (const std::string& l : gui::lines(bus.client({"tree"}))) {
    const bool head = l.find("menu 'Context menu'") != std::string::npos;
    inMenu = inMenu || head;
    if (!inMenu || head) continue;
    keys.push_back("down");
    if (l.find("menu 'Add widget'") != std::string::npos) break;
  }
  keys.push_back("right");
  for (const std::string& k : keys) {
    ASSERT_TRUE(key(k)) << k << ": " << input.last();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  ASSERT_TRUE(eventually([&] { return !lineOf(bus.client({"tree"}), "menu 'Submenu'").empty(); }))
      << bus.client({"tree"});
  ASSERT_TRUE(key("down"));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  ASSERT_TRUE(key("enter"));
  auto sliders = [&] { return countOf(bus.client({"tree"}), "slider 'Master Volume'"); };
  EXPECT_TRUE(eventually([&] { return sliders() == 2; })) << bus.client({"tree"});
  EXPECT_EQ(bar.terminate(), 128 + SIGTERM) << home.read("wayland.log");
}
#endif

}  // namespace
