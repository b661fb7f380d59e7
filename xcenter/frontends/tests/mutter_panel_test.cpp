// The real xcenter on GNOME's compositor (Debian's mutter, headless), where it runs as an X
// window through XWayland since mutter has no layer shell: docked with its edge reserved, its
// menu and palette closed by Esc, by a click elsewhere and by another window (X or Wayland)
// taking the focus, and a colour dragged from the palette following the pointer. The pointer
// and keys are XTest's (xdotool) on mutter's XWayland.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "os2.h"
#include "palette_layout.h"
#include "ui.h"

#include "mutter_support.h"

namespace {

using gui::eventually;
using wltest::Mutter;
namespace fs = std::filesystem;

constexpr int kStartVolume = 40;
constexpr int kScreenCx = 1280, kScreenCy = 800, kBarCy = 20;
constexpr int kMenuItems = 5;

class MutterBar : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!wltest::haveMutter())
      GTEST_SKIP() << "mutter, Xwayland, xdotool and dbus-daemon are needed";
    for (const char* tool : {"xprop", "xwininfo"})
      if (!gui::onPath(tool)) GTEST_SKIP() << tool << " is needed";
    mutter_ = std::make_unique<Mutter>();
    // Mutter starts wherever its packages are installed; a machine where it cannot is said.
    if (!mutter_->ok()) GTEST_SKIP() << "mutter cannot start here: " << mutter_->why();
  }
  void TearDown() override {
    dpy_.reset();
    clients_.clear();
    bar_.reset();
    mutter_.reset();
  }

  // A command with mutter's X display; its output.
  std::string x(const std::string& command) {
    std::string env;
    for (const auto& [k, v] : mutter_->xEnv()) env += k + "='" + v + "' ";
    std::system(
        ("env " + env + command + " > '" + home_.path("x.out").string() + "' 2>&1").c_str());
    return home_.read("x.out");
  }
  bool xdotool(const std::string& args) {
    x("xdotool " + args + "; echo status=$?");
    return home_.read("x.out").find("status=0") != std::string::npos;
  }

  struct Geometry {
    unsigned long id = 0;
    int x = 0, y = 0, w = 0, h = 0;
  };
  // The first mapped window called name (a regular expression).
  bool find(const std::string& name, Geometry* g) {
    const std::string out =
        x("xdotool search --onlyvisible --name '" + name + "' getwindowgeometry --shell %@");
    return std::sscanf(out.c_str(), "WINDOW=%lu\nX=%d\nY=%d\nWIDTH=%d\nHEIGHT=%d", &g->id, &g->x,
                       &g->y, &g->w, &g->h) == 5;
  }
  bool shown(const std::string& name) {
    Geometry g;
    return find(name, &g);
  }
  bool gone(const std::string& name) {
    return eventually([&] { return !shown(name); });
  }

  // The bar's visible windows (its class is XCenter), each with its place.
  std::vector<Geometry> barWindows() {
    std::vector<Geometry> out;
    const std::string text =
        x("xdotool search --onlyvisible --class '^XCenter$' getwindowgeometry --shell %@");
    Geometry g;
    for (size_t at = text.find("WINDOW="); at != std::string::npos;
         at = text.find("WINDOW=", at + 1))
      if (std::sscanf(text.c_str() + at, "WINDOW=%lu\nX=%d\nY=%d\nWIDTH=%d\nHEIGHT=%d", &g.id, &g.x,
                      &g.y, &g.w, &g.h) == 5)
        out.push_back(g);
    return out;
  }
  // The window of the colour being dragged, a square of its own.
  bool dragWindow(Geometry* g) {
    for (const Geometry& w : barWindows())
      if (w.w == xc::ui::PaletteLayout::kDragSize && w.h == xc::ui::PaletteLayout::kDragSize)
        return *g = w, true;
    return false;
  }

  // A window's pixel, 0xRRGGBB (XWayland without a root of its own has no screen to read).
  uint32_t pixel(unsigned long window, int px, int py) {
    if (!dpy_) {
      setenv("XAUTHORITY", mutter_->xauthority().c_str(), 1);
      dpy_.reset(XOpenDisplay(mutter_->display().c_str()));
      unsetenv("XAUTHORITY");
    }
    if (!dpy_) return 0xFFFFFFFFu;
    XImage* img = XGetImage(dpy_.get(), Window(window), px, py, 1, 1, AllPlanes, ZPixmap);
    if (!img) return 0xFFFFFFFFu;
    const uint32_t v = uint32_t(XGetPixel(img, 0, 0) & 0xFFFFFF);
    XDestroyImage(img);
    return v;
  }

  void startBar(const std::vector<std::string>& args = {}) {
    auto env = home_.env(mutter_->display());
    env["XAUTHORITY"] = mutter_->xauthority();
    // A mixer of its own, so that the menu has the same items wherever the test runs.
    env["XCENTER_MIXER"] = "true";
    std::vector<std::string> all = {"--frontend", "window", "--scale", "1"};
    all.insert(all.end(), args.begin(), args.end());
    bar_ = std::make_unique<gui::Child>(home_.command(all), env, home_.path("bar.log"));
    ASSERT_TRUE(eventually([&] { return find("^XCenter$", &bar_g_) && bar_g_.h == kBarCy; }))
        << home_.read("bar.log") << mutter_->log();
  }

  // A right click on the widget: the menu.
  Geometry openMenu() {
    Geometry m;
    EXPECT_TRUE(xdotool("mousemove 40 " + std::to_string(bar_g_.y + 10) + " click 3"));
    EXPECT_TRUE(eventually([&] { return find("^Menu$", &m); })) << "no menu";
    return m;
  }
  // The menu's first item: the palette.
  Geometry openPalette() {
    const Geometry m = openMenu();
    const int itemCy = (m.h - 2) / kMenuItems;
    EXPECT_TRUE(xdotool("mousemove " + std::to_string(m.x + m.w / 2) + " " +
                        std::to_string(m.y + 1 + itemCy / 2) + " click 1"));
    Geometry p;
    EXPECT_TRUE(eventually([&] { return find("^Colour palette$", &p); })) << "no palette";
    return p;
  }
  // Another program, as a user starts one.
  void startClient(const std::vector<std::string>& argv, bool wayland) {
    std::map<std::string, std::string> env = mutter_->xEnv();
    if (wayland) {
      env = {{"WAYLAND_DISPLAY", mutter_->socket()},
             {"XDG_RUNTIME_DIR", mutter_->path("").string()},
             {"DISPLAY", ""}};
    }
    clients_.push_back(std::make_unique<gui::Child>(argv, env, home_.path("client.log")));
  }

  struct XDisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
  };
  gui::Home home_{XCENTER_BIN, kStartVolume};
  std::unique_ptr<Mutter> mutter_;
  std::unique_ptr<gui::Child> bar_;
  std::vector<std::unique_ptr<gui::Child>> clients_;
  std::unique_ptr<Display, XDisplayCloser> dpy_;
  Geometry bar_g_;
};

