// The real xcenter with the real Master Volume widget (kestram.so) on the interactive front ends:
// a real pointer on an X server of its own (Xvfb, xdotool), SGR mouse reports in a real terminal
// (tmux). Each scenario is one table of headless script lines with the trace lines each adds;
// the window runs it as pointer actions, the headless bar runs it as its script, and both must
// trace the same lines and show the same pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "os2x/pm.h"
#include "palette_layout.h"
#include "ui.h"

#include "gui_support.h"
#include "widget_lines.h"

namespace {

using gui::eventually;
using gui::readFile;
namespace fs = std::filesystem;

using mvtest::dragLevel;
using mvtest::join;
using mvtest::kBarLeft;
using mvtest::kBarRight;
using mvtest::kDragAndArrows;
using mvtest::kPlay;
using mvtest::set;
using mvtest::Step;
using mvtest::traceOf;
constexpr int kStartVolume = 75;

// The real xcenter's home, with its headless twin for the same steps.
class Home : public gui::Home {
 public:
  Home() : gui::Home(XCENTER_BIN, kStartVolume) {}
  // The same steps on the headless bar; shotbar writes bar.png.
  int runHeadless(const std::vector<Step>& steps) const {
    std::ofstream script(path("script.txt"));
    for (const Step& s : steps) script << s.script << "\n";
    script << "shotbar " << path("bar.png").string() << "\n";
    script.close();
    gui::Child child(command({"--headless", "--script", path("script.txt").string()}), env(),
                     path("headless.log"));
    return child.wait();
  }
  // The whole-bar picture of runHeadless, 0xRRGGBB from the top left.
  std::vector<uint32_t> barPicture(LONG* cx, LONG* cy) const {
    std::vector<uint32_t> px;
    if (!os2x::pm::readPng(path("bar.png").string(), &px, cx, cy)) px.clear();
    return px;
  }
};

// The real bar in a window at scale s on an X server of its own, driven by xdotool.
class RealBar : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gui::onPath("Xvfb") || !gui::onPath("xdotool"))
      GTEST_SKIP() << "Xvfb and xdotool are needed";
    xvfb_ = std::make_unique<gui::Xvfb>();
    ASSERT_TRUE(xvfb_->ok()) << "Xvfb did not start";
  }

  void start(int scale) {
    scale_ = scale;
    deskCy_ = 768 / scale;
    bar_ = std::make_unique<gui::Child>(
        home_.command({"--frontend", "window", "--scale", std::to_string(scale)}),
        home_.env(xvfb_->name()), home_.path("window.log"));
    // The widget's grey at the bottom left of the screen: the bar is up and painted.
    ASSERT_TRUE(eventually([&] {
      return xvfb_->pixel(0, 767) == 0xCCCCCC && !home_.trace().empty();
    })) << home_.read("window.log");
    ASSERT_EQ(join(home_.trace()), join({"query " + std::to_string(kStartVolume)}));
  }

  // Screen position of widget pixel (x, y): the last screen column of its block, the first row.
  std::string at(int x, int y) const {
    return std::to_string(x * scale_ + scale_ - 1) + " " +
           std::to_string((deskCy_ - 1 - y) * scale_);
  }

  // Each step as pointer actions, each waited for until its trace lines are there: a step's
  // effect is seen before the next one starts, as a person's hand would have it.
  void run(const std::vector<Step>& steps) {
    size_t want = home_.trace().size();
    for (const Step& s : steps) {
      std::istringstream in(s.script);
      std::string verb, arg;
      int x = 0, y = 0;
      in >> verb;
      if (verb == "move") {
        in >> x >> y;
        pointer_ = at(x, y);
        ASSERT_EQ(xvfb_->xdotool("mousemove " + pointer_), 0);
      } else if (verb == "down" || verb == "up") {
        ASSERT_EQ(xvfb_->xdotool("mouse" + verb + " 1"), 0);
      } else if (verb == "click") {
        ASSERT_EQ(xvfb_->xdotool("click 1"), 0);
      } else if (verb == "wheel") {
        in >> arg;
        ASSERT_EQ(xvfb_->xdotool(arg == "up" ? "click 4" : "click 5"), 0);  // X's wheel buttons
      } else if (verb == "drop") {
        in >> verb >> arg;
        dropFromPalette(std::stol(arg, nullptr, 16), verb == "fg");
      } else {
        FAIL() << "no pointer action for " << s.script;
      }
      want += s.trace.size();
      ASSERT_TRUE(eventually([&] { return home_.trace().size() >= want; }))
          << "after \"" << s.script << "\":\n"
          << join(home_.trace());
    }
  }

  // Right click on the widget, the menu's first item "Colour palette…".
  void openPalette() {
    ASSERT_EQ(xvfb_->xdotool("mousemove " + at(40, 14) + " click 3"), 0);
    gui::Xvfb::Geometry menu;
    ASSERT_TRUE(eventually([&] { return xvfb_->find("^Menu$", &menu, home_.path("geo")); }));
    const int items = 4, itemCy = (menu.h - 2) / items;
    ASSERT_EQ(xvfb_->xdotool("mousemove " + std::to_string(menu.x + menu.w / 2) + " " +
                             std::to_string(menu.y + 1 + itemCy / 2) + " click 1"),
              0);
    ASSERT_TRUE(
        eventually([&] { return xvfb_->find("^Colour palette$", &palette_, home_.path("geo")); }));
  }

  // Press on the palette's swatch of rgb, carry it to where the pointer was, drop it (with Ctrl
  // for the foreground).
  void dropFromPalette(long rgb, bool foreground) {
    const std::vector<LONG>& colours = xc::ui::paletteColours();
    auto it = std::find(colours.begin(), colours.end(), LONG(rgb));
    ASSERT_NE(it, colours.end()) << std::hex << rgb << " is not in the palette";
    ASSERT_NE(palette_.id, 0u) << "the palette is not open";
    const xc::ui::PaletteLayout layout;
    RECTL r = layout.swatch(int(it - colours.begin()));
    std::string swatch =
        std::to_string(palette_.x + (r.xLeft + r.xRight) / 2 * scale_) + " " +
        std::to_string(palette_.y + (layout.cy() - 1 - (r.yBottom + r.yTop) / 2) * scale_);
    std::string drop = foreground ? "keydown ctrl mouseup 1 keyup ctrl" : "mouseup 1";
    ASSERT_EQ(
        xvfb_->xdotool("mousemove " + swatch + " mousedown 1 mousemove " + pointer_ + " " + drop),
        0);
  }

  // The bar on the screen against the headless picture of the same steps, scaled.
  void expectScreenIsHeadlessBar(const std::vector<Step>& steps) {
    Home headless;
    ASSERT_EQ(headless.runHeadless(steps), 0) << headless.read("headless.log");
    LONG cx = 0, cy = 0;
    std::vector<uint32_t> png = headless.barPicture(&cx, &cy);
    ASSERT_EQ(cx, 1024);
    ASSERT_EQ(cy, 20);
    const int w = int(cx / scale_) * scale_, h = 20 * scale_;  // the window's bar is 1024 / s wide
    auto wrongPixels = [&] {
      std::vector<uint32_t> screen = xvfb_->grab(0, 768 - h, w, h);
      if (screen.size() != size_t(w * h)) return w * h;
      int wrong = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          wrong += screen[size_t(y * w + x)] != png[size_t((y / scale_) * cx + x / scale_)];
      return wrong;
    };
    // The trace line comes as the widget acts; the present follows it.
    eventually([&] { return wrongPixels() == 0; });
    EXPECT_EQ(wrongPixels(), 0) << "screen pixels at scale " << scale_
                                << " that differ from the headless bar";
    traceHeadless_ = headless.trace();
  }

  std::unique_ptr<gui::Xvfb> xvfb_;
  Home home_;
  std::unique_ptr<gui::Child> bar_;
  gui::Xvfb::Geometry palette_;
  std::vector<std::string> traceHeadless_;
  std::string pointer_;
  int scale_ = 1, deskCy_ = 768;
};

