// The real xcenter as a Wayland panel in a real compositor (headless sway): docked with its
// exclusive zone on the edge and output it is given, drawn with the headless bar's pixels at
// the output's scale, following outputs that come and go, and driven by a virtual pointer and
// keyboard (wl_input) as a user's hand would: the widget traces what the headless bar traces
// for the same steps, and the menu and palette are popups that Esc and a click elsewhere close.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "os2x/pm.h"
#include "palette_layout.h"
#include "pulse_server.h"
#include "sway_support.h"
#include "cpu_use.h"
#include "drag_follow.h"
#include "ui.h"
#include "widget_lines.h"

namespace {

using gui::eventually;
using wltest::Sway;

constexpr int kStartVolume = 75;
// The widget with the System VIO face: 65 x 20 at the bar's left end; bar interior x 21..61.
constexpr int kWidgetCx = 65, kBarCy = 20;
using mvtest::dragLevel;
using mvtest::join;
using mvtest::kBarLeft;
using mvtest::kBarRight;
using mvtest::kDragAndArrows;
using mvtest::kPlay;
using mvtest::set;
using mvtest::Step;
using mvtest::traceOf;

struct Picture {
  std::vector<uint32_t> px;
  LONG cx = 0, cy = 0;
  uint32_t at(LONG x, LONG y) const { return px[size_t(y * cx + x)]; }
};

// The headless bar's picture after the same steps, with the same bar options.
Picture headlessBar(const std::vector<std::string>& options, const std::vector<Step>& steps,
                    std::vector<std::string>* trace = nullptr) {
  gui::Home h(XCENTER_BIN, kStartVolume);
  {
    std::ofstream script(h.path("script.txt"));
    for (const Step& s : steps) script << s.script << "\n";
    script << "shotbar " << h.path("bar.png").string() << "\n";
  }
  std::vector<std::string> args = {"--headless", "--script", h.path("script.txt").string()};
  args.insert(args.end(), options.begin(), options.end());
  gui::Child child(h.command(args), h.env(), h.path("headless.log"));
  EXPECT_EQ(child.wait(), 0) << h.read("headless.log");
  Picture p;
  EXPECT_TRUE(os2x::pm::readPng(h.path("bar.png").string(), &p.px, &p.cx, &p.cy));
  if (trace) *trace = h.trace();
  return p;
}

// Where the bar is in grim's picture: its top left in output pixels, each bar pixel k x k.
struct Placement {
  int x0, y0, k;
  int cx;  // the bar's width in bar pixels
};

// Output pixels of the bar that differ from the headless picture; beyond the headless bar's
// width (its desktop is 1024 wide) a full bar goes on in its last column's colours.
int wrongPixels(const Picture& screen, const Picture& bar, const Placement& at) {
  if (screen.px.empty() || bar.px.empty()) return -1;
  int wrong = 0;
  for (int y = 0; y < kBarCy * at.k; ++y)
    for (int x = 0; x < at.cx * at.k; ++x) {
      const LONG sx = at.x0 + x, sy = at.y0 + y;
      if (sx >= screen.cx || sy >= screen.cy) return -1;
      wrong += screen.at(sx, sy) != bar.at(std::min<LONG>(x / at.k, bar.cx - 1), y / at.k);
    }
  return wrong;
}

class WaylandBar : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!wltest::haveSway()) GTEST_SKIP() << "sway, swaymsg and grim are needed";
  }

  void startSway(int scale = 1) {
    sway_ = std::make_unique<Sway>(scale);
    ASSERT_TRUE(sway_->ok()) << "sway: " << sway_->why();
  }

  // The bar on sway's output, up once its exclusive zone is in the workspace's rectangle.
  void startBar(const std::vector<std::string>& args, const std::string& output = "HEADLESS-1",
                const std::map<std::string, std::string>& extraEnv = {}) {
    std::vector<std::string> all = {"--frontend", "wayland"};
    all.insert(all.end(), args.begin(), args.end());
    auto env = home_.env();
    for (const auto& [k, v] : sway_->env()) env[k] = v;
    for (const auto& [k, v] : extraEnv) env[k] = v;
    bar_ = std::make_unique<gui::Child>(home_.command(all), env, home_.path("bar.log"));
    const int full = fullHeight(output);
    ASSERT_TRUE(eventually([&] {
      return !home_.trace().empty() && sway_->workspaceRects()[output].height < full;
    })) << home_.read("bar.log")
        << sway_->log();
  }

  int fullHeight(const std::string& output) const {
    auto rects = sway_->outputRects();
    return rects.count(output) ? rects[output].height : -1;
  }

  Picture screen() const {
    Picture p;
    sway_->shot(&p.px, &p.cx, &p.cy);
    return p;
  }

  void expectBarShows(const Picture& headless, const Placement& at, const char* what) {
    park();
    eventually([&] { return wrongPixels(screen(), headless, at) == 0; });
    EXPECT_EQ(wrongPixels(screen(), headless, at), 0)
        << what << ": output pixels that differ from the headless bar (-1: none read)";
  }

  // The pointer's image is in the pictures: it waits in the top right corner while they are
  // taken, where it covers a few pixels that no check reads.
  void park() {
    if (input_) {
      ASSERT_TRUE((*input_)("move 1279 0 1280 800")) << input_->last();
    }
  }

  void input() {
    input_ = std::make_unique<wltest::Input>(WL_INPUT, *sway_);
    ASSERT_TRUE(input_->ok()) << "wl_input: " << input_->last();
  }

  // The pointer to widget pixel (x, y) of a bar at the bottom of a layout of w x h surface
  // units, each bar pixel k units.
  void pointTo(int x, int y, int k = 1, int w = 1280, int h = 800) {
    ASSERT_TRUE((*input_)("move " + std::to_string(x * k) + " " + std::to_string(h - (y + 1) * k) +
                          " " + std::to_string(w) + " " + std::to_string(h)))
        << input_->last();
  }

  // Each step as pointer actions, waited for until its trace lines are there.
  void run(const std::vector<Step>& steps, int k = 1, int w = 1280, int h = 800) {
    size_t want = home_.trace().size();
    for (const Step& s : steps) {
      std::istringstream in(s.script);
      std::string verb, arg;
      in >> verb;
      if (verb == "move") {
        int x = 0, y = 0;
        in >> x >> y;
        ASSERT_NO_FATAL_FAILURE(pointTo(x, y, k, w, h));
      } else if (verb == "down" || verb == "up" || verb == "click") {
        ASSERT_TRUE((*input_)(verb + " left")) << input_->last();
      } else if (verb == "wheel") {
        in >> arg;
        ASSERT_TRUE((*input_)(arg == "up" ? "wheel -1" : "wheel 1")) << input_->last();
      } else {
        FAIL() << "no pointer action for " << s.script;
      }
      want += s.trace.size();
      ASSERT_TRUE(eventually([&] { return home_.trace().size() >= want; }))
          << "after \"" << s.script << "\":\n"
          << join(home_.trace());
    }
  }

  gui::Home home_{XCENTER_BIN, kStartVolume};
  std::unique_ptr<Sway> sway_;
  std::unique_ptr<gui::Child> bar_;
  std::unique_ptr<wltest::Input> input_;
};