// Docked along its edge, with the room it takes kept from maximised windows (mutter's work
// area), and drawn there.
TEST_F(MutterBar, DocksAndReservesItsEdge) {
  const struct {
    const char* what;
    std::vector<std::string> args;
    int barY;
    const char* workArea;
  } cases[] = {
      {"bottom", {}, kScreenCy - kBarCy, "= 0, 0, 1280, 780"},
      {"top", {"--top"}, 0, "= 0, 20, 1280, 780"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(startBar(c.args));
    EXPECT_EQ(std::vector<int>({bar_g_.x, bar_g_.y, bar_g_.w}),
              std::vector<int>({0, c.barY, kScreenCx}));
    EXPECT_TRUE(eventually([&] {
      return x("xprop -root _NET_WORKAREA").find(c.workArea) != std::string::npos;
    })) << x("xprop -root _NET_WORKAREA");
    // The level's green in the widget at the bar's left end.
    EXPECT_TRUE(eventually([&] { return pixel(bar_g_.id, 30, 17) == 0x00FF00; }))
        << "no level drawn: " << std::hex << pixel(bar_g_.id, 30, 17);
    EXPECT_EQ(bar_->terminate(), 128 + SIGTERM) << home_.read("bar.log");
    EXPECT_TRUE(eventually([&] {
      return x("xprop -root _NET_WORKAREA").find("= 0, 0, 1280, 800") != std::string::npos;
    })) << "the edge stays reserved after the bar ended";
  }
}

// The menu and the palette close on Esc and on a click elsewhere, which goes nowhere else.
TEST_F(MutterBar, PopupsCloseOnEscAndOnAClickElsewhere) {
  ASSERT_NO_FATAL_FAILURE(startBar());
  const struct {
    const char* popup;
    const char* name;
    const char* closeBy;
  } cases[] = {
      {"menu", "^Menu$", "key Escape"},
      {"menu", "^Menu$", "mousemove 640 300 click 1"},
      {"palette", "^Colour palette$", "key Escape"},
      {"palette", "^Colour palette$", "mousemove 640 300 click 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.popup) + " by " + c.closeBy);
    if (std::string(c.popup) == "menu")
      openMenu();
    else
      openPalette();
    ASSERT_TRUE(shown(c.name));
    const size_t traced = home_.trace().size();
    ASSERT_TRUE(xdotool(c.closeBy));
    EXPECT_TRUE(gone("^(Menu|Colour palette)$")) << "still open";
    EXPECT_EQ(home_.trace().size(), traced) << "the widget took it";
  }
  // And the bar answers the pointer as before: the left arrow steps the level down.
  ASSERT_TRUE(xdotool("mousemove 25 " + std::to_string(bar_g_.y + 5) + " click 1"));
  EXPECT_TRUE(eventually([&] {
    return !home_.trace().empty() &&
           home_.trace().back() == "set " + std::to_string(kStartVolume - 3);
  })) << gui::readFile(home_.path("trace.txt"));
}

// A colour carried from the palette stands beside the pointer wherever it goes, off the
// palette as well, and is gone once dropped on the widget, which takes it.
TEST_F(MutterBar, ADraggedColourFollowsThePointerAndLeavesNothing) {
  ASSERT_NO_FATAL_FAILURE(startBar());
  const Geometry p = openPalette();
  const xc::ui::PaletteLayout layout;
  const std::vector<LONG>& colours = xc::ui::paletteColours();
  const LONG red = 0xFF0000;
  const int i = int(std::find(colours.begin(), colours.end(), red) - colours.begin());
  const RECTL r = layout.swatch(i);
  const int sx = p.x + int(r.xLeft + r.xRight) / 2;
  const int sy = p.y + int(layout.cy() - 1 - (r.yBottom + r.yTop) / 2);
  // Where the colour's window stands for a pointer at (px, py) of the screen.
  auto colourAt = [&](int px, int py) {
    const POINTL o =
        xc::ui::PaletteLayout::dragOrigin({px, kScreenCy - 1 - py}, kScreenCx, kScreenCy);
    return std::pair<int, int>(int(o.x), kScreenCy - int(o.y) - xc::ui::PaletteLayout::kDragSize);
  };
  const struct { int x, y; } path[] = {{600, 300}, {1100, 150}, {300, 700}, {5, 5}};
  ASSERT_TRUE(
      xdotool("mousemove " + std::to_string(sx) + " " + std::to_string(sy) + " mousedown 1"));
  for (const auto& at : path) {
    ASSERT_TRUE(xdotool("mousemove " + std::to_string(at.x) + " " + std::to_string(at.y)));
    const auto where = colourAt(at.x, at.y);
    const int cx = where.first, cy = where.second;
    Geometry g;
    EXPECT_TRUE(eventually([&] {
      return dragWindow(&g) && g.x == cx && g.y == cy && pixel(g.id, 7, 7) == uint32_t(red);
    })) << "the colour is not beside the pointer at "
        << at.x << "," << at.y << ": " << g.x << "," << g.y;
  }
  const size_t traced = home_.trace().size();
  ASSERT_TRUE(xdotool("mousemove 40 " + std::to_string(bar_g_.y + 16) + " mouseup 1"));
  EXPECT_TRUE(eventually([&] { return home_.trace().size() > traced; }));
  ASSERT_FALSE(home_.trace().empty());
  EXPECT_EQ(
      home_.trace().back(),
      "savesetup BGNDCOL=CCCCCC;TEXTCOL=000000;VOLMCOL=00FF00;MUTECOL=FF0000;VOLBGND=FF0000;");
  Geometry g;
  EXPECT_TRUE(eventually([&] { return !dragWindow(&g); })) << "the colour stayed after the drop";
}

// An X grab does not hold a Wayland window: another window, X or Wayland, that takes the focus
// while the menu or the palette is open closes them.
TEST_F(MutterBar, AnotherWindowTakingTheFocusClosesThePopups) {
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    bool wayland;
  };
  std::vector<Case> cases;
  if (gui::onPath("weston-terminal"))
    cases.push_back({"a Wayland window", {"/usr/bin/weston-terminal"}, true});
  if (gui::onPath("xterm"))
    cases.push_back({"an X window", {"/usr/bin/xterm", "-geometry", "40x10+300+200"}, false});
  if (cases.empty()) GTEST_SKIP() << "weston-terminal or xterm is needed";
  for (const Case& c : cases) {
    for (const bool palette : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (palette ? ", palette" : ", menu"));
      // A mutter of its own each time: the window of the case before, as it goes, moves the
      // focus too.
      bar_.reset();
      mutter_ = std::make_unique<Mutter>();
      ASSERT_TRUE(mutter_->ok()) << mutter_->why();
      ASSERT_NO_FATAL_FAILURE(startBar());
      if (palette)
        openPalette();
      else
        openMenu();
      startClient(c.argv, c.wayland);
      EXPECT_TRUE(gone("^(Menu|Colour palette)$"))
          << "still open; the new window: " << home_.read("client.log");
      EXPECT_NE(waitpid(clients_.back()->pid(), nullptr, WNOHANG), clients_.back()->pid())
          << "the new window ended: " << home_.read("client.log");
      clients_.clear();
      dpy_.reset();
    }
  }
}

}  // namespace