class RealBarScale : public RealBar, public ::testing::WithParamInterface<int> {};

TEST_P(RealBarScale, DragAndArrowsTraceAndShowWhatTheHeadlessBarDoes) {
  ASSERT_NO_FATAL_FAILURE(start(GetParam()));
  ASSERT_NO_FATAL_FAILURE(run(kDragAndArrows));
  EXPECT_EQ(join(home_.trace()), join(traceOf(kStartVolume, kDragAndArrows)));
  expectScreenIsHeadlessBar(kDragAndArrows);
  EXPECT_EQ(bar_->terminate(), 128 + SIGTERM);
  std::vector<std::string> all = traceOf(kStartVolume, kDragAndArrows);
  all.push_back("query " + std::to_string(dragLevel(50) + 3));  // the unload persists the volume
  EXPECT_EQ(join(home_.trace()), join(all));
  EXPECT_EQ(join(traceHeadless_), join(all)) << "the headless bar, same steps";
}

INSTANTIATE_TEST_SUITE_P(Scales, RealBarScale, ::testing::Values(1, 2));

// The wheel over the widget steps like the arrows: up +3, down -3.
const std::vector<Step> kWheel = {
    {"move 40 10", {}},
    {"wheel up", {set(kStartVolume + 3)}},
    {"wheel up", {set(kStartVolume + 6)}},
    {"wheel down", {set(kStartVolume + 3)}},
    {"wheel down", {set(kStartVolume)}},
    {"wheel down", {set(kStartVolume - 3)}},
};

TEST_F(RealBar, WheelStepsTheVolumeAsTheHeadlessBarDoes) {
  ASSERT_NO_FATAL_FAILURE(start(1));
  ASSERT_NO_FATAL_FAILURE(run(kWheel));
  EXPECT_EQ(join(home_.trace()), join(traceOf(kStartVolume, kWheel)));
  expectScreenIsHeadlessBar(kWheel);
  std::vector<std::string> headless = traceOf(kStartVolume, kWheel);
  headless.push_back("query " + std::to_string(kStartVolume - 3));  // the unload persists it
  EXPECT_EQ(join(traceHeadless_), join(headless)) << "the headless bar, same steps";
}

// Without shared memory (a display across the network) the pictures go in the requests, and
// the screen shows the same pixels.
TEST_F(RealBar, ShowsTheSamePixelsWhereTheServerHasNoSharedMemory) {
  xvfb_ = std::make_unique<gui::Xvfb>("1024x768x24", std::vector<std::string>{"MIT-SHM"});
  ASSERT_TRUE(xvfb_->ok()) << "Xvfb without MIT-SHM did not start";
  ASSERT_NO_FATAL_FAILURE(start(3));
  ASSERT_NO_FATAL_FAILURE(run(kDragAndArrows));
  EXPECT_EQ(join(home_.trace()), join(traceOf(kStartVolume, kDragAndArrows)));
  expectScreenIsHeadlessBar(kDragAndArrows);
}

std::vector<Step> speakerClicks() {
  std::vector<std::string> out = {"query " + std::to_string(kStartVolume)}, in = {"query 0"};
  for (int v = kStartVolume - 3; v > 0; v -= 3) out.push_back(set(v));
  out.push_back(set(0));
  for (int v = 3; v < kStartVolume; v += 3) in.push_back(set(v));
  in.push_back(set(kStartVolume));
  return {{"move 10 10", {}}, {"click", out}, {"click", in}};
}

TEST_F(RealBar, SpeakerFadesOutAndBackIn) {
  ASSERT_NO_FATAL_FAILURE(start(1));
  const std::vector<Step> steps = speakerClicks();
  ASSERT_NO_FATAL_FAILURE(run({steps[0], steps[1]}));
  expectScreenIsHeadlessBar({steps[0], steps[1]});  // the muted look
  ASSERT_NO_FATAL_FAILURE(run({steps[2]}));
  EXPECT_EQ(join(home_.trace()), join(traceOf(kStartVolume, steps)));
}

// Colours from the palette: on the bar a background, with Ctrl the bar's colour; off the bar
// (on the number) the widget's background and its text.
const std::vector<Step> kDrops = {
    {"move 40 3", {}},
    {"drop bg FF0000",
     {"savesetup BGNDCOL=CCCCCC;TEXTCOL=000000;VOLMCOL=00FF00;MUTECOL=FF0000;VOLBGND=FF0000;"}},
    {"drop fg 3366FF",
     {"savesetup BGNDCOL=CCCCCC;TEXTCOL=000000;VOLMCOL=3366FF;MUTECOL=FF0000;VOLBGND=FF0000;"}},
    {"move 40 14", {}},
    {"drop bg FFFF00",
     {"savesetup BGNDCOL=FFFF00;TEXTCOL=000000;VOLMCOL=3366FF;MUTECOL=FF0000;VOLBGND=FF0000;"}},
    {"drop fg 800080",
     {"savesetup BGNDCOL=FFFF00;TEXTCOL=800080;VOLMCOL=3366FF;MUTECOL=FF0000;VOLBGND=FF0000;"}},
};

