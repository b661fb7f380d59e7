// The real xcenter as a Wayland panel on KDE's compositor (Debian's KWin on its virtual
// backend): docked with the room it takes kept from maximised windows, its menu and palette
// closed by Esc and by a click elsewhere, its tooltip gone when the pointer leaves, and a colour
// dragged from the palette following the pointer off the palette and gone once dropped. KWin's
// fake input is the pointer and the keys (wl_input), KWin's screenshot service the eyes
// (kwin_shot).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "drag_follow.h"
#include "kwin_support.h"
#include "palette_layout.h"
#include "ui.h"
#include "widget_lines.h"

namespace {

using gui::eventually;
using wltest::KWin;

constexpr int kStartVolume = 75;
constexpr int kScreenCx = 1280, kScreenCy = 800, kBarCy = 20;
constexpr int kMenuItems = 5;

struct Picture {
  std::vector<uint32_t> px;
  LONG cx = 0, cy = 0;
  uint32_t at(LONG x, LONG y) const {
    return x < cx && y < cy ? px[size_t(y * cx + x)] : 0xFFFFFFFFu;
  }
};

// What changed on the screen outside the bar since `before`, as a rectangle (w == 0: nothing).
struct Box {
  int x = 0, y = 0, w = 0, h = 0;
};
Box changed(const Picture& before, const Picture& now, int y0, int y1) {
  int x0 = INT32_MAX, top = INT32_MAX, x1 = -1, bottom = -1;
  if (now.px.size() != before.px.size()) return {};
  for (LONG y = y0; y < std::min<LONG>(y1, now.cy); ++y)
    for (LONG x = 0; x < now.cx; ++x)
      if (now.at(x, y) != before.at(x, y)) {
        x0 = std::min<int>(x0, int(x)), top = std::min<int>(top, int(y));
        x1 = std::max<int>(x1, int(x)), bottom = std::max<int>(bottom, int(y));
      }
  if (x1 < 0) return {};
  return {x0, top, x1 - x0 + 1, bottom - top + 1};
}

class KWinBar : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!wltest::haveKWin()) GTEST_SKIP() << "kwin_wayland (kwin-wayland) and dbus are needed";
    kwin_ = std::make_unique<KWin>(kScreenCx, kScreenCy);
    // KWin's virtual backend needs no device; a machine where it cannot start is said.
    if (!kwin_->ok()) GTEST_SKIP() << "KWin cannot start here: " << kwin_->why();
    input_ = std::make_unique<wltest::Input>(WL_INPUT, *kwin_);
    ASSERT_TRUE(input_->ok()) << "wl_input: " << input_->last() << kwin_->log();
  }
  void TearDown() override {
    bar_.reset();
    input_.reset();
    kwin_.reset();
  }

  // The room a maximised window gets, as "W H".
  std::string maximised() {
    if (!(*input_)("window")) return input_->last();
    return input_->last().substr(3, input_->last().size() - 4);
  }

  void startBar(const std::vector<std::string>& args = {}) {
    std::vector<std::string> all = {"--frontend", "wayland"};
    all.insert(all.end(), args.begin(), args.end());
    auto env = home_.env();
    env["WAYLAND_DISPLAY"] = kwin_->socket();
    // A mixer of its own, so that the menu has the same items wherever the test runs.
    env["XCENTER_MIXER"] = "true";
    bar_ = std::make_unique<gui::Child>(home_.command(all), env, home_.path("bar.log"));
    ASSERT_TRUE(eventually([&] { return !home_.trace().empty(); }))
        << home_.read("bar.log") << kwin_->log();
  }
  bool docked(const std::string& room) {
    return eventually([&] { return maximised() == room; });
  }

  Picture screen() {
    Picture p;
    kwin_->shot(&p.px, &p.cx, &p.cy, 0, 0, kScreenCx, kScreenCy);
    return p;
  }
  bool move(int x, int y) {
    return (*input_)("move " + std::to_string(x) + " " + std::to_string(y) + " " +
                     std::to_string(kScreenCx) + " " + std::to_string(kScreenCy));
  }
  // The pointer's image is in KWin's pictures: it waits in the top right corner while they
  // are taken, where it covers pixels that no check reads.
  void park() { ASSERT_TRUE(move(kScreenCx - 1, 0)) << input_->last(); }

  // What is open above the bar now, once it stands still.
  Box openNow() {
    park();
    Box b, last{-1, -1, -1, -1};
    for (int i = 0; i < 100; ++i) {
      b = changed(clean_, screen(), 32, kScreenCy - kBarCy);
      if (b.x == last.x && b.y == last.y && b.w == last.w && b.h == last.h) return b;
      last = b;
      usleep(50000);
    }
    return b;
  }
  bool popupsClosed() {
    return eventually([&] { return openNow().w == 0; });
  }
  // The bottom bar as it is with nothing open, once the bar has drawn it.
  void takeClean() {
    park();
    ASSERT_TRUE(eventually([&] {
      clean_ = screen();
      return clean_.at(30, kScreenCy - kBarCy + 17) == 0x00FF00;
    })) << "no level drawn on the bar";
  }

  // A right click on the widget: the menu's rectangle.
  Box openMenu() {
    EXPECT_TRUE(move(40, kScreenCy - 15));
    EXPECT_TRUE((*input_)("click right"));
    Box m;
    EXPECT_TRUE(eventually([&] { return (m = openNow()).w > 20; })) << "no menu";
    return m;
  }
  // The menu's first item: the palette.
  Box openPalette() {
    const Box m = openMenu();
    const int itemCy = (m.h - 2) / kMenuItems;
    EXPECT_TRUE(move(m.x + m.w / 2, m.y + 1 + itemCy / 2));
    EXPECT_TRUE((*input_)("click left"));
    const xc::ui::PaletteLayout layout;
    Box p;
    EXPECT_TRUE(eventually([&] {
      p = openNow();
      return p.w == layout.cx() && p.h == layout.cy();
    })) << "no palette: "
        << p.w << "x" << p.h;
    return p;
  }

  gui::Home home_{XCENTER_BIN, kStartVolume};
  std::unique_ptr<KWin> kwin_;
  std::unique_ptr<wltest::Input> input_;
  std::unique_ptr<gui::Child> bar_;
  Picture clean_;
};