// Docked on its edge, with as much room kept free as it is high, in the headless bar's pixels
// at the output's scale (or --scale's).
TEST_F(WaylandBar, DocksOnItsEdgeWithTheHeadlessBarsPixels) {
  struct Case {
    const char* what;
    int outputScale;
    std::vector<std::string> args;
    Sway::Rect workspace;  // surface units
    Placement at;          // output pixels
  } cases[] = {
      {"bottom", 1, {}, {0, 0, 1280, 780}, {0, 780, 1, 1280}},
      {"top", 1, {"--top"}, {0, 20, 1280, 780}, {0, 0, 1, 1280}},
      {"a scale-2 output", 2, {}, {0, 0, 640, 380}, {0, 760, 2, 640}},
      {"--scale 2 on a scale-1 output", 1, {"--scale", "2"}, {0, 0, 1280, 760}, {0, 760, 2, 640}},
      {"compact at the start", 1, {"--length", "compact"}, {0, 0, 1280, 780}, {0, 780, 1, 65}},
      {"compact in the centre",
       1,
       {"--length", "compact", "--align", "centre"},
       {0, 0, 1280, 780},
       {(1280 - kWidgetCx) / 2, 780, 1, kWidgetCx}},
      {"compact at the end, on top",
       2,
       {"--length", "compact", "--align", "end", "--top"},
       {0, 20, 640, 380},
       {1280 - 2 * kWidgetCx, 0, 2, kWidgetCx}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(startSway(c.outputScale));
    ASSERT_NO_FATAL_FAILURE(startBar(c.args));
    const Sway::Rect ws = sway_->workspaceRects()["HEADLESS-1"];
    EXPECT_EQ(
        std::vector<int>({ws.x, ws.y, ws.width, ws.height}),
        std::vector<int>({c.workspace.x, c.workspace.y, c.workspace.width, c.workspace.height}));
    std::vector<std::string> options;
    for (const std::string& a : c.args)
      if (a != "--scale" && a != "2") options.push_back(a);
    expectBarShows(headlessBar(options, {}), c.at, c.what);
    EXPECT_EQ(bar_->terminate(), 128 + SIGTERM);
    sway_.reset();
  }
}

// The output is chosen by number or name; the bar follows its output away, and to the output
// it asked for when that comes.
TEST_F(WaylandBar, FollowsItsOutputAwayAndBack) {
  const struct {
    const char* monitor;
    const char* afterNewOutput;  // where the bar is once WL-3 came
  } cases[] = {{"1", "WL-3"}, {"WL-2", "WL-1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.monitor);
    Sway parent;
    ASSERT_TRUE(parent.ok()) << parent.why();
    sway_ = std::make_unique<Sway>(parent, 2);
    ASSERT_TRUE(sway_->ok()) << sway_->why();
    ASSERT_NO_FATAL_FAILURE(startBar({"--monitor", c.monitor}, "WL-2"));
    auto reserved = [&](const std::string& output) {
      return fullHeight(output) - sway_->workspaceRects()[output].height;
    };
    EXPECT_EQ(reserved("WL-2"), kBarCy);
    EXPECT_EQ(reserved("WL-1"), 0);

    ASSERT_TRUE(sway_->unplug("WL-2"));
    EXPECT_TRUE(eventually([&] { return reserved("WL-1") == kBarCy; })) << home_.read("bar.log");
    EXPECT_NE(home_.read("bar.log").find(
                  "xcenter: the bar's output WL-2 went away; the bar moves to WL-1\n"),
              std::string::npos)
        << home_.read("bar.log");

    ASSERT_TRUE(sway_->createOutput());
    const std::string other = std::string(c.afterNewOutput) == "WL-1" ? "WL-3" : "WL-1";
    EXPECT_TRUE(eventually([&] {
      return sway_->workspaceRects().count("WL-3") && reserved(c.afterNewOutput) == kBarCy &&
             reserved(other) == 0;
    })) << home_.read("bar.log");
    if (std::string(c.afterNewOutput) == "WL-3") {
      EXPECT_NE(home_.read("bar.log").find("xcenter: the bar moves to output WL-3\n"),
                std::string::npos)
          << home_.read("bar.log");
    }
    EXPECT_EQ(bar_->terminate(), 128 + SIGTERM);
    sway_.reset();
  }
}

TEST_F(WaylandBar, AnOutputThatIsNotThereIsSaid) {
  ASSERT_NO_FATAL_FAILURE(startSway());
  const struct {
    const char* monitor;
    const char* said;
  } cases[] = {
      {"1", "cannot open the display: it has no monitor 1; it has 1 (--monitor 0)"},
      {"DP-7", "cannot open the display: it has no output called DP-7 (HEADLESS-1)"},
  };
  for (const auto& c : cases) {
    auto env = home_.env();
    env["WAYLAND_DISPLAY"] = sway_->socket();
    gui::Child bar(home_.command({"--frontend", "wayland", "--monitor", c.monitor}), env,
                   home_.path("out.txt"));
    EXPECT_EQ(bar.wait(), 1) << c.monitor;
    EXPECT_NE(home_.read("out.txt").find(c.said), std::string::npos) << home_.read("out.txt");
  }
}

// The output's scale changes under the running bar: it is drawn again at the new scale.
TEST_F(WaylandBar, FollowsTheOutputsScale) {
  ASSERT_NO_FATAL_FAILURE(startSway(1));
  ASSERT_NO_FATAL_FAILURE(startBar({}));
  const Picture headless = headlessBar({}, {});
  expectBarShows(headless, {0, 780, 1, 1280}, "at scale 1");
  ASSERT_EQ(sway_->msgStatus("output HEADLESS-1 scale 2"), 0);
  EXPECT_TRUE(eventually([&] { return sway_->workspaceRects()["HEADLESS-1"].height == 380; }));
  expectBarShows(headless, {0, 760, 2, 640}, "at scale 2");
}

class WaylandBarScale : public WaylandBar, public ::testing::WithParamInterface<int> {};

TEST_P(WaylandBarScale, DragAndArrowsTraceAndShowWhatTheHeadlessBarDoes) {
  const int k = GetParam();
  ASSERT_NO_FATAL_FAILURE(startSway(k));
  ASSERT_NO_FATAL_FAILURE(startBar({}));
  ASSERT_NO_FATAL_FAILURE(input());
  ASSERT_NO_FATAL_FAILURE(run(kDragAndArrows, 1, 1280 / k, 800 / k));
  EXPECT_EQ(join(home_.trace()), join(traceOf(kStartVolume, kDragAndArrows)));
  std::vector<std::string> headlessTrace;
  expectBarShows(headlessBar({}, kDragAndArrows, &headlessTrace),
                 {0, 800 - kBarCy * k, k, 1280 / k}, "after the drag");
  EXPECT_EQ(bar_->terminate(), 128 + SIGTERM);
  std::vector<std::string> all = traceOf(kStartVolume, kDragAndArrows);
  all.push_back("query " + std::to_string(dragLevel(50) + 3));  // the unload persists the volume
  EXPECT_EQ(join(home_.trace()), join(all));
  EXPECT_EQ(join(headlessTrace), join(all)) << "the headless bar, same steps";
}

INSTANTIATE_TEST_SUITE_P(Scales, WaylandBarScale, ::testing::Values(1, 2));

// A wheel's notch is one step (its value and its discrete step come together, and count once);
// a touchpad's halves add up to one.
TEST_F(WaylandBar, WheelStepsOncePerNotchAndHalvesAddUp) {
  ASSERT_NO_FATAL_FAILURE(startSway());
  ASSERT_NO_FATAL_FAILURE(startBar({}));
  ASSERT_NO_FATAL_FAILURE(input());
  ASSERT_NO_FATAL_FAILURE(pointTo(40, 10));
  struct Case {
    const char* command;
    std::vector<std::string> trace;
  } cases[] = {
      {"wheel -1", {set(kStartVolume + 3)}},
      {"wheel 1", {set(kStartVolume)}},
      {"wheel 2", {set(kStartVolume - 3), set(kStartVolume - 6)}},
      {"scroll -7.5", {}},
      {"scroll -7.5", {set(kStartVolume - 3)}},
  };
  std::vector<std::string> want = {"query " + std::to_string(kStartVolume)};
  for (const Case& c : cases) {
    ASSERT_TRUE((*input_)(c.command)) << input_->last();
    want.insert(want.end(), c.trace.begin(), c.trace.end());
    // A step too many would come right after the ones awaited: a round trip of the bar's own
    // (the speaker's hover does nothing) orders it before the check.
    ASSERT_TRUE(eventually([&] { return home_.trace().size() >= want.size(); })) << c.command;
    EXPECT_EQ(join(home_.trace()), join(want)) << "after " << c.command;
  }
}

// The speaker fades out and back in; with the pulse backend the server's sink follows.
TEST_F(WaylandBar, SpeakerAndDragReachARealPulseAudioServer) {
  mdmtest::PulseServer pulse;
  std::string why;
  if (!pulse.start(&why)) GTEST_SKIP() << why;
  pulse.pactl("set-sink-volume @DEFAULT_SINK@ " + std::to_string(kStartVolume) + "%");
  ASSERT_NO_FATAL_FAILURE(startSway());
  ASSERT_NO_FATAL_FAILURE(
      startBar({}, "HEADLESS-1", {{"MMPM_AUDIO", "pulse"}, {"PULSE_SERVER", pulse.server()}}));
  ASSERT_NO_FATAL_FAILURE(input());
  auto sinkIs = [&](int v) {
    return mdmtest::eventually([&] {
      std::vector<int> p = pulse.sinkPercents();
      return !p.empty() && std::all_of(p.begin(), p.end(), [&](int x) { return x == v; });
    });
  };
  ASSERT_NO_FATAL_FAILURE(pointTo(10, 10));
  ASSERT_TRUE((*input_)("click left"));
  EXPECT_TRUE(sinkIs(0)) << "muted by the speaker: "
                         << pulse.pactl("get-sink-volume @DEFAULT_SINK@");
  ASSERT_TRUE((*input_)("click left"));
  EXPECT_TRUE(sinkIs(kStartVolume)) << pulse.pactl("get-sink-volume @DEFAULT_SINK@");
  ASSERT_NO_FATAL_FAILURE(pointTo(35, 3));
  ASSERT_TRUE((*input_)("down left"));
  ASSERT_NO_FATAL_FAILURE(pointTo(50, 3));
  ASSERT_TRUE((*input_)("up left"));
  EXPECT_TRUE(sinkIs(dragLevel(50))) << pulse.pactl("get-sink-volume @DEFAULT_SINK@");
}

// What changed on the screen outside the bar since `before`: the popups, as a rectangle of
// output pixels (w == 0 when nothing changed).
struct Box {
  int x = 0, y = 0, w = 0, h = 0;
};
Box changedAbove(const Picture& before, const Picture& now, int barTop) {
  int x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
  if (now.px.size() != before.px.size()) return {};
  for (LONG y = 0; y < std::min<LONG>(barTop, now.cy); ++y)
    for (LONG x = 0; x < now.cx; ++x)
      if (now.at(x, y) != before.at(x, y) && !(x >= now.cx - 24 && y < 32)) {
        x0 = std::min<int>(x0, int(x)), y0 = std::min<int>(y0, int(y));
        x1 = std::max<int>(x1, int(x)), y1 = std::max<int>(y1, int(y));
      }
  if (x1 < 0) return {};
  return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

constexpr int kMenuItems = 5, kAddWidgetItem = 2;

// A sink whose description is 10,000 characters long: hovering Output opens its submenu on the
// output, the name cut short (a buffer 50,000 pixels wide was never shown).
TEST_F(WaylandBar, ALongOutputNameOpensItsSubmenuOnTheOutput) {
  mdmtest::PulseServer pulse;
  std::string why;
  if (!pulse.start(&why)) GTEST_SKIP() << why;
  pulse.pactl(
      "load-module module-null-sink sink_name=second \"sink_properties=\\\"device."
      "description='Long name " +
      std::string(10000, 'x') + "'\\\"\"");
  ASSERT_NE(pulse.pactl("list short sinks").find("second"), std::string::npos);
  ASSERT_NO_FATAL_FAILURE(startSway());
  ASSERT_NO_FATAL_FAILURE(startBar(
      {}, "HEADLESS-1",
      {{"XCENTER_MIXER", "true"}, {"MMPM_AUDIO", "pulse"}, {"PULSE_SERVER", pulse.server()}}));
  ASSERT_NO_FATAL_FAILURE(input());
  park();
  usleep(300000);
  const Picture clean = screen();
  auto openNow = [&] {
    Box b, last{-1, -1, -1, -1};
    for (int i = 0; i < 100; ++i) {
      b = changedAbove(clean, screen(), 780);
      if (b.x == last.x && b.y == last.y && b.w == last.w && b.h == last.h) return b;
      last = b;
      usleep(50000);
    }
    return b;
  };
  ASSERT_NO_FATAL_FAILURE(pointTo(40, 14));
  ASSERT_TRUE((*input_)("click right"));
  Box menu;
  ASSERT_TRUE(eventually([&] { return (menu = openNow()).w > 0; })) << "no menu";
  // Palette, Mixer, Add widget, Output, Remove widget, Close.
  const int itemCy = (menu.h - 2) / 6;
  ASSERT_TRUE((*input_)("move " + std::to_string(menu.x + menu.w / 2) + " " +
                        std::to_string(menu.y + 1 + itemCy * 3 + itemCy / 2) + " 1280 800"));
  Box both;
  EXPECT_TRUE(eventually([&] { return (both = openNow()).w > menu.w + 100; }))
      << "the Output submenu did not open: " << both.w << " wide, the menu " << menu.w;
  EXPECT_LE(both.x + both.w, 1280) << "on the output";
  EXPECT_LE(both.w, menu.w + 2 + 331) << "the submenu is at most the widest label and margins";
}

class WaylandPopups : public WaylandBar {
 protected:
  void SetUp() override {
    WaylandBar::SetUp();
    if (IsSkipped()) return;
    ASSERT_NO_FATAL_FAILURE(startSway());
    // A mixer of its own, so that the menu has the same items wherever the test runs: the
    // palette, the mixer, Add widget, Remove widget, Close.
    ASSERT_NO_FATAL_FAILURE(startBar({}, "HEADLESS-1", {{"XCENTER_MIXER", "true"}}));
    ASSERT_NO_FATAL_FAILURE(input());
    expectBarShows(headlessBar({}, {}), {0, 780, 1, 1280}, "at the start");
    clean_ = screen();
  }

  // What is open above the bar now, once it stands still.
  Box openNow() {
    park();
    Box b, last{-1, -1, -1, -1};
    for (int i = 0; i < 100; ++i) {
      b = changedAbove(clean_, screen(), 780);
      if (b.x == last.x && b.y == last.y && b.w == last.w && b.h == last.h) return b;
      last = b;
      usleep(50000);
    }
    return b;
  }
  bool popupOpen() {
    return eventually([&] { return openNow().w > 0; });
  }
  bool popupsClosed() {
    return eventually([&] { return openNow().w == 0; });
  }

  // A right click on the widget; the menu's rectangle.
  Box openMenu() {
    pointTo(40, 14);
    EXPECT_TRUE((*input_)("click right"));
    EXPECT_TRUE(popupOpen()) << "no menu";
    return openNow();
  }
  // The centre of item i of a menu of n items, in surface units.
  void pointToItem(const Box& menu, int i, int n = kMenuItems) {
    const int itemCy = (menu.h - 2) / n;
    ASSERT_TRUE((*input_)("move " + std::to_string(menu.x + menu.w / 2) + " " +
                          std::to_string(menu.y + 1 + itemCy * i + itemCy / 2) + " 1280 800"));
  }

  Picture clean_;
};

TEST_F(WaylandPopups, EscAndAClickElsewhereCloseTheMenu) {
  const Box menu = openMenu();
  EXPECT_GT(menu.w, 20);
  EXPECT_EQ(menu.y + menu.h, 780) << "the menu stands on the bar";
  ASSERT_TRUE((*input_)("key esc down"));
  ASSERT_TRUE((*input_)("key esc up"));
  EXPECT_TRUE(popupsClosed()) << "Esc left the menu open";

  openMenu();
  const size_t traced = home_.trace().size();
  ASSERT_TRUE((*input_)("move 600 300 1280 800"));
  ASSERT_TRUE((*input_)("click left"));
  EXPECT_TRUE(popupsClosed()) << "a click elsewhere left the menu open";
  EXPECT_EQ(home_.trace().size(), traced) << "the click elsewhere reached the widget";
  // And the bar answers the pointer as before.
  ASSERT_NO_FATAL_FAILURE(pointTo(25, 14));
  ASSERT_TRUE((*input_)("click left"));
  EXPECT_TRUE(eventually([&] { return home_.trace().size() == traced + 1; }))
      << join(home_.trace());
  EXPECT_EQ(home_.trace().back(), set(kStartVolume - 3));
}

TEST_F(WaylandPopups, AddWidgetFromTheMenu) {
  const Box menu = openMenu();
  ASSERT_NO_FATAL_FAILURE(pointToItem(menu, kAddWidgetItem));
  ASSERT_TRUE((*input_)("click left"));
  // The submenu of classes opens right of the item; its first item is the widget's class.
  Box both;
  ASSERT_TRUE(eventually([&] { return (both = openNow()).w > menu.w; })) << "no submenu";
  const Box sub = {menu.x + menu.w, both.y, both.x + both.w - menu.x - menu.w, 0};
  const int itemCy = (menu.h - 2) / kMenuItems;
  ASSERT_TRUE((*input_)("move " + std::to_string(sub.x + sub.w / 2) + " " +
                        std::to_string(menu.y + 1 + itemCy * kAddWidgetItem + itemCy / 2) +
                        " 1280 800"));
  ASSERT_TRUE((*input_)("click left"));
  EXPECT_TRUE(popupsClosed());
  // The new widget asks for the level as it is made, and stands right of the first.
  EXPECT_TRUE(eventually([&] { return home_.trace().size() == 2; })) << join(home_.trace());
  const Picture one = headlessBar({}, {});
  EXPECT_TRUE(eventually([&] {
    Picture s = screen();
    for (int x = 0; x < kWidgetCx; ++x)
      for (int y = 0; y < kBarCy; ++y)
        if (s.at(kWidgetCx + x, 780 + y) != one.at(x, y)) return false;
    return true;
  })) << "no second widget on the bar";
}

// The palette from the menu; a colour carried from it follows the pointer and is dropped on
// the bar (background), with Ctrl on the bar's level (foreground).
TEST_F(WaylandPopups, PaletteColoursFollowThePointerAndDropOnTheWidget) {
  const Box menu = openMenu();
  ASSERT_NO_FATAL_FAILURE(pointToItem(menu, 0));
  ASSERT_TRUE((*input_)("click left"));
  const xc::ui::PaletteLayout layout;
  Box palette;
  ASSERT_TRUE(eventually([&] {
    palette = openNow();
    return palette.w == layout.cx() && palette.h == layout.cy();
  })) << "no palette: "
      << palette.w << "x" << palette.h;
  const std::vector<LONG>& colours = xc::ui::paletteColours();
  struct Drop {
    LONG rgb;
    bool foreground;
    std::string saved;
  } drops[] = {
      {0xFF0000, false,
       "savesetup BGNDCOL=CCCCCC;TEXTCOL=000000;VOLMCOL=00FF00;MUTECOL=FF0000;VOLBGND=FF0000;"},
      {0x3366FF, true,
       "savesetup BGNDCOL=CCCCCC;TEXTCOL=000000;VOLMCOL=3366FF;MUTECOL=FF0000;VOLBGND=FF0000;"},
  };
  for (const Drop& d : drops) {
    const int i = int(std::find(colours.begin(), colours.end(), d.rgb) - colours.begin());
    const RECTL r = layout.swatch(i);
    const int sx = palette.x + int(r.xLeft + r.xRight) / 2;
    const int sy = palette.y + int(layout.cy() - 1 - (r.yBottom + r.yTop) / 2);
    ASSERT_TRUE((*input_)("move " + std::to_string(sx) + " " + std::to_string(sy) + " 1280 800"));
    ASSERT_TRUE((*input_)("down left"));
    ASSERT_NO_FATAL_FAILURE(pointTo(40, 3));
    // The colour beside the pointer, where PM has it: right of and above the pointer here.
    const POINTL o = xc::ui::PaletteLayout::dragOrigin({40, 3}, 1280, 800);
    const int left = int(o.x), top = 800 - int(o.y) - xc::ui::PaletteLayout::kDragSize;
    EXPECT_TRUE(eventually([&] {
      Picture s = screen();
      const int c = xc::ui::PaletteLayout::kDragSize / 2;
      return s.at(left + c, top + c) == uint32_t(d.rgb);
    })) << std::hex
        << d.rgb << " does not follow the pointer";
    const size_t before = home_.trace().size();
    if (d.foreground) {
      ASSERT_TRUE((*input_)("key ctrl down"));
    }
    ASSERT_TRUE((*input_)("up left"));
    if (d.foreground) {
      ASSERT_TRUE((*input_)("key ctrl up"));
    }
    ASSERT_TRUE(eventually([&] { return home_.trace().size() > before; }));
    EXPECT_EQ(home_.trace().back(), d.saved);
  }
  // Esc closes the palette.
  ASSERT_TRUE((*input_)("key esc down"));
  ASSERT_TRUE((*input_)("key esc up"));
  EXPECT_TRUE(popupsClosed()) << "Esc left the palette open";
}

// A colour carried off the palette stands beside the pointer wherever it goes (above the
// palette, far right, down by the bar), the palette staying where it is; dropped, nothing of it
// stays on the screen.
TEST_F(WaylandPopups, ADraggedColourFollowsThePointerEverywhereAndLeavesNothing) {
  const Box menu = openMenu();
  ASSERT_NO_FATAL_FAILURE(pointToItem(menu, 0));
  ASSERT_TRUE((*input_)("click left"));
  const xc::ui::PaletteLayout layout;
  Box palette;
  ASSERT_TRUE(eventually([&] {
    palette = openNow();
    return palette.w == layout.cx() && palette.h == layout.cy();
  })) << "no palette";
  const Picture withPalette = screen();
  const std::vector<LONG>& colours = xc::ui::paletteColours();
  const LONG red = 0xFF0000;
  const int i = int(std::find(colours.begin(), colours.end(), red) - colours.begin());
  const RECTL r = layout.swatch(i);
  ASSERT_TRUE((*input_)(
      "move " + std::to_string(palette.x + int(r.xLeft + r.xRight) / 2) + " " +
      std::to_string(palette.y + int(layout.cy() - 1 - (r.yBottom + r.yTop) / 2)) + " 1280 800"));
  ASSERT_TRUE((*input_)("down left"));
  const std::vector<wltest::ScreenPoint> path = {
      {palette.x + 20, palette.y - 60}, {1100, 150}, {700, 760}};
  ASSERT_NO_FATAL_FAILURE(wltest::expectColourFollows(
      path, 1280, 800, uint32_t(red), {palette.x + palette.w / 2, palette.y + 1}, withPalette,
      [&](int x, int y) {
        return (*input_)("move " + std::to_string(x) + " " + std::to_string(y) + " 1280 800");
      },
      [&] { return screen(); }));
  const size_t before = home_.trace().size();
  ASSERT_NO_FATAL_FAILURE(pointTo(40, 3));
  ASSERT_TRUE((*input_)("up left"));
  ASSERT_TRUE(eventually([&] { return home_.trace().size() > before; }));
  EXPECT_EQ(
      home_.trace().back(),
      "savesetup BGNDCOL=CCCCCC;TEXTCOL=000000;VOLMCOL=00FF00;MUTECOL=FF0000;VOLBGND=FF0000;");
  park();
  wltest::expectColourGone(path, 1280, 800, withPalette, [&] { return screen(); });
  // Nor where it was over the bar at the drop.
  const wltest::ScreenPoint overBar = wltest::dragColourAt({40, 796}, 1280, 800);
  const int dx = overBar.x, dy = overBar.y;
  EXPECT_TRUE(eventually([&] { return screen().at(dx, dy) != uint32_t(red); }))
      << "the colour stayed over the bar";
}

// A widget's tooltip is a popup of the bar that takes no grab: it shows once the pointer rests,
// above the bar; the bar still answers the pointer, and the menu opens over it.
TEST_F(WaylandPopups, ATooltipIsAPopupWithoutAGrab) {
  ASSERT_NO_FATAL_FAILURE(pointTo(40, 14));
  Box tip;
  // The pointer's image stays on the bar, below what is compared.
  ASSERT_TRUE(eventually([&] { return (tip = changedAbove(clean_, screen(), 780)).w > 0; }))
      << "no tooltip";
  EXPECT_EQ(tip.y + tip.h, 780 - 2) << "the tooltip stands 2 pixels above the widget, as PM has it";
  ASSERT_NO_FATAL_FAILURE(pointTo(25, 14));
  ASSERT_TRUE((*input_)("click left"));
  EXPECT_TRUE(eventually([&] { return home_.trace().size() == 2; })) << join(home_.trace());
  const Box menu = openMenu();
  EXPECT_GT(menu.w, 20);
  ASSERT_TRUE((*input_)("key esc down"));
  ASSERT_TRUE((*input_)("key esc up"));
  EXPECT_TRUE(popupsClosed()) << "the menu or the tooltip stayed";
  EXPECT_EQ(bar_->terminate(), 128 + SIGTERM) << home_.read("bar.log");
}

// The tooltip goes when the pointer leaves the bar for nothing of ours, at a press on the
// widget, and when the menu opens.
TEST_F(WaylandPopups, ATooltipGoesOnLeavingAtAPressAndWhenTheMenuOpens) {
  const struct {
    const char* name;
    const char* how;
  } cases[] = {
      {"the pointer left the bar", "move 1279 0 1280 800"},  // the corner changedAbove leaves out
      {"a press on the widget", "click middle"},
      {"the menu opened", "click right"},
  };
  for (const auto& c : cases) {
    ASSERT_NO_FATAL_FAILURE(pointTo(30, 10));
    ASSERT_NO_FATAL_FAILURE(pointTo(40, 14));
    ASSERT_TRUE(eventually([&] { return changedAbove(clean_, screen(), 780).w > 0; }))
        << c.name << ": no tooltip after a rest";
    const Box tip = changedAbove(clean_, screen(), 780);
    ASSERT_TRUE((*input_)(c.how)) << input_->last();
    // What is above the bar is no longer the tooltip: nothing, or the menu (which is larger).
    EXPECT_TRUE(eventually([&] {
      const Box now = changedAbove(clean_, screen(), 780);
      return now.w == 0 || now.h > tip.h;
    })) << c.name
        << ": the tooltip stayed";
    if (std::string(c.how) == "click right") {
      ASSERT_TRUE((*input_)("key esc down"));
      ASSERT_TRUE((*input_)("key esc up"));
    }
    EXPECT_TRUE(popupsClosed()) << c.name;
  }
}

// A key held in the menu repeats as the compositor says (its repeat_info: sway's 600 ms, then
// 25 a second): Down held walks the highlight on; let go, it stops.
TEST_F(WaylandPopups, AKeyHeldInTheMenuRepeats) {
  const Box menu = openMenu();
  ASSERT_GT(menu.w, 20);
  park();
  auto menuPixels = [&] {
    const Picture s = screen();
    std::vector<uint32_t> px;
    for (int y = menu.y; y < menu.y + menu.h; ++y)
      for (int x = menu.x; x < menu.x + menu.w; ++x) px.push_back(s.at(x, y));
    return px;
  };
  const std::vector<uint32_t> none = menuPixels();
  ASSERT_TRUE((*input_)("key down down"));
  std::vector<uint32_t> first;
  ASSERT_TRUE(eventually([&] { return (first = menuPixels()) != none; }))
      << "Down highlights nothing";
  EXPECT_TRUE(eventually([&] {
    const std::vector<uint32_t> now = menuPixels();
    return now != first && now != none;
  })) << "the held key did not repeat";
  ASSERT_TRUE((*input_)("key down up"));
  std::vector<uint32_t> settled = menuPixels(), next;
  // Once let go, the highlight stands still (25 a second would move it in 400 ms).
  EXPECT_TRUE(eventually([&] {
    usleep(400000);
    next = menuPixels();
    const bool still = next == settled;
    settled = next;
    return still;
  })) << "the key repeats after it was let go";
  ASSERT_TRUE((*input_)("key esc down"));
  ASSERT_TRUE((*input_)("key esc up"));
  EXPECT_TRUE(popupsClosed());
}

// Idle on the compositor, the bar is not run at all.
long long timesRun(pid_t pid) {
  const mvtest::CpuUse use = mvtest::cpuUse(pid);
  return use.ok ? static_cast<long long>(use.runs) : -1;
}

TEST_F(WaylandBar, IdleItIsNeverWoken) {
  ASSERT_NO_FATAL_FAILURE(startSway());
  ASSERT_NO_FATAL_FAILURE(startBar({}));
  expectBarShows(headlessBar({}, {}), {0, 780, 1, 1280}, "at the start");
  usleep(300000);  // the last frame's callback came
  const long long before = timesRun(bar_->pid());
  if (before < 0) GTEST_SKIP() << "this kernel keeps no schedstat";
  sleep(10);
  EXPECT_EQ(timesRun(bar_->pid()) - before, 0) << "times the bar was run in 10 s of nothing";
}

// A compositor that goes away ends the bar with one line and exit 1; the level is kept.
TEST_F(WaylandBar, ACompositorThatGoesAwayEndsTheBar) {
  ASSERT_NO_FATAL_FAILURE(startSway());
  ASSERT_NO_FATAL_FAILURE(startBar({}));
  ASSERT_NO_FATAL_FAILURE(input());
  ASSERT_NO_FATAL_FAILURE(pointTo(25, 14));
  ASSERT_TRUE((*input_)("click left"));
  ASSERT_TRUE(eventually([&] { return home_.trace().size() == 2; }));
  input_.reset();
  sway_->crash();
  EXPECT_EQ(bar_->wait(), 1);
  EXPECT_EQ(home_.read("bar.log"), "xcenter: the Wayland compositor went away\n");
  EXPECT_EQ(home_.read("mm/mmpm2.ini"), gui::Home::ini(kStartVolume - 3));
}

// Without a layer shell (weston) or without an answer, --frontend wayland says why in one line.
TEST(WaylandFrontend, ACompositorItCannotDockOnIsSaid) {
  std::unique_ptr<wltest::Weston> weston;
  if (gui::onPath("weston")) weston = std::make_unique<wltest::Weston>();
  gui::Home home(XCENTER_BIN, kStartVolume);
  struct Case {
    const char* what;
    std::string display, said;
  };
  std::vector<Case> cases = {
      {"no such socket", home.path("nothing-here").string(),
       "xcenter: cannot open the display: WAYLAND_DISPLAY=" + home.path("nothing-here").string() +
           ": No such file or directory\n"},
  };
  if (weston && weston->ok())
    cases.push_back({"weston", weston->socket(),
                     "xcenter: the Wayland compositor at WAYLAND_DISPLAY=" + weston->socket() +
                         " offers no layer shell (zwlr_layer_shell_v1), so the bar cannot dock "
                         "there\n"});
  for (const Case& c : cases) {
    auto env = home.env();
    env["WAYLAND_DISPLAY"] = c.display;
    gui::Child bar(home.command({"--frontend", "wayland"}), env, home.path("out.txt"));
    EXPECT_EQ(bar.wait(), 1) << c.what;
    EXPECT_EQ(home.read("out.txt"), c.said) << c.what;
  }
  if (!weston || !weston->ok()) GTEST_SKIP() << "weston is needed for the second case";
}

// A compositor that takes the connection and never answers (a sway stopped with SIGSTOP, or a
// socket that listens and accepts nothing) does not hang the start: --frontend wayland ends with
// exit 1 after the deadline, saying so; the automatic choice says it and goes on (headless here,
// with no DISPLAY and no terminal).
TEST(WaylandFrontend, ACompositorThatNeverAnswersIsSaidAfterItsDeadline) {
  gui::Home home(XCENTER_BIN, kStartVolume);
  gui::SilentListener silent(home.path("stopped-0").string());
  ASSERT_TRUE(silent.ok());
  std::unique_ptr<Sway> sway;
  std::vector<std::string> sockets = {home.path("stopped-0").string()};
  if (wltest::haveSway()) {
    sway = std::make_unique<Sway>();
    ASSERT_TRUE(sway->ok()) << sway->why();
    kill(sway->pid(), SIGSTOP);
    sockets.push_back(sway->socket());
  }
  for (const std::string& socket : sockets) {
    SCOPED_TRACE(socket);
    auto env = home.env();
    env["WAYLAND_DISPLAY"] = socket;
    env["DISPLAY"] = "";
    const std::string said = "WAYLAND_DISPLAY=" + socket + " does not answer within 3 s";
    {
      gui::Child bar(home.command({"--frontend", "wayland"}), env, home.path("named.txt"));
      EXPECT_EQ(bar.waitWithin(8000), 1) << home.read("named.txt");
      EXPECT_EQ(home.read("named.txt"), "xcenter: cannot open the display: " + said + "\n");
    }
    gui::Child bar(home.command({}), env, home.path("auto.txt"));
    ASSERT_TRUE(gui::eventually([&] { return !home.trace().empty(); })) << home.read("auto.txt");
    EXPECT_EQ(bar.terminate(), 128 + SIGTERM);
    EXPECT_NE(home.read("auto.txt").find("no wayland (" + said + ")"), std::string::npos)
        << home.read("auto.txt");
    std::filesystem::remove(home.path("trace.txt"));
  }
  if (!sway) GTEST_SKIP() << "sway is needed for the stopped compositor";
}

}  // namespace