TEST_F(RealBar, PaletteFromTheContextMenuRecoloursTheWidgetAndTheStoreKeepsIt) {
  ASSERT_NO_FATAL_FAILURE(start(1));
  ASSERT_NO_FATAL_FAILURE(openPalette());
  ASSERT_NO_FATAL_FAILURE(run(kDrops));
  EXPECT_EQ(join(home_.trace()), join(traceOf(kStartVolume, kDrops)));
  // The trace line comes as the host takes the string; the store is written right after.
  const std::string stored = "OZM_MASTER_QUENDAR\t" + kDrops.back().trace[0].substr(10) + "\n";
  EXPECT_TRUE(eventually([&] {
    return home_.read("config/xcenter/widgets").find(stored) != std::string::npos;
  })) << home_.read("config/xcenter/widgets");
  expectScreenIsHeadlessBar(kDrops);
  EXPECT_EQ(join(traceHeadless_), join(traceOf(kStartVolume, kDrops)) + "query 75\n")
      << "the headless bar, same steps";
}

// "Mixer…", second in the menu, starts the mixer of XCENTER_MIXER with its words, on the bar's
// display, and the menu closes.
TEST_F(RealBar, MixerFromTheContextMenuStartsTheMixer) {
  const std::string mixer = home_.path("mixer").string(), out = home_.path("mixer.txt").string();
  std::ofstream(mixer) << "#!/bin/sh\nprintf '%s\\n' \"$DISPLAY\" \"$@\" > \"" << out
                       << ".part\" && mv \"" << out << ".part\" \"" << out << "\"\n";
  fs::permissions(mixer, fs::perms::owner_all);
  std::map<std::string, std::string> env = home_.env(xvfb_->name());
  env["XCENTER_MIXER"] = mixer + " --tab 3";
  scale_ = 1, deskCy_ = 768;
  gui::Child bar(home_.command({"--frontend", "window", "--scale", "1"}), env,
                 home_.path("window.log"));
  ASSERT_TRUE(eventually([&] {
    return xvfb_->pixel(0, 767) == 0xCCCCCC && !home_.trace().empty();
  })) << home_.read("window.log");
  ASSERT_EQ(xvfb_->xdotool("mousemove " + at(40, 14) + " click 3"), 0);
  gui::Xvfb::Geometry menu;
  ASSERT_TRUE(eventually([&] { return xvfb_->find("^Menu$", &menu, home_.path("geo")); }));
  const int items = 5, itemCy = (menu.h - 2) / items;
  ASSERT_EQ(menu.h, items * itemCy + 2) << "palette, mixer, add, remove, close";
  ASSERT_EQ(xvfb_->xdotool("mousemove " + std::to_string(menu.x + menu.w / 2) + " " +
                           std::to_string(menu.y + 1 + itemCy + itemCy / 2) + " click 1"),
            0);
  ASSERT_TRUE(eventually([&] { return fs::exists(out); })) << join(home_.trace());
  EXPECT_EQ(readFile(out), xvfb_->name() + "\n--tab\n3\n");
  EXPECT_NE(join(home_.trace()).find("mixer " + mixer + " --tab 3\n"), std::string::npos);
  EXPECT_TRUE(eventually([&] { return !xvfb_->find("^Menu$", &menu, home_.path("geo")); }))
      << "the menu closes";
}

// Both ways of ending unload in order: the widget persists the volume of the moment, the old
// file goes to the backup.
struct Ending {
  const char* name;
  int exitCode;
};

class RealBarEnding : public RealBar, public ::testing::WithParamInterface<Ending> {};

TEST_P(RealBarEnding, UnloadsInOrder) {
  ASSERT_NO_FATAL_FAILURE(start(1));
  const std::vector<Step> steps = {{"move 25 14", {}}, {"click", {set(kStartVolume - 3)}}};
  ASSERT_NO_FATAL_FAILURE(run(steps));
  if (GetParam().exitCode == 0) {
    gui::Xvfb::Geometry g;
    ASSERT_TRUE(xvfb_->find("^XCenter$", &g, home_.path("geo")));
    xvfb_->askToClose(g.id);
    EXPECT_EQ(bar_->wait(), 0);
  } else {
    EXPECT_EQ(bar_->terminate(), GetParam().exitCode);
  }
  EXPECT_EQ(join(home_.trace()), join({"query 75", set(72), "query 72"}));
  EXPECT_EQ(home_.read("mm/mmpm2.ini"), gui::Home::ini(kStartVolume - 3));
  EXPECT_EQ(home_.read("mm/mmpm2.bak"), gui::Home::ini(kStartVolume));
}

INSTANTIATE_TEST_SUITE_P(Endings, RealBarEnding,
                         ::testing::Values(Ending{"CloseWindow", 0},
                                           Ending{"Sigterm", 128 + SIGTERM}),
                         [](const ::testing::TestParamInfo<Ending>& i) {
                           return std::string(i.param.name);
                         });

// A terminal pane, as tmux captures it with colours, back to desktop pixels: a cell is two
// pixels, the upper half block's foreground above its background.
class Pane {
 public:
  // tmux writes each colour once where it changes, also across line ends.
  explicit Pane(const std::string& capture) {
    uint32_t fg = kNone, bg = kNone;
    for (const std::string& line : gui::lines(capture)) rows_.push_back(decode(line, &fg, &bg));
  }
  size_t rows() const { return rows_.size(); }
  // The upper (half 0) or lower (half 1) pixel of a cell, 0-based from the top left; kNone
  // where the terminal's own background shows.
  uint32_t at(size_t row, int half, size_t col) const {
    const std::vector<Cell>& r = rows_[row];
    return col < r.size() ? (half ? r[col].lower : r[col].upper) : kNone;
  }
  // Desktop pixel (x, row from the top).
  uint32_t pixel(int x, int fromTop) const {
    return at(size_t(fromTop / 2), fromTop % 2, size_t(x));
  }
  static constexpr uint32_t kNone = 0xFF000000;