// Docked along its edge, with as much room kept from maximised windows as it is high, and
// drawn there; the room comes back when it ends.
TEST_F(KWinBar, DocksAndReservesItsEdge) {
  ASSERT_EQ(maximised(), "1280 800") << "without the bar";
  const struct {
    const char* what;
    std::vector<std::string> args;
    int barY;
  } cases[] = {{"bottom", {}, kScreenCy - kBarCy}, {"top", {"--top"}, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(startBar(c.args));
    EXPECT_TRUE(docked("1280 780")) << maximised();
    park();
    Picture s;
    EXPECT_TRUE(eventually([&] {
      s = screen();
      return s.at(30, c.barY + 17) == 0x00FF00;
    })) << "no level drawn at the bar's place: "
        << std::hex << s.at(30, c.barY + 17);
    EXPECT_EQ(s.at(600, c.barY + 10), 0xCCCCCCu) << "the bar's grey along the edge";
    EXPECT_EQ(bar_->terminate(), 128 + SIGTERM) << home_.read("bar.log");
    EXPECT_TRUE(docked("1280 800")) << "the edge stays reserved after the bar ended";
  }
}

// The menu and the palette close on Esc and on a click elsewhere, which goes nowhere else.
TEST_F(KWinBar, PopupsCloseOnEscAndOnAClickElsewhere) {
  ASSERT_NO_FATAL_FAILURE(startBar());
  ASSERT_TRUE(docked("1280 780"));
  ASSERT_NO_FATAL_FAILURE(takeClean());
  const struct {
    const char* popup;
    bool esc;
  } cases[] = {{"menu", true}, {"menu", false}, {"palette", true}, {"palette", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.popup) + (c.esc ? " by Esc" : " by a click elsewhere"));
    if (std::string(c.popup) == "menu")
      openMenu();
    else
      openPalette();
    const size_t traced = home_.trace().size();
    if (c.esc) {
      ASSERT_TRUE((*input_)("key esc down"));
      ASSERT_TRUE((*input_)("key esc up"));
    } else {
      ASSERT_TRUE(move(640, 300));
      ASSERT_TRUE((*input_)("click left"));
    }
    EXPECT_TRUE(popupsClosed()) << "still open";
    EXPECT_EQ(home_.trace().size(), traced) << "the widget took it";
  }
  // And the bar answers the pointer as before: the left arrow steps the level down.
  ASSERT_TRUE(move(25, kScreenCy - 15));
  ASSERT_TRUE((*input_)("click left"));
  EXPECT_TRUE(eventually([&] { return home_.trace().back() == mvtest::set(kStartVolume - 3); }))
      << mvtest::join(home_.trace());
}

