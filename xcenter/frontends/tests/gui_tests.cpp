// The front ends as a user meets them: the test bar on a real X server (Xvfb) driven by a real
// pointer (xdotool), and in a real terminal (tmux) driven by SGR mouse reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "os2x/pm.h"

#include "gui_support.h"
#include "temp_folder.h"

namespace {

using gui::eventually;
using gui::onPath;
using gui::readFile;
namespace fs = std::filesystem;

// The test bar, tracing to dir/trace.txt.
class Bar {
 public:
  Bar(const std::string& display, const std::vector<std::string>& args, const fs::path& dir)
      : trace_(dir / "trace.txt"), child_(command(args), {{"DISPLAY", display}}) {}
  std::string trace() const { return readFile(trace_); }
  bool traced(const std::string& line) const {
    return trace().find(line + "\n") != std::string::npos;
  }
  int terminate() { return child_.terminate(); }
  int wait() { return child_.wait(); }

 private:
  std::vector<std::string> command(const std::vector<std::string>& args) const {
    std::vector<std::string> all = {FE_TEST_BAR, "--trace", trace_.string()};
    all.insert(all.end(), args.begin(), args.end());
    return all;
  }
  fs::path trace_;
  gui::Child child_;
};

class GuiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (onPath("Xvfb") && onPath("xdotool")) xvfb_ = new gui::Xvfb;
  }
  static void TearDownTestSuite() {
    delete xvfb_;
    xvfb_ = nullptr;
  }
  void SetUp() override {
    if (!xvfb_ || !xvfb_->ok()) GTEST_SKIP() << "Xvfb and xdotool are needed for the window tests";
    // A parameterised test's name holds a '/', which would make a folder inside the folder.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');
    folder_.emplace("fe-gui-" + name);
    dir_ = folder_->path();
  }
  int xdotool(const std::string& args) { return xvfb_->xdotool(args); }
  static gui::Xvfb* xvfb_;
  std::optional<mvtest::TempFolder> folder_;
  fs::path dir_;
};
gui::Xvfb* GuiTest::xvfb_ = nullptr;

// The test bar: bar 0..512 x 0..20 on a 1024 x 768 desktop (at scale s: 1024/s x 768/s), the
// widget at x 10..111; its level is the pointer's x in the widget while button 1 is held.
class WindowScale : public GuiTest, public ::testing::WithParamInterface<int> {};