 private:
  struct Cell {
    uint32_t upper, lower;
  };
  static void sgr(const std::string& params, uint32_t* fg, uint32_t* bg) {
    std::vector<int> p;
    std::istringstream in(params);
    for (std::string n; std::getline(in, n, ';');) p.push_back(n.empty() ? 0 : std::stoi(n));
    for (size_t i = 0; i < p.size(); ++i) {
      if ((p[i] == 38 || p[i] == 48) && i + 4 < p.size() && p[i + 1] == 2) {
        (p[i] == 38 ? *fg : *bg) = uint32_t(p[i + 2] << 16 | p[i + 3] << 8 | p[i + 4]);
        i += 4;
      } else if (p[i] == 0) {
        *fg = *bg = kNone;
      } else if (p[i] == 39) {
        *fg = kNone;
      } else if (p[i] == 49) {
        *bg = kNone;
      }
    }
  }
  static std::vector<Cell> decode(const std::string& line, uint32_t* pfg, uint32_t* pbg) {
    std::vector<Cell> cells;
    uint32_t& fg = *pfg;
    uint32_t& bg = *pbg;
    for (size_t i = 0; i < line.size();) {
      if (line[i] == '\x1b' && line.compare(i, 2, "\x1b[") == 0) {
        size_t end = line.find_first_of("ABCDEFGHJKSTfmhl", i + 2);
        if (end == std::string::npos) break;
        if (line[end] == 'm') sgr(line.substr(i + 2, end - i - 2), &fg, &bg);
        i = end + 1;
      } else if (line.compare(i, 3, "\u2580") == 0) {
        cells.push_back({fg, bg});
        i += 3;
      } else if (line.compare(i, 3, "\u2584") == 0) {
        cells.push_back({bg, fg});
        i += 3;
      } else {
        cells.push_back({bg, bg});
        i += (unsigned char)line[i] >= 0xC0 ? 3 : 1;
      }
    }
    return cells;
  }
  std::vector<std::vector<Cell>> rows_;
};

// The terminal: 120 x 30 cells, a desktop of 120 x 60 pixels, the bar on the bottom 10 rows.
// Cell column c (1-based) is widget x c - 1; cell row 29 is widget row 3.
TEST(RealBarTerminal, SgrDragSetsTheVolumeThePaneShowsTheBarAndQQuitsInOrder) {
  if (!gui::onPath("tmux")) GTEST_SKIP() << "tmux is needed for the terminal test";
  Home home;
  const std::string command = home.shellCommand({"--frontend", "terminal"});
  gui::Tmux tmux(home.path("pane"), 120, 30,
                 command + " 2>" + home.path("terminal.log").string() + "; sleep 30");
  ASSERT_TRUE(tmux.ok());
  ASSERT_TRUE(eventually([&] {
    return !home.trace().empty() && tmux.capture().find("\u2580") != std::string::npos;
  })) << home.read("terminal.log");
  const std::vector<Step> steps = {{"move 25 3", {}},
                                   {"down", {set(dragLevel(25))}},
                                   {"move 35 3", {set(dragLevel(35))}},
                                   {"move 45 3", {set(dragLevel(45))}},
                                   {"up", {kPlay}}};
  for (const char* report :
       {"[<35;26;29M", "[<0;26;29M", "[<32;36;29M", "[<32;46;29M", "[<0;46;29m"})
    tmux.type(std::string("\x1b") + report);
  ASSERT_TRUE(eventually([&] {
    return home.trace().size() >= traceOf(kStartVolume, steps).size();
  })) << join(home.trace());
  EXPECT_EQ(join(home.trace()), join(traceOf(kStartVolume, steps)));

  // The pane's bottom 10 rows are the headless bar's 20 pixel rows, its first 120 columns.
  Home headless;
  ASSERT_EQ(headless.runHeadless(steps), 0) << headless.read("headless.log");
  LONG cx = 0, cy = 0;
  std::vector<uint32_t> png = headless.barPicture(&cx, &cy);
  ASSERT_EQ(cy, 20);
  std::string firstWrong;
  auto wrongPixels = [&](const std::string& capture) {
    Pane pane(capture);
    if (pane.rows() != 30) return 120 * 20;
    int wrong = 0;
    firstWrong.clear();
    for (size_t row = 20; row < 30; ++row)
      for (int half = 0; half < 2; ++half)
        for (size_t col = 0; col < 120; ++col) {
          uint32_t want = png[size_t(int(row - 20) * 2 + half) * size_t(cx) + col],
                   got = pane.at(row, half, col);
          if (got == want) continue;
          if (!wrong++) {
            char where[96];
            std::snprintf(where, sizeof where, "first at x %zu, row %d: %06X instead of %06X\n",
                          col, int(row - 20) * 2 + half, got, want);
            firstWrong = where;
          }
        }
    return wrong;
  };
  eventually([&] { return wrongPixels(tmux.capture()) == 0; });
  std::string capture = tmux.capture();
  EXPECT_EQ(wrongPixels(capture), 0)
      << "pane pixels that differ from the headless bar, " << firstWrong << capture;

  tmux.type("q");
  ASSERT_TRUE(eventually([&] { return home.trace().size() > traceOf(kStartVolume, steps).size(); }))
      << join(home.trace());
  const std::string modes = "#{alternate_on} #{cursor_flag} #{mouse_sgr_flag} #{mouse_button_flag}";
  EXPECT_TRUE(eventually([&] { return tmux.display(modes) == "0 1 0 0\n"; }))
      << "the terminal is restored";
  EXPECT_EQ(home.trace().back(), "query " + std::to_string(dragLevel(45)));
  // The volume is queried, then written: the file may follow its trace line by a moment.
  eventually([&] { return home.read("mm/mmpm2.ini") == gui::Home::ini(dragLevel(45)); });
  EXPECT_EQ(home.read("mm/mmpm2.ini"), gui::Home::ini(dragLevel(45)));
  EXPECT_EQ(home.read("mm/mmpm2.bak"), gui::Home::ini(kStartVolume));
}

// The terminal bar in a 120 x 30 pane, up and showing the widget.
class RealBarTerminalPane : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gui::onPath("tmux")) GTEST_SKIP() << "tmux is needed for the terminal test";
    tmux_ = std::make_unique<gui::Tmux>(home_.path("pane"), 120, 30, home_.terminalCommand());
    ASSERT_TRUE(tmux_->ok());
    ASSERT_TRUE(eventually([&] {
      return !home_.trace().empty() && tmux_->capture().find("\u2580") != std::string::npos;
    })) << home_.read("terminal.log");
  }
  Home home_;
  std::unique_ptr<gui::Tmux> tmux_;
};

