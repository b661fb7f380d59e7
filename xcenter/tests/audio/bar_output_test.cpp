// The bar on the window front end under Xvfb, on a real PulseAudio server with two null sinks.
// "Output ▸" lists both, the one in use checked; choosing the other makes it the server's
// default sink, and every widget shows its level and steps from it. The tooltip after a rest on
// a widget: its text, its place, following a change, gone at a press and on leaving.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gui_support.h"
#include "pulse_server.h"

namespace {

using mdmtest::eventually;

// Every window named "Menu", as xdotool finds them: the menu and its open submenu.
std::vector<gui::Xvfb::Geometry> menus(const gui::Xvfb& x, const gui::Home& home) {
  std::vector<gui::Xvfb::Geometry> out;
  const std::string scratch = home.path("menus").string();
  if (x.xdotool("search --name '^Menu$' getwindowgeometry --shell %@ > " + scratch +
                " 2>/dev/null") != 0)
    return out;
  std::istringstream in(gui::readFile(scratch));
  std::string line;
  gui::Xvfb::Geometry g;
  while (std::getline(in, line)) {
    std::sscanf(line.c_str(), "WINDOW=%lu", &g.id);
    std::sscanf(line.c_str(), "X=%d", &g.x);
    std::sscanf(line.c_str(), "Y=%d", &g.y);
    std::sscanf(line.c_str(), "WIDTH=%d", &g.w);
    if (std::sscanf(line.c_str(), "HEIGHT=%d", &g.h) == 1) out.push_back(g);
  }
  return out;
}

std::string at(int x, int y) { return std::to_string(x) + " " + std::to_string(y); }

long count(const std::vector<std::string>& lines, const std::string& line) {
  return std::count(lines.begin(), lines.end(), line);
}

// A window bar of two widgets on a private PulseAudio server (its sink at 46 %, and with
// `secondSink` another one at 35 %), on an X server of its own. No mixer is on the bar's PATH,
// so the menu's items stay where they are.
class WindowBarOnPulse : public ::testing::Test {
 protected:
  void start(bool secondSink, const std::string& secondName = "Second",
             const std::string& scale = "1") {
    for (const char* tool : {"Xvfb", "xdotool"})
      if (!gui::onPath(tool)) GTEST_SKIP() << tool << " is needed";
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << why;
    if (secondSink) {
      server.pactl(
          "load-module module-null-sink sink_name=second "
          "\"sink_properties=\\\"device.description='" +
          secondName + "'\\\"\"");
      server.pactl("set-sink-volume second 35%");
    }
    server.pactl("set-sink-volume @DEFAULT_SINK@ 46%");
    xvfb_ = std::make_unique<gui::Xvfb>();
    ASSERT_TRUE(xvfb_->ok());
    std::ofstream(home.path("widgets")) << "xcenter-widgets 1\nOZM_MASTER_QUENDAR\t\n"
                                           "OZM_MASTER_QUENDAR\t\n";
    auto env = home.env(xvfb_->name());
    env["MMPM_AUDIO"] = "pulse";
    env["PULSE_SERVER"] = server.server();
    env["PATH"] = home.path("").string();
    bar = std::make_unique<gui::Child>(home.command({"--frontend", "window", "--scale", scale,
                                                     "--store", home.path("widgets").string()}),
                                       env, home.path("bar.log"));
    ASSERT_TRUE(eventually([&] { return xvfb_->pixel(0, 767) == 0xCCCCCC; })) << "the bar shows";
  }
  void longOutputName(int scale);
  mdmtest::PulseServer server;
  gui::Home home{XCENTER_BIN, 46};
  std::unique_ptr<gui::Xvfb> xvfb_;
  std::unique_ptr<gui::Child> bar;
};

TEST_F(WindowBarOnPulse, ChoosingTheOtherSinkMovesTheDefaultAndEveryWidgetFollows) {
  start(true);
  if (IsSkipped() || HasFatalFailure()) return;
  gui::Xvfb& xvfb = *xvfb_;
  const std::vector<uint32_t> before = xvfb.grab(0, 748, 130, 20);

  // The menu over the first widget: five items, "Output ▸" the third.
  ASSERT_EQ(xvfb.xdotool("mousemove " + at(40, 753) + " click 3"), 0);
  std::vector<gui::Xvfb::Geometry> open;
  ASSERT_TRUE(eventually([&] { return (open = menus(xvfb, home)).size() == 1; })) << "a menu";
  const gui::Xvfb::Geometry menu = open[0];
  const int itemCy = (menu.h - 2) / 5;
  ASSERT_EQ(menu.h, 5 * itemCy + 2) << "five items of one height";
  ASSERT_EQ(xvfb.xdotool("mousemove " + at(menu.x + menu.w / 2, menu.y + 1 + 2 * itemCy + 2)), 0);
  ASSERT_TRUE(eventually([&] { return (open = menus(xvfb, home)).size() == 2; }))
      << "hovering Output opens its submenu";
  const gui::Xvfb::Geometry sub = open[0].id == menu.id ? open[1] : open[0];
  EXPECT_EQ(sub.h, 2 * itemCy + 2) << "both sinks are listed";
  // The first, the sink in use, is checked: a tick in its left margin.
  std::vector<uint32_t> margin = xvfb.grab(sub.x + 1, sub.y + 1, 7, itemCy);
  const uint32_t background = margin.front();
  EXPECT_TRUE(std::any_of(margin.begin(), margin.end(), [&](uint32_t p) {
    return p != background;
  })) << "the sink in use is checked";
  // The tick stands clear of its label: at least two empty columns between them.
  {
    const int w = 24;
    std::vector<uint32_t> row = xvfb.grab(sub.x + 1, sub.y + 1, w, itemCy);
    std::vector<bool> ink(size_t(w), false);
    for (int y = 0; y < itemCy; ++y)
      for (int x = 0; x < w; ++x)
        ink[size_t(x)] = ink[size_t(x)] || row[size_t(y * w + x)] != background;
    int x = 0;
    while (x < w && !ink[size_t(x)]) ++x;  // the tick
    while (x < w && ink[size_t(x)]) ++x;
    int gap = 0;
    while (x < w && !ink[size_t(x)]) ++x, ++gap;
    EXPECT_LT(x, w) << "a label after the tick";
    EXPECT_GE(gap, 2) << "the tick touches its text";
  }
  std::vector<uint32_t> second = xvfb.grab(sub.x + 1, sub.y + 1 + itemCy, 7, itemCy);
  EXPECT_TRUE(std::all_of(second.begin(), second.end(), [&](uint32_t p) {
    return p == background;
  })) << "the other is not";

  const size_t traced = home.trace().size();
  ASSERT_EQ(xvfb.xdotool("mousemove " + at(sub.x + sub.w / 2, sub.y + 1 + itemCy + itemCy / 2) +
                         " click 1"),
            0);
  EXPECT_TRUE(eventually([&] {
    return server.pactl("get-default-sink").find("second") != std::string::npos;
  })) << "the default sink moved";
  EXPECT_TRUE(eventually([&] {
    std::vector<std::string> t = home.trace();
    t.erase(t.begin(), t.begin() + long(std::min(traced, t.size())));
    return count(t, "query 35") >= 2;
  })) << "both widgets took the new sink's level";
  EXPECT_TRUE(eventually([&] {
    std::vector<uint32_t> now = xvfb.grab(0, 748, 130, 20);
    bool first = false, other = false;
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 130; ++x)
        if (now[size_t(y * 130 + x)] != before[size_t(y * 130 + x)])
          (x < 65 ? first : other) = true;
    return first && other;
  })) << "both widgets show it";
  EXPECT_EQ(menus(xvfb, home).size(), 0u) << "the menu closed";

