// The front ends as a user meets them: the test bar on a real X server (Xvfb) driven by a real
// pointer (xdotool), and in a real terminal (tmux) driven by SGR mouse reports.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "os2x/pm.h"

// After gtest and os2.h: Xlib's macros (None, Bool, Status) would rename their names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

namespace fs = std::filesystem;

bool onPath(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Waits for a condition that a separate process makes true; the limit only ends a broken run.
template <class F>
bool eventually(F f) {
  for (int i = 0; i < 200; ++i) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return f();
}

class Xvfb {
 public:
  Xvfb() {
    for (int n = 90; n < 120 && !pid_; ++n) {
      if (fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
      display_ = ":" + std::to_string(n);
      pid_ = fork();
      if (pid_ == 0) {
        execlp("Xvfb", "Xvfb", display_.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
               (char*)nullptr);
        _exit(127);
      }
      if (!eventually([&] { return (dpy_ = XOpenDisplay(display_.c_str())) != nullptr; })) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = 0;
      }
    }
  }
  ~Xvfb() {
    if (dpy_) XCloseDisplay(dpy_);
    if (pid_) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool ok() const { return dpy_ != nullptr; }
  void askToClose(unsigned long window) {
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy_, window, False, NoEventMask, &e);
    XFlush(dpy_);
  }
  const std::string& name() const { return display_; }
  // Screen pixels, 0xRRGGBB, row by row.
  std::vector<uint32_t> grab(int x, int y, int w, int h) {
    std::vector<uint32_t> out;
    XImage* img = XGetImage(dpy_, DefaultRootWindow(dpy_), x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    if (!img) return out;
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) out.push_back(uint32_t(XGetPixel(img, i, j) & 0xFFFFFF));
    XDestroyImage(img);
    return out;
  }

 private:
  std::string display_;
  pid_t pid_ = 0;
  Display* dpy_ = nullptr;
};

class Bar {
 public:
  Bar(const std::string& display, const std::vector<std::string>& args, const fs::path& dir)
      : trace_(dir / "trace.txt") {
    pid_ = fork();
    if (pid_ == 0) {
      setenv("DISPLAY", display.c_str(), 1);
      std::vector<std::string> all = {FE_TEST_BAR, "--trace", trace_.string()};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (auto& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  ~Bar() {
    if (pid_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  std::string trace() const { return readFile(trace_); }
  bool traced(const std::string& line) const { return trace().find(line + "\n") != std::string::npos; }
  int terminate() {
    kill(pid_, SIGTERM);
    return wait();
  }
  int wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  fs::path trace_;
  pid_t pid_ = 0;
};

class GuiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (onPath("Xvfb") && onPath("xdotool")) xvfb_ = new Xvfb;
  }
  static void TearDownTestSuite() {
    delete xvfb_;
    xvfb_ = nullptr;
  }
  void SetUp() override {
    if (!xvfb_ || !xvfb_->ok()) GTEST_SKIP() << "Xvfb and xdotool are needed for the window tests";
    dir_ = fs::temp_directory_path() / ("fe-gui-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  int xdotool(const std::string& args) {
    return std::system(("DISPLAY=" + xvfb_->name() + " xdotool " + args).c_str());
  }
  static Xvfb* xvfb_;
  fs::path dir_;
};
Xvfb* GuiTest::xvfb_ = nullptr;

// The test bar: bar 0..512 x 0..20 on a 1024 x 768 desktop (at scale s: 1024/s x 768/s), the
// widget at x 10..111; its level is the pointer's x in the widget while button 1 is held.
class WindowScale : public GuiTest, public ::testing::WithParamInterface<int> {};

TEST_P(WindowScale, DragIsPixelExactAndCaptureReachesOutsideTheWindow) {
  const int s = GetParam();
  const int deskCy = 768 / s;
  auto screenX = [&](int widgetX) { return (10 + widgetX) * s + s - 1; };  // last screen pixel of it
  auto screenY = [&](int deskY) { return (deskCy - 1 - deskY) * s; };
  Bar bar(xvfb_->name(), {"--frontend", "window", "--scale", std::to_string(s), "--shot", (dir_ / "bar.png").string()}, dir_);
  // The bar's grey shows at the bottom edge of the screen once the window is up.
  ASSERT_TRUE(eventually([&] { auto px = xvfb_->grab(0, 767, 1, 1); return !px.empty() && px[0] == 0x808080; }));
  // A person's pace: each position is its own motion (a faster pointer may skip positions).
  auto at = [&](int widgetX, int deskY) { return std::to_string(screenX(widgetX)) + " " + std::to_string(screenY(deskY)); };
  ASSERT_EQ(xdotool("mousemove " + at(20, 5) + " sleep 0.2 mousedown 1 sleep 0.2 mousemove " + at(40, 100) +
                    " sleep 0.2 mousemove " + at(70, 200) + " sleep 0.2 mouseup 1"), 0);
  ASSERT_TRUE(eventually([&] { return bar.traced("up 70 200"); })) << bar.trace();
  EXPECT_TRUE(bar.traced("down 20 5 kc 0")) << bar.trace();
  EXPECT_TRUE(bar.traced("set 40")) << "motion outside the window reaches the captured widget\n" << bar.trace();
  EXPECT_TRUE(bar.traced("set 70")) << bar.trace();
  // Right and middle buttons reach PM as buttons 2 and 3.
  ASSERT_EQ(xdotool("mousemove " + std::to_string(screenX(5)) + " " + std::to_string(screenY(5)) + " click 2"), 0);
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
  ASSERT_TRUE(eventually([&] { auto px = xvfb_->grab(0, 767, 1, 1); return !px.empty() && px[0] == 0x808080; }));
  // Right click on the widget opens the menu; its first item opens the palette.
  ASSERT_EQ(xdotool("mousemove 60 758 click 3"), 0);
  std::string geo = (dir_ / "geo").string();
  auto geometry = [&](const char* name, int* x, int* y, int* w, int* h) {
    std::string c = "search --name '" + std::string(name) + "' getwindowgeometry --shell %@ > " + geo + " 2>/dev/null";
    if (xdotool(c) != 0) return false;
    std::string g = readFile(geo);
    return std::sscanf(g.c_str(), "WINDOW=%*d\nX=%d\nY=%d\nWIDTH=%d\nHEIGHT=%d", x, y, w, h) == 4;
  };
  int x, y, w, h;
  ASSERT_TRUE(eventually([&] { return geometry("^Menu$", &x, &y, &w, &h); }));
  int itemCy = (h - 2) / 4;
  ASSERT_EQ(xdotool("mousemove " + std::to_string(x + w / 2) + " " + std::to_string(y + 1 + itemCy / 2) + " click 1"), 0);
  ASSERT_TRUE(eventually([&] { return geometry("^Colour palette$", &x, &y, &w, &h); }));
  // Swatch 3 (FF0000) is the fourth in the top row: 3 + 3 * 16 + 7 from the left, 3 + 12 + 7 from the top.
  std::string swatch = std::to_string(x + 3 + 3 * 16 + 7) + " " + std::to_string(y + 3 + 12 + 7);
  ASSERT_EQ(xdotool("mousemove " + swatch + " mousedown 1 mousemove 80 740"), 0);
  // The dragged colour is a visible window beside the pointer.
  EXPECT_TRUE(eventually([&] { auto px = xvfb_->grab(80 + 8 + 7, 740 + 8 + 7, 1, 1); return !px.empty() && px[0] == 0xFF0000; }));
  ASSERT_EQ(xdotool("mousemove 80 758 mouseup 1"), 0);
  ASSERT_TRUE(eventually([&] { return bar.traced("pp 3 FF0000"); })) << bar.trace();
  // With Ctrl held at the drop: the foreground.
  std::string swatch2 = std::to_string(x + 3 + 2 * 16 + 7) + " " + std::to_string(y + 3 + 12 + 7);
  ASSERT_EQ(xdotool("mousemove " + swatch2 + " mousedown 1 mousemove 80 758 keydown ctrl mouseup 1 keyup ctrl"), 0);
  ASSERT_TRUE(eventually([&] { return bar.traced("pp 1 00FF00"); })) << bar.trace();
  EXPECT_EQ(bar.terminate(), 0);
}

TEST_F(GuiTest, ClosingTheWindowQuitsInOrder) {
  Bar bar(xvfb_->name(), {"--frontend", "window"}, dir_);
  ASSERT_TRUE(eventually([&] { auto px = xvfb_->grab(0, 767, 1, 1); return !px.empty() && px[0] == 0x808080; }));
  std::string ids = (dir_ / "ids").string();
  ASSERT_EQ(xdotool("search --name '^XCenter$' > " + ids), 0);
  // What a window manager sends when the user closes the window.
  xvfb_->askToClose(std::stoul(readFile(ids)));
  EXPECT_EQ(bar.wait(), 0);
  EXPECT_TRUE(bar.traced("quit")) << bar.trace();
}

TEST_F(GuiTest, TerminalDragChangesTheLevelAndThePaneShowsTheBar) {
  if (!onPath("tmux")) GTEST_SKIP() << "tmux is needed for the terminal test";
  std::string sock = "fe" + std::to_string(getpid());
  std::string trace = (dir_ / "trace.txt").string();
  auto tmux = [&](const std::string& args) { return std::system(("tmux -L " + sock + " " + args).c_str()); };
  auto capture = [&] {
    std::string out = (dir_ / "pane").string();
    tmux("capture-pane -e -p -t t > " + out);
    return readFile(out);
  };
  ASSERT_EQ(tmux("new-session -d -s t -x 120 -y 30 '" + std::string(FE_TEST_BAR) + " --frontend terminal --trace " + trace + "; sleep 30'"), 0);
  ASSERT_TRUE(eventually([&] { return readFile(trace).find("ready") != std::string::npos && capture().find("\u2580") != std::string::npos; }));
  // Desktop 120 x 60: the bar on the bottom 10 rows; cell column c (1-based) is widget x c - 11.
  for (const char* report : {"[<0;31;27M", "[<32;61;24M", "[<0;61;24m"})
    tmux(std::string("send-keys -t t -l '\x1b") + report + "'");
  ASSERT_TRUE(eventually([&] { return readFile(trace).find("up 50 ") != std::string::npos; })) << readFile(trace);
  EXPECT_NE(readFile(trace).find("down 20 7 kc 0\nset 20\nset 50\n"), std::string::npos) << readFile(trace);
  std::string pane = capture();
  EXPECT_NE(pane.find("38;2;0;255;0"), std::string::npos) << "the level bar in green";
  EXPECT_NE(pane.find("48;2;204;204;204"), std::string::npos) << "the widget's background";
  tmux("send-keys -t t q");
  ASSERT_TRUE(eventually([&] { return readFile(trace).find("quit") != std::string::npos; }));
  std::string out = (dir_ / "modes").string();
  eventually([&] {
    tmux("display-message -p -t t '#{alternate_on} #{cursor_flag} #{mouse_sgr_flag} #{mouse_button_flag}' > " + out);
    return readFile(out) == "0 1 0 0\n";
  });
  EXPECT_EQ(readFile(out), "0 1 0 0\n") << "the terminal is restored";
  tmux("kill-server");
}

}  // namespace