// SGR wheel reports (64 up, 65 down) over the widget step the volume by 3, as in the window.
TEST_F(RealBarTerminalPane, SgrWheelStepsTheVolume) {
  // Cell column 41, row 25 (1-based): widget x 40, y 9.
  for (const char* report : {"[<64;41;25M", "[<64;41;25M", "[<65;41;25M"})
    tmux_->type(std::string("\x1b") + report);
  const std::vector<std::string> want = {"query " + std::to_string(kStartVolume),
                                         set(kStartVolume + 3), set(kStartVolume + 6),
                                         set(kStartVolume + 3)};
  ASSERT_TRUE(eventually([&] { return home_.trace().size() >= want.size(); }))
      << join(home_.trace());
  EXPECT_EQ(join(home_.trace()), join(want));
}

// Two short drags that reach the bar in one read set the levels they set one report at a time:
// PM's queue keeps each report in its place and with its own position.
TEST_F(RealBarTerminalPane, TwoDragsInOneReadSetEachLevel) {
  const std::vector<Step> steps = {{"move 25 3", {}},
                                   {"down", {set(dragLevel(25))}},
                                   {"move 35 3", {set(dragLevel(35))}},
                                   {"up", {kPlay}},
                                   {"move 45 3", {}},
                                   {"down", {set(dragLevel(45))}},
                                   {"move 55 3", {set(dragLevel(55))}},
                                   {"up", {kPlay}}};
  std::string read;
  for (const char* report :
       {"[<0;26;29M", "[<32;36;29M", "[<0;36;29m", "[<0;46;29M", "[<32;56;29M", "[<0;56;29m"})
    read += std::string("\x1b") + report;
  tmux_->type(read);
  const std::vector<std::string> want = traceOf(kStartVolume, steps);
  ASSERT_TRUE(eventually([&] { return home_.trace().size() >= want.size(); }))
      << join(home_.trace());
  EXPECT_EQ(join(home_.trace()), join(want));
}

// The middle button (SGR button 1) over the number fades out as the speaker does.
TEST_F(RealBarTerminalPane, SgrMiddleClickMutesAsTheSpeakerDoes) {
  for (const char* report : {"[<1;41;25M", "[<1;41;25m"}) tmux_->type(std::string("\x1b") + report);
  std::vector<std::string> want = {"query " + std::to_string(kStartVolume),
                                   "query " + std::to_string(kStartVolume)};
  for (int v = kStartVolume - 3; v > 0; v -= 3) want.push_back(set(v));
  want.push_back(set(0));
  ASSERT_TRUE(eventually([&] { return home_.trace().size() >= want.size(); }))
      << join(home_.trace());
  EXPECT_EQ(join(home_.trace()), join(want));
}

struct TerminalLook {
  const char* name;
  const char* colorterm;
  int cols, rows;
  const char* has;     // in the pane's capture
  const char* hasNot;  // nor this
};

// 24-bit colour only where COLORTERM says the terminal has it, else the 256-colour palette; a
// terminal too small for the bar says so in one line instead of showing a cut widget.
TEST(RealBarTerminal, ColoursAndSizeAsTheTerminalHasThem) {
  if (!gui::onPath("tmux")) GTEST_SKIP() << "tmux is needed for the terminal test";
  const TerminalLook cases[] = {
      {"COLORTERM=truecolor", "truecolor", 120, 30, "38;2;0;255;0", "38;5;"},
      {"COLORTERM=24bit", "24bit", 120, 30, "38;2;0;255;0", "38;5;"},
      {"COLORTERM unset: the green of the cube", "", 120, 30, "38;5;46", "38;2;"},
      {"too narrow", "truecolor", 40, 30, "too small: needs 65x10, has 40x30", "\u2580"},
      {"too low", "truecolor", 120, 5,
       "xcenter: the terminal is too small for the bar: it needs 65 x 10 cells, this one has "
       "120 x 5",
       "\u2580"},
  };
  for (const TerminalLook& c : cases) {
    Home home;
    std::string command = home.shellCommand({"--frontend", "terminal"});
    command.replace(command.find("COLORTERM=truecolor"), 19,
                    std::string("COLORTERM=") + c.colorterm);
    gui::Tmux tmux(home.path("pane"), c.cols, c.rows,
                   command + " 2>" + home.path("terminal.log").string() + "; sleep 30");
    ASSERT_TRUE(tmux.ok()) << c.name;
    EXPECT_TRUE(eventually([&] {
      return !home.trace().empty() && tmux.capture().find(c.has) != std::string::npos;
    })) << c.name
        << "\n"
        << tmux.capture() << home.read("terminal.log");
    EXPECT_EQ(tmux.capture().find(c.hasNot), std::string::npos) << c.name << "\n" << tmux.capture();
  }
}

// A compact bar at the end of the edge stays there when the terminal is resized.
TEST(RealBarTerminal, CompactBarKeepsItsPlaceWhenTheTerminalIsResized) {
  if (!gui::onPath("tmux")) GTEST_SKIP() << "tmux is needed for the terminal test";
  Home home;
  gui::Tmux tmux(
      home.path("pane"), 120, 30,
      home.shellCommand({"--frontend", "terminal", "--length", "compact", "--align", "end"}) +
          " 2>" + home.path("terminal.log").string() + "; sleep 30");
  ASSERT_TRUE(tmux.ok());
  // The widget's 65 columns end at the last column; left of them the terminal shows through.
  auto endsAt = [&](int cols) {
    Pane pane(tmux.capture());
    if (pane.rows() < 30) return false;
    return pane.at(29, 0, size_t(cols - 1)) != Pane::kNone &&
           pane.at(29, 0, size_t(cols - 65)) != Pane::kNone &&
           pane.at(29, 0, size_t(cols - 66)) == Pane::kNone;
  };
  EXPECT_TRUE(eventually([&] { return endsAt(120); }))
      << tmux.capture() << home.read("terminal.log");
  tmux.run("resize-window -t t -x 100 -y 30");
  EXPECT_TRUE(eventually([&] { return endsAt(100); })) << tmux.capture();
}