  // The up arrow of the second widget steps from there, on the new sink.
  ASSERT_EQ(xvfb.xdotool("mousemove " + at(65 + 56, 753) + " click 1"), 0);
  EXPECT_TRUE(eventually([&] { return server.sinkPercents("second") == std::vector<int>(2, 38); }))
      << "the step reaches the new default sink";
  EXPECT_EQ(server.sinkPercents(server.sink()), std::vector<int>(2, 46)) << "the old one stays";

  // An output that came meanwhile is in the list the next time it opens.
  server.pactl("load-module module-null-sink sink_name=third");
  ASSERT_EQ(xvfb.xdotool("mousemove " + at(40, 753) + " click 3"), 0);
  ASSERT_TRUE(eventually([&] { return (open = menus(xvfb, home)).size() == 1; })) << "a menu";
  ASSERT_EQ(
      xvfb.xdotool("mousemove " + at(open[0].x + open[0].w / 2, open[0].y + 1 + 2 * itemCy + 2)),
      0);
  EXPECT_TRUE(eventually([&] {
    open = menus(xvfb, home);
    return open.size() == 2 && (open[0].h == 3 * itemCy + 2 || open[1].h == 3 * itemCy + 2);
  })) << "three sinks listed";
}

// A sink whose description is 10,000 characters long: the Output submenu opens (on the screen,
// at any scale) with the name cut to a sensible width and an ellipsis, never a size wrapped at
// 16 bits; the tooltip that names the output carries no control character in its window name.
void WindowBarOnPulse::longOutputName(int scale) {
  const std::string longName = "Long\tname " + std::string(10000, 'x');
  {
    start(true, longName, std::to_string(scale));
    if (IsSkipped() || HasFatalFailure()) return;
    gui::Xvfb& xvfb = *xvfb_;
    const int barTop = 768 - 20 * scale;
    ASSERT_EQ(xvfb.xdotool("mousemove " + at(40 * scale, barTop + 5 * scale) + " click 3"), 0);
    std::vector<gui::Xvfb::Geometry> open;
    ASSERT_TRUE(eventually([&] { return (open = menus(xvfb, home)).size() == 1; })) << "a menu";
    const gui::Xvfb::Geometry menu = open[0];
    const int itemCy = (menu.h - 2) / 5;
    ASSERT_EQ(xvfb.xdotool("mousemove " + at(menu.x + menu.w / 2, menu.y + 1 + 2 * itemCy + 2)), 0);
    ASSERT_TRUE(eventually([&] { return (open = menus(xvfb, home)).size() == 2; }))
        << "hovering Output opens its submenu";
    const gui::Xvfb::Geometry sub = open[0].id == menu.id ? open[1] : open[0];
    // At most the widest label (300 PM pixels) and the margins (the left one with room for the
    // tick), scaled; on the screen whole.
    EXPECT_LE(sub.w, (300 + 11 + 8 + 12 + 2) * scale);
    EXPECT_GE(sub.w, 200 * scale) << "shortened, not dropped";
    EXPECT_GE(sub.x, 0);
    EXPECT_LE(sub.x + sub.w, 1024);
    // The cut name ends in the three dots of an ellipsis: ink right of the label's last x.
    std::vector<uint32_t> row = xvfb.grab(sub.x, sub.y + 1 + itemCy / 2, sub.w, 1);
    EXPECT_TRUE(std::any_of(row.begin() + sub.w / 2, row.end(), [&](uint32_t p) {
      return p != row[1];
    })) << "the label reaches its end";
    ASSERT_EQ(xvfb.xdotool("mousemove 500 300 click 1"), 0);
    ASSERT_TRUE(eventually([&] { return menus(xvfb, home).empty(); }))
        << "a click elsewhere closes";

    // The tooltip over the widget names the output in use: its window name is one line.
    server.pactl("set-default-sink second");
    ASSERT_EQ(xvfb.xdotool("mousemove " + at(40 * scale, barTop + 10 * scale)), 0);
    gui::Xvfb::Geometry g;
    const std::string scratch = home.path("name").string();
    std::string name;
    ASSERT_TRUE(eventually([&] {
      if (!xvfb.find("^Volume ", &g, home.path("found"))) return false;
      xvfb.xdotool("getwindowname " + std::to_string(g.id) + " > " + scratch);
      name = gui::readFile(scratch);
      return !name.empty();
    })) << "no tooltip";
    name.pop_back();  // xdotool's line end
    EXPECT_TRUE(std::none_of(name.begin(), name.end(), [](char c) {
      return static_cast<unsigned char>(c) < 0x20;
    })) << name;
    EXPECT_LE(g.x + g.w, 1024 * 2) << "no width wrapped";
  }
}