TEST_P(WindowScale, DragIsPixelExactAndCaptureReachesOutsideTheWindow) {
  const int s = GetParam();
  const int deskCy = 768 / s;
  auto screenX = [&](int widgetX) {
    return (10 + widgetX) * s + s - 1;
  };  // last screen pixel of it
  auto screenY = [&](int deskY) { return (deskCy - 1 - deskY) * s; };
  Bar bar(
      xvfb_->name(),
      {"--frontend", "window", "--scale", std::to_string(s), "--shot", (dir_ / "bar.png").string()},
      dir_);
  // The bar's grey shows at the bottom edge of the screen once the window is up.
  ASSERT_TRUE(eventually([&] {
    auto px = xvfb_->grab(0, 767, 1, 1);
    return !px.empty() && px[0] == 0x808080;
  }));
  // A person's pace: each position is its own motion (a faster pointer may skip positions).
  auto at = [&](int widgetX, int deskY) {
    return std::to_string(screenX(widgetX)) + " " + std::to_string(screenY(deskY));
  };
  ASSERT_EQ(xdotool("mousemove " + at(20, 5) + " sleep 0.2 mousedown 1 sleep 0.2 mousemove " +
                    at(40, 100) + " sleep 0.2 mousemove " + at(70, 200) + " sleep 0.2 mouseup 1"),
            0);
  ASSERT_TRUE(eventually([&] { return bar.traced("up 70 200"); })) << bar.trace();
  EXPECT_TRUE(bar.traced("down 20 5 kc 0")) << bar.trace();
  EXPECT_TRUE(bar.traced("set 40")) << "motion outside the window reaches the captured widget\n"
                                    << bar.trace();
  EXPECT_TRUE(bar.traced("set 70")) << bar.trace();
  // Right and middle buttons reach PM as buttons 2 and 3.
  ASSERT_EQ(xdotool("mousemove " + std::to_string(screenX(5)) + " " + std::to_string(screenY(5)) +
                    " click 2"),
            0);
  ASSERT_TRUE(eventually([&] { return bar.traced("click3"); })) << bar.trace();
  // The screen shows the bar as PM painted it, every pixel scaled by s.
  const int barCx = 1024 / s / 2;  // the test bar is half the desktop wide
  std::vector<uint32_t> screen = xvfb_->grab(0, 768 - 20 * s, barCx * s, 20 * s);
  EXPECT_EQ(bar.terminate(), 0);
  EXPECT_TRUE(bar.traced("quit")) << "SIGTERM ends the bar in order";
  std::vector<uint32_t> png;
  LONG cx = 0, cy = 0;
  ASSERT_TRUE(os2x::pm::readPng((dir_ / "bar.png").string(), &png, &cx, &cy));
  ASSERT_EQ(cx, barCx);
  ASSERT_EQ(cy, 20);
  ASSERT_EQ(screen.size(), size_t(barCx * s * 20 * s));
  int wrong = 0;
  for (int y = 0; y < 20 * s; ++y)
    for (int x = 0; x < barCx * s; ++x)
      wrong += screen[size_t(y * barCx * s + x)] != (png[size_t((y / s) * cx + x / s)] & 0xFFFFFF);
  EXPECT_EQ(wrong, 0) << "screen pixels that differ from the bar's surface";
  EXPECT_EQ(png[size_t(10 * cx + 10 + 30)], 0x00FF00u) << "the level bar up to 70";
  EXPECT_EQ(png[size_t(10 * cx + 10 + 90)], 0xCCCCCCu);
}

INSTANTIATE_TEST_SUITE_P(Scales, WindowScale, ::testing::Values(1, 2));

TEST_F(GuiTest, PaletteFromTheMenuDropsColoursOnTheWidget) {
  Bar bar(xvfb_->name(), {"--frontend", "window", "--scale", "1"}, dir_);
  ASSERT_TRUE(eventually([&] {
    auto px = xvfb_->grab(0, 767, 1, 1);
    return !px.empty() && px[0] == 0x808080;
  }));
  // Right click on the widget opens the menu; its first item opens the palette.
  ASSERT_EQ(xdotool("mousemove 60 758 click 3"), 0);
  gui::Xvfb::Geometry g;
  ASSERT_TRUE(eventually([&] { return xvfb_->find("^Menu$", &g, dir_ / "geo"); }));
  int x = g.x, y = g.y, w = g.w, h = g.h;
  int itemCy = (h - 2) / 4;
  ASSERT_EQ(xdotool("mousemove " + std::to_string(x + w / 2) + " " +
                    std::to_string(y + 1 + itemCy / 2) + " click 1"),
            0);
  ASSERT_TRUE(eventually([&] { return xvfb_->find("^Colour palette$", &g, dir_ / "geo"); }));
  x = g.x, y = g.y;
  // Swatch 3 (FF0000) is the fourth in the top row: 3 + 3 * 16 + 7 from the left, 3 + 12 + 7 from the top.
  std::string swatch = std::to_string(x + 3 + 3 * 16 + 7) + " " + std::to_string(y + 3 + 12 + 7);
  // The palette takes a press once it has drawn itself: a press before that would be lost.
  ASSERT_TRUE(eventually([&] {
    auto px = xvfb_->grab(x + 3 + 3 * 16 + 7, y + 3 + 12 + 7, 1, 1);
    return !px.empty() && px[0] == 0xFF0000;
  })) << "the palette never showed its swatches";
  ASSERT_EQ(xdotool("mousemove " + swatch + " mousedown 1 mousemove 80 740"), 0);
  // The dragged colour is a visible window beside the pointer.
  EXPECT_TRUE(eventually([&] {
    auto px = xvfb_->grab(80 + 8 + 7, 740 + 8 + 7, 1, 1);
    return !px.empty() && px[0] == 0xFF0000;
  }));
  ASSERT_EQ(xdotool("mousemove 80 758 mouseup 1"), 0);
  ASSERT_TRUE(eventually([&] { return bar.traced("pp 3 FF0000"); })) << bar.trace();
  // With Ctrl held at the drop: the foreground.
  std::string swatch2 = std::to_string(x + 3 + 2 * 16 + 7) + " " + std::to_string(y + 3 + 12 + 7);
  ASSERT_EQ(xdotool("mousemove " + swatch2 +
                    " mousedown 1 mousemove 80 758 keydown ctrl mouseup 1 keyup ctrl"),
            0);
  ASSERT_TRUE(eventually([&] { return bar.traced("pp 1 00FF00"); })) << bar.trace();
  EXPECT_EQ(bar.terminate(), 0);
}