// The smallest box (from the top left, end exclusive) around the pixels that differ between
// two panes of cx x cy desktop pixels: a window that opened.
struct Box {
  int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
  bool empty() const { return x1 < 0; }
  int w() const { return x1 - x0; }
  int h() const { return y1 - y0; }
};
Box changed(const Pane& before, const Pane& after, int cx, int cy) {
  Box b;
  for (int y = 0; y < cy; ++y)
    for (int x = 0; x < cx; ++x)
      if (before.pixel(x, y) != after.pixel(x, y))
        b = {std::min(b.x0, x), std::min(b.y0, y), std::max(b.x1, x + 1), std::max(b.y1, y + 1)};
  return b;
}

// The menu and the palette in a terminal of cols x rows cells, a desktop of cols x 2 rows pixels
// with the bar on its bottom 20 rows: large enough for the normal palette above the bar, and a
// standard one, where the menu covers the bar and the palette is the compact one. A cell's
// pointer stands on its upper pixel, so desktop row r from the top is cell row r / 2 + 1
// (1-based), and widget y is 2 rows - 1 - that row.
struct TerminalSize {
  const char* name;
  int cols, rows;
};

void PrintTo(const TerminalSize& t, std::ostream* os) { *os << t.cols << " x " << t.rows; }

class RealBarTerminalSize : public ::testing::TestWithParam<TerminalSize> {};

TEST_P(RealBarTerminalSize, PaletteFromTheMenuRecoloursTheWidget) {
  if (!gui::onPath("tmux")) GTEST_SKIP() << "tmux is needed for the terminal test";
  const int kCols = GetParam().cols, kRows = GetParam().rows, kCx = kCols, kCy = 2 * kRows;
  Home home;
  gui::Tmux tmux(home.path("pane"), kCols, kRows, home.terminalCommand());
  ASSERT_TRUE(tmux.ok());
  ASSERT_TRUE(eventually([&] {
    return !home.trace().empty() && Pane(tmux.capture()).pixel(0, kCy - 1) == 0xCCCCCC;
  })) << home.read("terminal.log");
  // The bar before the menu, once the pane has stopped changing (a slow start may still paint).
  std::string settled = tmux.capture(), next;
  ASSERT_TRUE(eventually([&] {
    next = tmux.capture();
    return std::exchange(settled, next) == next;
  }));
  const Pane bare(settled);
  // An SGR report at desktop pixel (x, row from the top): button code, press (M) or release (m).
  auto report = [&](int code, int x, int fromTop, char end) {
    tmux.type("\x1b[<" + std::to_string(code) + ";" + std::to_string(x + 1) + ";" +
              std::to_string(fromTop / 2 + 1) + end);
  };
  auto widgetRow = [&](int y) { return kCy - 1 - y; };
  // The right button over the number opens the menu; its first item opens the palette.
  report(2, 40, widgetRow(13), 'M');
  report(2, 40, widgetRow(13), 'm');
  // The menu once the pane has taken all of it: a slow bar's frame can be caught half written.
  Box menu;
  std::string shown = settled;
  ASSERT_TRUE(eventually([&] {
    next = tmux.capture();
    menu = changed(bare, Pane(next), kCx, kCy);
    return !menu.empty() && std::exchange(shown, next) == next;
  }));
  // The whole menu is on the pane: its frame around four items of the same height.
  const int itemCy = (menu.h() - 2) / 4;
  ASSERT_EQ(menu.h(), 4 * itemCy + 2)
      << "a box of " << menu.w() << " x " << menu.h() << " changed\n"
      << tmux.capture();
  report(0, menu.x0 + menu.w() / 2, menu.y0 + 1 + itemCy / 2, 'M');
  report(0, menu.x0 + menu.w() / 2, menu.y0 + 1 + itemCy / 2, 'm');
  const xc::ui::PaletteLayout layout = xc::ui::PaletteLayout::fitting(kCx, kCy - 20);
  Box palette;
  ASSERT_TRUE(eventually([&] {
    palette = changed(bare, Pane(tmux.capture()), kCx, kCy);
    return palette.w() == layout.cx() && palette.h() == layout.cy();
  })) << "a box of "
      << palette.w() << " x " << palette.h() << " changed\n"
      << tmux.capture();
  // Drags from a swatch to the bar: plainly the bar's background, with Ctrl (16) its colour.
  const std::vector<std::pair<int, std::string>> drops = {
      {0, "savesetup BGNDCOL=CCCCCC;TEXTCOL=000000;VOLMCOL=00FF00;MUTECOL=FF0000;VOLBGND=FF0000;"},
      {16,
       "savesetup BGNDCOL=CCCCCC;TEXTCOL=000000;VOLMCOL=3366FF;MUTECOL=FF0000;VOLBGND=FF0000;"}};
  const std::vector<LONG>& colours = xc::ui::paletteColours();
  std::vector<std::string> want = {"query " + std::to_string(kStartVolume)};
  for (const auto& [mods, line] : drops) {
    LONG rgb = mods ? 0x3366FF : 0xFF0000;
    RECTL r = layout.swatch(int(std::find(colours.begin(), colours.end(), rgb) - colours.begin()));
    int sx = palette.x0 + (r.xLeft + r.xRight) / 2,
        sy = palette.y0 + layout.cy() - 1 - (r.yBottom + r.yTop) / 2;
    report(0, sx, sy, 'M');
    report(32, 40, widgetRow(30), 'M');
    report(32 + mods, 40, widgetRow(3), 'M');
    report(mods, 40, widgetRow(3), 'm');
    want.push_back(line);
    ASSERT_TRUE(eventually([&] { return home.trace().size() >= want.size(); }))
        << join(home.trace());
  }
  EXPECT_EQ(join(home.trace()), join(want));
  const std::string stored = "OZM_MASTER_QUENDAR\t" + drops.back().second.substr(10) + "\n";
  EXPECT_TRUE(eventually([&] {
    return home.read("config/xcenter/widgets").find(stored) != std::string::npos;
  })) << home.read("config/xcenter/widgets");
  EXPECT_TRUE(eventually([&] { return Pane(tmux.capture()).pixel(20, widgetRow(3)) == 0xFF0000; }))
      << "the bar's frame in the dropped background";
  // A lone Esc (no sequence follows it) is the Esc key: the palette closes.
  auto paletteGone = [&] {
    const Pane now(tmux.capture());
    for (int y = palette.y0; y < palette.y0 + palette.h(); ++y)
      for (int x = palette.x0; x < palette.x0 + palette.w(); ++x)
        if (now.pixel(x, y) != bare.pixel(x, y)) return false;
    return true;
  };
  ASSERT_FALSE(paletteGone()) << "the palette is open";
  tmux.type("\x1b");
  EXPECT_TRUE(eventually(paletteGone)) << "Esc left the palette open\n" << tmux.capture();
  tmux.type("q");
  EXPECT_TRUE(eventually([&] { return home.trace().size() > want.size(); })) << "q ends the bar";
}