TEST_F(WindowBarOnPulse, ALongOutputNameIsShortenedAndNoSizeWraps) { longOutputName(1); }
TEST_F(WindowBarOnPulse, ALongOutputNameAtScaleTwo) { longOutputName(2); }

// The tooltip shown, by the start of its text: its place, and its whole text in *text.
bool tooltip(const gui::Xvfb& x, const gui::Home& home, gui::Xvfb::Geometry* g,
             std::string* text = nullptr) {
  if (!x.find("^Volume ", g, home.path("found"))) return false;
  if (!text) return true;
  const std::string scratch = home.path("name").string();
  if (x.xdotool("getwindowname " + std::to_string(g->id) + " > " + scratch) != 0) return false;
  *text = gui::readFile(scratch);
  if (!text->empty() && text->back() == '\n') text->pop_back();
  return true;
}

TEST_F(WindowBarOnPulse, TooltipAfterARestNamesTheLevelAndTheOutput) {
  start(false);
  if (IsSkipped() || HasFatalFailure()) return;
  gui::Xvfb& xvfb = *xvfb_;
  std::string sinks = server.pactl("list sinks");
  size_t d = sinks.find("Description: ");
  ASSERT_NE(d, std::string::npos) << sinks;
  const std::string description = sinks.substr(d + 13, sinks.find('\n', d) - d - 13);
  gui::Xvfb::Geometry g;
  // On the number of the second widget (screen x 65 + 40), still.
  ASSERT_EQ(xvfb.xdotool("mousemove " + at(65 + 40, 753)), 0);
  const std::string first = "Volume 46 % \u2014 " + description;
  std::string text;
  ASSERT_TRUE(eventually([&] { return tooltip(xvfb, home, &g, &text); })) << "no tooltip";
  EXPECT_EQ(text, first);
  EXPECT_EQ(g.x, 65) << "at the widget's left edge";
  EXPECT_EQ(g.y + g.h, 748 - 2) << "just above the bar";
  EXPECT_GT(g.w, 40);
  EXPECT_LT(g.h, 20);

  server.pactl("set-sink-volume @DEFAULT_SINK@ 60%");
  EXPECT_TRUE(eventually([&] {
    return tooltip(xvfb, home, &g, &text) && text == "Volume 60 % \u2014 " + description;
  })) << "it follows the change while shown: "
      << text;
  server.pactl("set-sink-mute @DEFAULT_SINK@ 1");
  EXPECT_TRUE(eventually([&] {
    return tooltip(xvfb, home, &g, &text) && text == "Volume 60 % muted \u2014 " + description;
  })) << "muted: "
      << text;
  server.pactl("set-sink-mute @DEFAULT_SINK@ 0");

  ASSERT_EQ(xvfb.xdotool("mousedown 1"), 0);
  EXPECT_TRUE(eventually([&] { return !tooltip(xvfb, home, &g); })) << "gone at a press";
  ASSERT_EQ(xvfb.xdotool("mouseup 1"), 0);
  ASSERT_EQ(xvfb.xdotool("mousemove " + at(40, 753)), 0);  // the first widget, another rest
  EXPECT_TRUE(eventually([&] { return tooltip(xvfb, home, &g) && g.x == 0; }))
      << "a rest on the first widget shows it there";
  ASSERT_EQ(xvfb.xdotool("mousemove " + at(600, 758)), 0);  // the bar beyond the widgets
  EXPECT_TRUE(eventually([&] { return !tooltip(xvfb, home, &g); }))
      << "gone when the pointer leaves the widget";
}

}  // namespace