TEST_F(GuiTest, ClosingTheWindowQuitsInOrder) {
  Bar bar(xvfb_->name(), {"--frontend", "window"}, dir_);
  ASSERT_TRUE(eventually([&] {
    auto px = xvfb_->grab(0, 767, 1, 1);
    return !px.empty() && px[0] == 0x808080;
  }));
  gui::Xvfb::Geometry g;
  ASSERT_TRUE(xvfb_->find("^XCenter$", &g, dir_ / "geo"));
  xvfb_->askToClose(g.id);
  EXPECT_EQ(bar.wait(), 0);
  EXPECT_TRUE(bar.traced("quit")) << bar.trace();
}

TEST_F(GuiTest, TerminalDragChangesTheLevelAndThePaneShowsTheBar) {
  if (!onPath("tmux")) GTEST_SKIP() << "tmux is needed for the terminal test";
  std::string trace = (dir_ / "trace.txt").string();
  gui::Tmux tmux(dir_ / "pane", 120, 30,
                 "COLORTERM=truecolor " + std::string(FE_TEST_BAR) +
                     " --frontend terminal --trace " + trace + "; sleep 30");
  ASSERT_TRUE(tmux.ok());
  ASSERT_TRUE(eventually([&] {
    return readFile(trace).find("ready") != std::string::npos &&
           tmux.capture().find("\u2580") != std::string::npos;
  }));
  // Desktop 120 x 60: the bar on the bottom 10 rows; cell column c (1-based) is widget x c - 11.
  for (const char* report : {"[<0;31;27M", "[<32;61;24M", "[<0;61;24m"})
    tmux.type(std::string("\x1b") + report);
  ASSERT_TRUE(eventually([&] { return readFile(trace).find("up 50 ") != std::string::npos; }))
      << readFile(trace);
  EXPECT_NE(readFile(trace).find("down 20 7 kc 0\nset 20\nset 50\n"), std::string::npos)
      << readFile(trace);
  std::string pane = tmux.capture();
  EXPECT_NE(pane.find("38;2;0;255;0"), std::string::npos) << "the level bar in green";
  EXPECT_NE(pane.find("48;2;204;204;204"), std::string::npos) << "the widget's background";
  tmux.type("q");
  ASSERT_TRUE(eventually([&] { return readFile(trace).find("quit") != std::string::npos; }));
  const std::string modes = "#{alternate_on} #{cursor_flag} #{mouse_sgr_flag} #{mouse_button_flag}";
  eventually([&] { return tmux.display(modes) == "0 1 0 0\n"; });
  EXPECT_EQ(tmux.display(modes), "0 1 0 0\n") << "the terminal is restored";
}

}  // namespace