INSTANTIATE_TEST_SUITE_P(Terminals, RealBarTerminalSize,
                         ::testing::Values(TerminalSize{"Large160x70", 160, 70},
                                           TerminalSize{"Standard80x24", 80, 24}),
                         [](const ::testing::TestParamInfo<TerminalSize>& i) {
                           return std::string(i.param.name);
                         });

// The menu and the palette behave as popups under a window manager, beside another program (an
// xterm that has the keyboard focus): while one is open the bar holds the pointer and the
// keyboard, and a click in the other program, Esc or a switch of workspace closes it and lets
// them go. Nothing of it reaches the widget.
struct PopupClosing {
  const char* name;
  bool palette;
  const char* how;  // the xdotool command that closes it
};

void PrintTo(const PopupClosing& c, std::ostream* os) { *os << c.name; }

class RealBarPopups : public RealBar, public ::testing::WithParamInterface<PopupClosing> {
 protected:
  void SetUp() override {
    for (const char* tool : {"openbox", "xterm"})
      if (!gui::onPath(tool)) GTEST_SKIP() << tool << " is needed";
    RealBar::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::map<std::string, std::string> env = {{"DISPLAY", xvfb_->name()},
                                              {"HOME", home_.path("").string()}};
    std::string why;
    wm_ = gui::startOpenbox(*xvfb_, home_.path(""), home_.path("openbox.log"), &why);
    ASSERT_TRUE(wm_) << why;
    ASSERT_TRUE(eventually([&] { return xdotool("get_num_desktops") == "4\n"; }))
        << home_.read("openbox.log");
    xterm_ = std::make_unique<gui::Child>(
        std::vector<std::string>{"/usr/bin/xterm", "-title", "other-program", "-geometry",
                                 "40x10+300+200"},
        env, home_.path("xterm.log"));
    ASSERT_TRUE(eventually([&] {
      return xvfb_->find("^other-program$", &xterm_g_, home_.path("geo"));
    })) << home_.read("xterm.log");
  }

  std::string xdotool(const std::string& args) {
    xvfb_->xdotool(args + " > " + home_.path("xdotool.out").string() + " 2>&1");
    return home_.read("xdotool.out");
  }

  // Whether another client can take the pointer and the keyboard now.
  bool grabsFree() const {
    Display* d = XOpenDisplay(xvfb_->name().c_str());
    if (!d) return false;
    const int p = XGrabPointer(d, DefaultRootWindow(d), False, ButtonPressMask, GrabModeAsync,
                               GrabModeAsync, 0L, 0L, CurrentTime);
    const int k =
        XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    XUngrabPointer(d, CurrentTime);
    XUngrabKeyboard(d, CurrentTime);
    XCloseDisplay(d);
    return p == GrabSuccess && k == GrabSuccess;
  }

  std::string xtermCentre() const {
    return std::to_string(xterm_g_.x + xterm_g_.w / 2) + " " +
           std::to_string(xterm_g_.y + xterm_g_.h / 2);
  }

  std::unique_ptr<gui::Child> wm_, xterm_;
  gui::Xvfb::Geometry xterm_g_;
};

TEST_P(RealBarPopups, CloseAndLetThePointerAndTheKeyboardGo) {
  const PopupClosing& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(start(1));
  // The other program has the focus, as when the user was typing in it.
  ASSERT_EQ(xvfb_->xdotool("mousemove " + xtermCentre() + " click 1"), 0);
  ASSERT_TRUE(eventually([&] { return grabsFree(); })) << "nothing holds the pointer yet";
  const char* title = c.palette ? "^Colour palette$" : "^Menu$";
  gui::Xvfb::Geometry g;
  if (c.palette) {
    ASSERT_NO_FATAL_FAILURE(openPalette());
  } else {
    ASSERT_EQ(xvfb_->xdotool("mousemove " + at(40, 14) + " click 3"), 0);
    ASSERT_TRUE(eventually([&] { return xvfb_->find(title, &g, home_.path("geo")); }));
  }
  EXPECT_TRUE(eventually([&] { return !grabsFree(); }))
      << c.name << ": the open popup holds the pointer and the keyboard";
  std::string how = c.how;
  if (how == "click") how = "mousemove " + xtermCentre() + " click 1";
  ASSERT_EQ(xvfb_->xdotool(how), 0);
  EXPECT_TRUE(eventually([&] { return !xvfb_->find(title, &g, home_.path("geo")); }))
      << c.name << ": the popup is still open";
  EXPECT_TRUE(eventually([&] { return grabsFree(); }))
      << c.name << ": the pointer and the keyboard are still held";
  EXPECT_EQ(join(home_.trace()), join({"query " + std::to_string(kStartVolume)}))
      << c.name << ": the widget saw none of it";
}

INSTANTIATE_TEST_SUITE_P(
    Ways, RealBarPopups,
    ::testing::Values(PopupClosing{"MenuByAClickInAnotherProgram", false, "click"},
                      PopupClosing{"MenuByEsc", false, "key Escape"},
                      PopupClosing{"MenuByAWorkspaceSwitch", false, "set_desktop 1"},
                      PopupClosing{"PaletteByAClickInAnotherProgram", true, "click"},
                      PopupClosing{"PaletteByEsc", true, "key Escape"},
                      PopupClosing{"PaletteByAWorkspaceSwitch", true, "set_desktop 1"}),
    [](const ::testing::TestParamInfo<PopupClosing>& i) { return std::string(i.param.name); });

}  // namespace

