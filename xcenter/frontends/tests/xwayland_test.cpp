// The window bar on XWayland, as on GNOME: a Wayland compositor's wheel reaches X clients as
// XInput2 scroll valuators, whose positions are absolute. Headless sway with its XWayland runs
// the bar as an X client, docked by a window rule at the bottom edge, and our virtual pointer
// (wl_input) is the user's hand.
#include <gtest/gtest.h>
#include <pwd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "sway_support.h"

namespace {

using gui::eventually;

constexpr int kStartVolume = 75;
constexpr int kOutputCx = 1280, kOutputCy = 800, kBarCy = 20;

// Headless sway with XWayland started at once; the display it has in display.txt. The bar's
// window is held at the bottom edge, as a desktop's dock would be.
class SwayWithX : public wltest::Compositor {
 public:
  SwayWithX() : Compositor("xc-swayx") {
    write("display.txt", "");
    write("config", "xwayland force\noutput HEADLESS-1 mode " + std::to_string(kOutputCx) + "x" +
                        std::to_string(kOutputCy) +
                        "\ndefault_floating_border none\n"
                        "for_window [class=\"XCenter\"] floating enable, border none, move "
                        "absolute position 0 " +
                        std::to_string(kOutputCy - kBarCy) + "\nexec sh -c 'echo \"$DISPLAY\" > " +
                        path("display.txt").string() + "'\n");
    start({"sway", "--config", path("config").string()},
          {{"WLR_BACKENDS", "headless"},
           {"WLR_RENDERER", "pixman"},
           {"WLR_LIBINPUT_NO_DEVICES", "1"},
           {"WLR_HEADLESS_OUTPUTS", "1"}},
          "wayland-", [&] { return display().size() > 1; });
    // XWayland lets in its own user only; a root test's bar is let in as well.
    if (ok() && geteuid() == 0) {
      const passwd* pw = getpwnam("nobody");
      int st = -1;
      mvtest::run("setpriv --reuid=" + std::to_string(pw ? pw->pw_uid : 0) +
                      " --regid=" + std::to_string(pw ? pw->pw_gid : 0) +
                      " --clear-groups -- env DISPLAY=" + display() +
                      " xhost +si:localuser:root >/dev/null 2>&1",
                  &st);
      if (st != 0) fail("xhost did not let root in");
    }
  }
  std::string display() const {
    std::string d = gui::readFile(path("display.txt"));
    d.erase(std::remove(d.begin(), d.end(), '\n'), d.end());
    return d;
  }
};

std::vector<std::string> sets(const std::vector<std::string>& trace) {
  std::vector<std::string> out;
  for (const std::string& l : trace)
    if (l.rfind("set ", 0) == 0) out.push_back(l);
  return out;
}

std::string join(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& l : v) s += l + "\n";
  return s;
}

// Each case: what the hand does (wl_input commands), and the levels the widget sets, one per
// notch. A notch right after the pointer came onto the widget counts as every other.
TEST(XWayland, EveryNotchOverTheWidgetIsAStepTheFirstAsWell) {
  for (const char* tool : {"sway", "swaymsg", "xhost", "Xwayland"})
    if (!gui::onPath(tool)) GTEST_SKIP() << tool << " is needed";
  const std::string outside = "move 640 300 1280 800", onWidget = "move 40 790 1280 800";
  struct Case {
    const char* name;
    std::vector<std::string> hand;
    std::vector<std::string> levels;
  } cases[] = {
      {"one notch down after coming in", {outside, onWidget, "wheel 1"}, {"set 72"}},
      {"three notches, the first as well",
       {outside, onWidget, "wheel 1", "wheel 1", "wheel 1"},
       {"set 72", "set 69", "set 66"}},
      {"up after coming in", {outside, onWidget, "wheel -1"}, {"set 78"}},
  };
  for (const Case& c : cases) {
    SwayWithX sway;
    ASSERT_TRUE(sway.ok()) << "sway: " << sway.why();
    // The seat's pointer first: XWayland makes its scroll device when the seat has one.
    wltest::Input hand(WL_INPUT, sway);
    ASSERT_TRUE(hand.ok()) << "wl_input: " << hand.last();
    ASSERT_TRUE(hand(outside)) << hand.last();
    gui::Home home(XCENTER_BIN, kStartVolume);
    gui::Child bar(home.command({"--frontend", "window", "--scale", "1"}), home.env(sway.display()),
                   home.path("bar.log"));
    // Up once the window manager put it on the edge: its pixels under the pointer's place.
    ASSERT_TRUE(eventually([&] {
      const std::string geometry =
          mvtest::run("DISPLAY=" + sway.display() +
                      " xdotool search --class XCenter getwindowgeometry %@ 2>/dev/null");
      return !home.trace().empty() &&
             geometry.find("Position: 0," + std::to_string(kOutputCy - kBarCy)) !=
                 std::string::npos;
    })) << c.name
        << "\n"
        << home.read("bar.log") << sway.log();
    for (const std::string& step : c.hand) {
      ASSERT_TRUE(hand(step)) << c.name << ": " << step << ": " << hand.last();
      // Each step reaches the bar before the next, as a hand's do.
      usleep(150000);
    }
    EXPECT_TRUE(eventually([&] { return sets(home.trace()).size() >= c.levels.size(); }));
    usleep(300000);  // a notch counted twice would come now
    EXPECT_EQ(join(sets(home.trace())), join(c.levels)) << c.name << "\n" << home.read("bar.log");
  }
}

}  // namespace
