// The window bar on XWayland, as on GNOME: a Wayland compositor's wheel reaches X clients as
// XInput2 scroll valuators, whose positions are absolute, and its outputs as RandR monitors
// that change, come and go. Headless sway with its XWayland runs the bar as an X client, held
// by a window rule at the bottom edge, and our virtual pointer (wl_input) is the user's hand.
#include <gtest/gtest.h>
#include <pwd.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "sway_support.h"

namespace {

using gui::eventually;
namespace fs = std::filesystem;

constexpr int kStartVolume = 75;
constexpr int kOutputCx = 1280, kOutputCy = 800, kBarCy = 20;

// Headless sway with XWayland started at once; the display it has in display.txt. The bar's
// window is held at the bottom edge, as a desktop's dock would be.
class SwayWithX : public wltest::Compositor {
 public:
  // On sway's headless backend with one output of 1280 x 800, or inside parent (a sway of its
  // own) with `outputs` outputs, each a window of the parent that closes as a monitor unplugs.
  explicit SwayWithX(const wltest::Compositor* parent = nullptr, int outputs = 0)
      : Compositor("xc-swayx") {
    write("display.txt", "");
    write("config", "xwayland force\noutput HEADLESS-1 mode " + std::to_string(kOutputCx) + "x" +
                        std::to_string(kOutputCy) +
                        "\ndefault_floating_border none\n"
                        "for_window [class=\"XCenter\"] floating enable, border none, move "
                        "absolute position 0 " +
                        std::to_string(kOutputCy - kBarCy) + "\nexec sh -c 'echo \"$DISPLAY\" > " +
                        path("display.txt").string() + "'\n");
    std::map<std::string, std::string> env = {{"WLR_BACKENDS", "headless"},
                                              {"WLR_RENDERER", "pixman"},
                                              {"WLR_LIBINPUT_NO_DEVICES", "1"},
                                              {"WLR_HEADLESS_OUTPUTS", "1"}};
    if (parent)
      env = {{"WAYLAND_DISPLAY", parent->socket()},
             {"WLR_BACKENDS", "wayland"},
             {"WLR_RENDERER", "pixman"},
             {"WLR_LIBINPUT_NO_DEVICES", "1"},
             {"WLR_WL_OUTPUTS", std::to_string(outputs)}};
    start({"sway", "--config", path("config").string()}, env, "wayland-",
          [&] { return display().size() > 1; });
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
  // swaymsg's answer.
  std::string msg(const std::string& args) const {
    std::error_code ec;
    std::string ipc;
    for (const auto& e : fs::directory_iterator(path(""), ec))
      if (e.path().filename().string().rfind("sway-ipc.", 0) == 0) ipc = e.path().string();
    return mvtest::run("swaymsg -s '" + ipc + "' " + args + " 2>&1");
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
      // A hand's pace: the bar has taken each step before the next (coming in, it reads where
      // the valuators stand; a notch in the same instant would be in that reading).
      usleep(300000);
    }
    EXPECT_TRUE(eventually([&] { return sets(home.trace()).size() >= c.levels.size(); }));
    usleep(300000);  // a notch counted twice would come now
    EXPECT_EQ(join(sets(home.trace())), join(c.levels)) << c.name << "\n" << home.read("bar.log");
  }
}

// Where the bar asks to be and what it reserves, as the window manager reads them: "0, 748
// 1024 by 20 | 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 1023" (its place, its size, then the strut).
std::string placeOf(const SwayWithX& sway) {
  const std::string d = "DISPLAY=" + sway.display() + " ";
  const std::string id = mvtest::run(d + "xdotool search --class XCenter 2>/dev/null | head -1");
  if (id.empty()) return "no window";
  const std::string props =
      mvtest::run(d + "xprop -id " + id + " WM_NORMAL_HINTS _NET_WM_STRUT_PARTIAL 2>&1");
  auto after = [&](const std::string& key) {
    const size_t at = props.find(key);
    if (at == std::string::npos) return std::string("?");
    const size_t from = at + key.size(), end = props.find('\n', from);
    return props.substr(from, end - from);
  };
  return after("program specified location: ") + " " + after("program specified size: ") + " | " +
         after("_NET_WM_STRUT_PARTIAL(CARDINAL) = ");
}

// Where monitor i of the display is (RandR's order), and the place and strut the bar on its
// bottom edge has there, as placeOf says them; "" when there is no monitor i.
std::string expectedOn(const SwayWithX& sway, size_t i) {
  const std::string out = mvtest::run("DISPLAY=" + sway.display() +
                                      " xrandr --listmonitors 2>&1; DISPLAY=" + sway.display() +
                                      " xrandr 2>&1 | head -1");
  const std::regex mon(R"((\d+)/\d+x(\d+)/\d+\+(\d+)\+(\d+))"), root(R"(current (\d+) x (\d+))");
  std::vector<std::smatch> found;
  for (auto it = std::sregex_iterator(out.begin(), out.end(), mon); it != std::sregex_iterator();
       ++it)
    found.push_back(*it);
  std::smatch r;
  if (i >= found.size() || !std::regex_search(out, r, root)) return "";
  const int w = std::stoi(found[i][1]), h = std::stoi(found[i][2]);
  const int x = std::stoi(found[i][3]), y = std::stoi(found[i][4]);
  const int top = y + h - kBarCy;
  return std::to_string(x) + ", " + std::to_string(top) + " " + std::to_string(w) + " by " +
         std::to_string(kBarCy) + " | 0, 0, 0, " + std::to_string(std::stoi(r[2]) - top) +
         ", 0, 0, 0, 0, 0, 0, " + std::to_string(x) + ", " + std::to_string(x + w - 1);
}

// A resolution change moves the bar to the new bottom edge; a monitor that goes takes it to the
// first, and it goes back when the display has its monitor again. Its strut follows each time.
TEST(XWayland, TheBarFollowsTheScreenAndKeepsItsStrut) {
  for (const char* tool : {"sway", "swaymsg", "xhost", "Xwayland", "xdotool", "xprop", "xrandr"})
    if (!gui::onPath(tool)) GTEST_SKIP() << tool << " is needed";
  {
    SwayWithX sway;
    ASSERT_TRUE(sway.ok()) << "sway: " << sway.why();
    gui::Home home(XCENTER_BIN, kStartVolume);
    gui::Child bar(home.command({"--frontend", "window", "--scale", "1"}), home.env(sway.display()),
                   home.path("bar.log"));
    const char* places[] = {"0, 780 1280 by 20 | 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 1279",
                            "0, 748 1024 by 20 | 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 1023",
                            "0, 1060 1920 by 20 | 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 1919"};
    const char* modes[] = {"", "1024x768", "1920x1080"};
    for (int i = 0; i < 3; ++i) {
      if (*modes[i]) sway.msg(std::string("output HEADLESS-1 mode ") + modes[i]);
      EXPECT_TRUE(eventually([&] { return placeOf(sway) == places[i]; }))
          << "mode " << modes[i] << ": " << placeOf(sway) << "\n"
          << home.read("bar.log");
    }
    EXPECT_EQ(home.read("bar.log"), "");
  }
  wltest::Sway parent;
  ASSERT_TRUE(parent.ok()) << parent.why();
  SwayWithX sway(&parent, 2);
  ASSERT_TRUE(sway.ok()) << "sway: " << sway.why();
  ASSERT_TRUE(eventually([&] { return !expectedOn(sway, 1).empty(); }));
  gui::Home home(XCENTER_BIN, kStartVolume);
  gui::Child bar(home.command({"--frontend", "window", "--scale", "1", "--monitor", "1"}),
                 home.env(sway.display()), home.path("bar.log"));
  EXPECT_TRUE(eventually([&] { return placeOf(sway) == expectedOn(sway, 1); }))
      << placeOf(sway) << " against " << expectedOn(sway, 1) << "\n"
      << home.read("bar.log");
  ASSERT_TRUE(parent.msgStatus("'[title=\"wlroots - WL-2\"] kill'") == 0);
  EXPECT_TRUE(eventually([&] {
    return expectedOn(sway, 1).empty() && placeOf(sway) == expectedOn(sway, 0);
  })) << placeOf(sway)
      << " against " << expectedOn(sway, 0) << "\n"
      << home.read("bar.log");
  EXPECT_EQ(home.read("bar.log"),
            "xcenter: the bar's monitor 1 went away; the bar moves to monitor 0\n");
  sway.msg("create_output");
  EXPECT_TRUE(eventually([&] {
    return !expectedOn(sway, 1).empty() && placeOf(sway) == expectedOn(sway, 1);
  })) << placeOf(sway)
      << " against " << expectedOn(sway, 1) << "\n"
      << home.read("bar.log");
  EXPECT_EQ(home.read("bar.log"),
            "xcenter: the bar's monitor 1 went away; the bar moves to monitor 0\n"
            "xcenter: the bar moves back to monitor 1\n");
}

}  // namespace