namespace {

// A popup that opens while another program holds the keyboard takes the grabs once it lets go:
// the bar tries again on a PM timer, with nothing else to wake it.
class RealBarGrab : public RealBarPopups {};

TEST_F(RealBarGrab, APopupTakesTheGrabsWhenAnotherProgramLetsThemGo) {
  ASSERT_NO_FATAL_FAILURE(start(1));
  Display* other = XOpenDisplay(xvfb_->name().c_str());
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(XGrabKeyboard(other, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync,
                          CurrentTime),
            GrabSuccess);
  XSync(other, False);
  gui::Xvfb::Geometry g;
  ASSERT_EQ(xvfb_->xdotool("mousemove " + at(40, 14) + " click 3"), 0);
  ASSERT_TRUE(eventually([&] { return xvfb_->find("^Menu$", &g, home_.path("geo")); }));
  usleep(300000);  // the bar's first tries fail
  XUngrabKeyboard(other, CurrentTime);
  XSync(other, False);
  // Asked now and then, so that the asking does not stand in the bar's way for long.
  EXPECT_TRUE(eventually([&] {
    usleep(200000);
    return !grabsFree();
  })) << "the bar never took the grabs";
  ASSERT_EQ(xvfb_->xdotool("key Escape"), 0);
  EXPECT_TRUE(eventually([&] { return !xvfb_->find("^Menu$", &g, home_.path("geo")); }));
  EXPECT_TRUE(eventually([&] { return grabsFree(); }));
  XCloseDisplay(other);
}

// A widget's tooltip, after a rest on the widget, goes when the pointer leaves for another
// program, at a press, and when the menu opens; under a window manager, beside another program.
class RealBarTooltip : public RealBarPopups {};

TEST_F(RealBarTooltip, GoesOnLeavingAtAPressAndWhenTheMenuOpens) {
  ASSERT_NO_FATAL_FAILURE(start(1));
  const struct {
    const char* name;
    std::string how;
  } cases[] = {
      {"the pointer left the bar for another program", "mousemove " + xtermCentre()},
      {"a press on the widget", "mousedown 1 mouseup 1"},
      {"the menu opened", "click 3"},
  };
  for (const auto& c : cases) {
    gui::Xvfb::Geometry g;
    ASSERT_EQ(xvfb_->xdotool("mousemove " + at(30, 10) + " mousemove " + at(40, 14)), 0);
    ASSERT_TRUE(eventually([&] { return xvfb_->find("^Volume ", &g, home_.path("geo")); }))
        << c.name << ": no tooltip after a rest";
    ASSERT_EQ(xvfb_->xdotool(c.how), 0);
    EXPECT_TRUE(eventually([&] { return !xvfb_->find("^Volume ", &g, home_.path("geo")); }))
        << c.name << ": the tooltip stayed";
    if (c.how == "click 3") {
      EXPECT_TRUE(xvfb_->find("^Menu$", &g, home_.path("geo"))) << "the menu is open";
      ASSERT_EQ(xvfb_->xdotool("key Escape"), 0);
      ASSERT_TRUE(eventually([&] { return !xvfb_->find("^Menu$", &g, home_.path("geo")); }));
    }
  }
}

}  // namespace

namespace {

// The xcenter processes whose command line has needle in it (not the shell or tmux that
// started one).
std::vector<pid_t> processesWith(const std::string& needle) {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const pid_t pid = pid_t(std::atol(entry.path().filename().c_str()));
    if (pid <= 0) continue;
    std::string cmdline = readFile(entry.path() / "cmdline");
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    const std::string stat = readFile(entry.path() / "stat");
    const size_t close = stat.rfind(')');
    const bool zombie =
        close != std::string::npos && stat.size() > close + 2 && stat[close + 2] == 'Z';
    if (!zombie && cmdline.rfind(std::string(XCENTER_BIN) + " ", 0) == 0 &&
        cmdline.find(needle) != std::string::npos)
      out.push_back(pid);
  }
  return out;
}

// A terminal that goes away (its tmux killed: a hangup, then EIO on reading it) ends the bar
// with the level written, also when the hangup never reaches it (SIGHUP blocked, as under a
// program that holds it back): the read that fails says so. SIGTERM ends it the same way.
TEST(RealBarTerminal, ABarWhoseTerminalGoesAwayEndsAndWritesItsLevel) {
  if (!gui::onPath("tmux") || !gui::onPath("python3"))
    GTEST_SKIP() << "tmux and python3 are needed for the terminal test";
  const struct {
    const char* name;
    bool hangupBlocked;
    bool terminate;  // SIGTERM while the terminal is still there, instead of killing tmux
  } cases[] = {{"the hangup", false, false},
               {"EIO alone, the hangup blocked", true, false},
               {"SIGTERM", true, true}};
  for (const auto& c : cases) {
    Home home;
    std::string command = home.shellCommand({"--frontend", "terminal"});
    if (c.hangupBlocked) {
      std::ofstream(home.path("blocked.py"))
          << "import os, signal, sys\n"
             "signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGHUP})\n"
             "os.execv(sys.argv[1], sys.argv[1:])\n";
      command = "python3 " + home.path("blocked.py").string() + " /usr/bin/" + command;
    }
    auto tmux = std::make_unique<gui::Tmux>(home.path("pane"), 120, 30,
                                            command + " 2>" + home.path("terminal.log").string());
    ASSERT_TRUE(tmux->ok()) << c.name;
    ASSERT_TRUE(eventually([&] {
      return !home.trace().empty() && tmux->capture().find("\u2580") != std::string::npos;
    })) << c.name
        << "\n"
        << home.read("terminal.log");
    const std::string trace = home.path("trace.txt").string();
    const std::vector<pid_t> bar = processesWith(trace);
    ASSERT_EQ(bar.size(), 1u) << c.name;
    const std::string status = readFile("/proc/" + std::to_string(bar[0]) + "/status");
    const size_t blk = status.find("SigBlk:");
    ASSERT_NE(blk, std::string::npos);
    EXPECT_EQ((std::stoull(status.substr(blk + 7), nullptr, 16) & 1) != 0, c.hangupBlocked)
        << c.name << ": SIGHUP blocked as the case says";
    for (const char* report : {"[<0;36;29M", "[<0;36;29m"})
      tmux->type(std::string("\x1b") + report);
    ASSERT_TRUE(eventually([&] { return home.trace().size() >= 3; })) << join(home.trace());
    ASSERT_EQ(home.trace()[1], set(dragLevel(35))) << join(home.trace());
    if (c.terminate)
      kill(bar[0], SIGTERM);
    else
      tmux->run("kill-server");
    EXPECT_TRUE(eventually([&] { return processesWith(trace).empty(); }))
        << c.name << ": the bar is still running\n"
        << readFile("/proc/" + std::to_string(bar[0]) + "/stat");
    for (pid_t p : processesWith(trace)) kill(p, SIGKILL);
    EXPECT_EQ(home.read("mm/mmpm2.ini"), gui::Home::ini(dragLevel(35))) << c.name;
    tmux.reset();
  }
}

}  // namespace
