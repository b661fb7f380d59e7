// The wayland front end's rules: output choice, scales and desktop, anchors, pointer positions
// and wheel steps, each a table of cases.
#include <gtest/gtest.h>

#include "wayland_rules.h"

namespace xc::wl {
namespace {

// The global numbers 10 and 12 differ from the positions 0 and 1, so a result that mixed the two
// up would fail.
std::vector<OutputInfo> twoOutputs() {
  return {{10, "HEADLESS-1", 1280, 800, 1, true}, {12, "HDMI-A-1", 3840, 2160, 2, true}};
}

TEST(WaylandRules, OutputByNumberOrName) {
  struct Case {
    int monitor;
    std::string name;
    int want;
    bool exact;
  } cases[] = {
      {-1, "", 0, true}, {0, "", 0, true},          {1, "", 1, true},
      {2, "", 0, false}, {-1, "HDMI-A-1", 1, true}, {-1, "DP-9", 0, false},
  };
  for (const Case& c : cases) {
    // The flag starts as the opposite of the wanted answer, so a call that leaves it unwritten
    // fails the check below.
    bool exact = !c.exact;
    EXPECT_EQ(chooseOutput(twoOutputs(), c.monitor, c.name, &exact), c.want)
        << c.monitor << " " << c.name;
    EXPECT_EQ(exact, c.exact) << c.monitor << " " << c.name;
  }
  // With no outputs there is no first one to fall back to, hence -1 where an unmatched wish gives
  // 0.
  EXPECT_EQ(chooseOutput({}, -1, ""), -1);
}

// The draw scale is the asked one, or the output's when 0 is asked. The buffer scale is the
// output's where it divides the draw scale, else 1: 4 on 2 keeps 2, but 3 on 2 drops to 1. The
// desktop is the mode divided by the output's scale, times buffer over draw: for 3 on 2, 1920 / 2
// * 1 / 3 = 320.
TEST(WaylandRules, ScalesAndDesktop) {
  struct Case {
    int asked, outputScale;
    int mw, mh;
    Scales want;
    SIZEL desk;
  } cases[] = {
      {0, 1, 1280, 800, {1, 1}, {1280, 800}},
      {0, 2, 1280, 800, {2, 2}, {640, 400}},  // a 40-pixel bar of 20 bar pixels
      {2, 1, 1280, 800, {2, 1}, {640, 400}},  // --scale on a scale-1 output
      {1, 2, 1280, 800, {1, 1}, {640, 400}},  // --scale 1 wins: small pixels on a scale-2 output
      {3, 2, 1920, 1200, {3, 1}, {320, 200}},
      {4, 2, 1920, 1200, {4, 2}, {480, 300}},
  };
  for (const Case& c : cases) {
    Scales s = scalesFor(c.asked, c.outputScale);
    EXPECT_EQ(s.draw, c.want.draw) << c.asked << " on " << c.outputScale;
    EXPECT_EQ(s.buffer, c.want.buffer) << c.asked << " on " << c.outputScale;
    OutputInfo o{1, "X", c.mw, c.mh, c.outputScale, true};
    SIZEL d = desktopFor(o, s);
    EXPECT_EQ(d.cx, c.desk.cx) << c.asked << " on " << c.outputScale;
    EXPECT_EQ(d.cy, c.desk.cy) << c.asked << " on " << c.outputScale;
  }
}

TEST(WaylandRules, TheBarLiesAlongItsWholeEdge) {
  EXPECT_EQ(anchorFor(false), kBottom | kLeft | kRight);
  EXPECT_EQ(anchorFor(true), kTop | kLeft | kRight);
  const struct {
    RECTL bar;
    RECTL area;
  } cases[] = {
      {{0, 0, 1280, 20}, {0, 0, 1280, 20}},         // full
      {{1215, 0, 1280, 20}, {0, 0, 1280, 20}},      // compact at the end
      {{607, 380, 672, 400}, {0, 380, 1280, 400}},  // compact in the centre, on top
  };
  for (const auto& c : cases) {
    const RECTL a = barArea(c.bar, 1280);
    // As vectors the four edges are compared at once, and a failure prints them together.
    EXPECT_EQ(std::vector<LONG>({a.xLeft, a.yBottom, a.xRight, a.yTop}),
              std::vector<LONG>({c.area.xLeft, c.area.yBottom, c.area.xRight, c.area.yTop}));
  }
}

// Surface y runs down and desktop y runs up, so y turns over within the bar: with draw 2 and
// buffer 1, 39 becomes 19.5, then 19, and 20 - 1 - 19 = 0. Rounding goes downwards, not towards
// zero: -0.5 becomes -1 and gives 20, just above the bar.
TEST(WaylandRules, SurfacePointsToDesktop) {
  const RECTL bar = {0, 0, 640, 20};
  struct Case {
    double sx, sy;
    Scales s;
    POINTL want;
  } cases[] = {
      {0, 0, {1, 1}, {0, 19}},     {5.5, 19.9, {1, 1}, {5, 0}},  {11, 39, {2, 1}, {5, 0}},
      {5.5, 19.5, {2, 2}, {5, 0}}, {-1, -0.5, {1, 1}, {-1, 20}},  // a drag held outside the surface
  };
  for (const Case& c : cases) {
    POINTL p = toDesktop(bar, c.sx, c.sy, c.s);
    EXPECT_EQ(p.x, c.want.x) << c.sx << "," << c.sy;
    EXPECT_EQ(p.y, c.want.y) << c.sx << "," << c.sy;
  }
}

// Each row is one frame: value120, discrete, continuous value; the steps it gives.
TEST(WaylandRules, WheelStepsOncePerNotch) {
  // Each bool says whether the value after it came in the frame. A positive value is down and
  // gives negative steps. Where two kinds come together only one counts: 120 with 15 is one step,
  // not two.
  struct Frame {
    bool h120;
    int v120;
    bool hd;
    int d;
    bool hv;
    double v;
    int steps;
  };
  struct Case {
    const char* what;
    std::vector<Frame> frames;
  } cases[] = {
      {"a notch down, value120 with its value", {{true, 120, false, 0, true, 15, -1}}},
      {"a notch up, discrete with its value", {{false, 0, true, -1, true, -15, 1}}},
      {"two halves make one step",
       {{true, 60, false, 0, true, 7.5, 0}, {true, 60, false, 0, true, 7.5, -1}}},
      {"thirds",
       {{true, -40, false, 0, false, 0, 0},
        {true, -40, false, 0, false, 0, 0},
        {true, -40, false, 0, false, 0, 1}}},
      {"a turn starts afresh",
       {{true, 60, false, 0, false, 0, 0},
        {true, -60, false, 0, false, 0, 0},
        {true, -60, false, 0, false, 0, 1}}},
      {"two notches in one frame", {{true, 240, false, 0, true, 30, -2}}},
      {"a touchpad's continuous halves",
       {{false, 0, false, 0, true, 7.5, 0}, {false, 0, false, 0, true, 7.5, -1}}},
  };
  for (const Case& c : cases) {
    // One counter serves the frames of a case, so parts of a notch carry over, and each case
    // begins with none. In the turn case 60 is dropped at the first -60; were it kept, the third
    // frame would stand at -60 and give no step.
    WheelSteps w;
    for (size_t i = 0; i < c.frames.size(); ++i) {
      const Frame& f = c.frames[i];
      EXPECT_EQ(w.frame(f.h120, f.v120, f.hd, f.d, f.hv, f.v), f.steps)
          << c.what << ", frame " << i;
    }
  }
}

}  // namespace
}  // namespace xc::wl