// After a rest on the widget its tooltip shows above the bar, and goes when the pointer
// leaves the bar, at a press on the widget, and when the menu opens.
TEST_F(KWinBar, ATooltipGoesOnLeavingAtAPressAndWhenTheMenuOpens) {
  ASSERT_NO_FATAL_FAILURE(startBar());
  ASSERT_TRUE(docked("1280 780"));
  ASSERT_NO_FATAL_FAILURE(takeClean());
  const int barTop = kScreenCy - kBarCy;
  auto same = [](const Box& a, const Box& b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
  };
  // The menu alone, opened from where the pointer rests below: a tooltip left beside it
  // makes what is open larger than this.
  ASSERT_TRUE(move(40, barTop + 14));
  ASSERT_TRUE((*input_)("click right"));
  Box menu;
  ASSERT_TRUE(eventually([&] { return (menu = openNow()).w > 20; })) << "no menu";
  ASSERT_TRUE((*input_)("key esc down"));
  ASSERT_TRUE((*input_)("key esc up"));
  ASSERT_TRUE(popupsClosed());
  const struct {
    const char* name;
    const char* how;  // wl_input's words; "park": off the bar, to the top right corner
  } cases[] = {
      {"the pointer left the bar", "park"},
      {"a press on the widget", "click middle"},
      {"the menu opened", "click right"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool menuOpens = std::string(c.how) == "click right";
    // The pointer's image stays on the bar while it rests, below what is compared.
    ASSERT_TRUE(move(30, barTop + 10));
    ASSERT_TRUE(move(40, barTop + 14));
    Box tip;
    ASSERT_TRUE(eventually([&] { return (tip = changed(clean_, screen(), 32, barTop)).w > 0; }))
        << "no tooltip after a rest";
    EXPECT_EQ(tip.y + tip.h, barTop - 2) << "the tooltip stands 2 pixels above the widget";
    if (std::string(c.how) == "park") {
      park();
    } else {
      ASSERT_TRUE((*input_)(c.how)) << input_->last();
    }
    // Above the bar is nothing now, or the menu alone.
    Box now;
    EXPECT_TRUE(eventually([&] {
      now = changed(clean_, screen(), 32, barTop);
      return menuOpens ? same(now, menu) : now.w == 0;
    })) << "the tooltip stayed: open at "
        << now.x << "," << now.y << " " << now.w << "x" << now.h;
    if (menuOpens) {
      ASSERT_TRUE((*input_)("key esc down"));
      ASSERT_TRUE((*input_)("key esc up"));
    }
    EXPECT_TRUE(popupsClosed());
  }
}

// A colour carried from the palette stands beside the pointer wherever it goes, off the
// palette as well, the palette staying where it is; dropped on the widget it is taken (with
// Ctrl as the level's colour) and nothing of it stays on the screen.
TEST_F(KWinBar, ADraggedColourFollowsThePointerAndLeavesNothing) {
  ASSERT_NO_FATAL_FAILURE(startBar());
  ASSERT_TRUE(docked("1280 780"));
  ASSERT_NO_FATAL_FAILURE(takeClean());
  const Box palette = openPalette();
  const Picture withPalette = screen();
  const xc::ui::PaletteLayout layout;
  const std::vector<LONG>& colours = xc::ui::paletteColours();
  const LONG red = 0xFF0000;
  const int i = int(std::find(colours.begin(), colours.end(), red) - colours.begin());
  const RECTL r = layout.swatch(i);
  ASSERT_TRUE(move(palette.x + int(r.xLeft + r.xRight) / 2,
                   palette.y + int(layout.cy() - 1 - (r.yBottom + r.yTop) / 2)));
  ASSERT_TRUE((*input_)("down left"));
  const std::vector<wltest::ScreenPoint> path = {{600, 300}, {1100, 150}, {300, 700}};
  // The palette stays where it was opened.
  ASSERT_NO_FATAL_FAILURE(wltest::expectColourFollows(
      path, kScreenCx, kScreenCy, uint32_t(red), {palette.x + palette.w / 2, palette.y + 1},
      withPalette, [&](int x, int y) { return move(x, y); }, [&] { return screen(); }));
  const size_t traced = home_.trace().size();
  ASSERT_TRUE(move(40, kScreenCy - 4));
  ASSERT_TRUE((*input_)("up left"));
  EXPECT_TRUE(eventually([&] { return home_.trace().size() > traced; }));
  EXPECT_EQ(
      home_.trace().back(),
      "savesetup BGNDCOL=CCCCCC;TEXTCOL=000000;VOLMCOL=00FF00;MUTECOL=FF0000;VOLBGND=FF0000;");
  // Nothing of the colour stays along its way (the palette may stay open).
  park();
  wltest::expectColourGone(path, kScreenCx, kScreenCy, withPalette, [&] { return screen(); });
  // With Ctrl down at the drop the colour is the level's: the keyboard still reaches the bar
  // while the colour is carried.
  const LONG blue = 0x3366FF;
  const int j = int(std::find(colours.begin(), colours.end(), blue) - colours.begin());
  const RECTL rb = layout.swatch(j);
  ASSERT_TRUE(move(palette.x + int(rb.xLeft + rb.xRight) / 2,
                   palette.y + int(layout.cy() - 1 - (rb.yBottom + rb.yTop) / 2)));
  ASSERT_TRUE((*input_)("down left"));
  ASSERT_TRUE(move(600, 300));
  ASSERT_TRUE(move(40, kScreenCy - 4));
  const size_t carried = home_.trace().size();
  ASSERT_TRUE((*input_)("key ctrl down"));
  ASSERT_TRUE((*input_)("up left"));
  ASSERT_TRUE((*input_)("key ctrl up"));
  EXPECT_TRUE(eventually([&] { return home_.trace().size() > carried; }));
  EXPECT_EQ(
      home_.trace().back(),
      "savesetup BGNDCOL=CCCCCC;TEXTCOL=000000;VOLMCOL=3366FF;MUTECOL=FF0000;VOLBGND=FF0000;");
}

}  // namespace
