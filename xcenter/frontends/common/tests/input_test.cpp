// The input core of the front ends: the notch sum, the buttons held, and where the bar goes when
// the desktop changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input.h"
#include "placement.h"

namespace {

using namespace xc::frontends;

std::string join(const std::vector<int>& v) {
  std::string s;
  for (int i : v) s += std::to_string(i) + " ";
  return s;
}

// A marker rather than a travel. The exact == below is sound because the same constant is stored
// and compared, with no arithmetic between.
constexpr double kReset = 1e300;  // reset() between reports

// Each report is travel in notches (> 0 down); the steps each one makes.
TEST(NotchSum, OneStepPerWholeNotchWhateverTheReports) {
  // The cases pin down what is carried from one report to the next. Eight reports of .125 reach 1
  // only at the last, and 3.2 then 0.8 gives 3 and then 1, since the .2 left over is kept. After
  // 0.9 a turn of -1.0 must still give a full step, so the 0.9 may not be set against it.
  struct Case {
    const char* name;
    std::vector<double> travel;
    std::vector<int> steps;
  } cases[] = {
      {"a wheel's notches", {1, 1, -1}, {1, 1, -1}},
      {"eighths of a high-resolution wheel",
       {.125, .125, .125, .125, .125, .125, .125, .125},
       {0, 0, 0, 0, 0, 0, 0, 1}},
      {"thirds, as value120 40 gives them", {-40 / 120.0, -40 / 120.0, -40 / 120.0}, {0, 0, -1}},
      {"a flick of three notches at once", {3.2, 0.8}, {3, 1}},
      {"half one way and half back is no step", {0.6, -0.5, 0.6}, {0, 0, 0}},
      {"a turn drops what was summed", {0.9, -1.0, 0.9}, {0, -1, 0}},
      {"a notch a hair short in fixed point", {0.99999999999, 0.99999999999}, {1, 1}},
      {"a reset drops the part of a notch", {0.7, kReset, 0.7}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    // A new sum for each case, so that no part of a notch leaks into the next one.
    NotchSum sum;
    std::vector<int> got;
    for (double t : c.travel) {
      if (t == kReset) {
        sum.reset();
        // A reset makes no step, but the 0 keeps `got` as long as `travel`, so both lists line up.
        got.push_back(0);
      } else {
        got.push_back(sum.add(t));
      }
    }
    EXPECT_EQ(join(got), join(c.steps)) << c.name;
  }
}

// Each change: PM button and up or down; whether it reaches PM, and whether any is held after.
TEST(Buttons, APressTwiceAndAReleaseWithoutItsPressGoNowhere) {
  // `reaches` is what change() must return and `anyAfter` what any() must answer right after it.
  struct Change {
    int button;
    bool down;
    bool reaches, anyAfter;
  };
  struct Case {
    const char* name;
    std::vector<Change> changes;
  } cases[] = {
      {"a click", {{1, true, true, true}, {1, false, true, false}}},
      {"a second press of a held button",
       {{1, true, true, true}, {1, true, false, true}, {1, false, true, false}}},
      {"a release whose press went nowhere", {{2, false, false, false}}},
      {"two buttons held, released in another order",
       {{1, true, true, true},
        {3, true, true, true},
        {1, false, true, true},
        {3, false, true, false}}},
      {"no such PM button", {{0, true, false, false}, {4, true, false, false}}},
  };
  for (const Case& c : cases) {
    Buttons b;
    for (size_t i = 0; i < c.changes.size(); ++i) {
      const Change& ch = c.changes[i];
      // change() has to run before any() is asked, as `anyAfter` describes the state it leaves.
      // Each case is one sequence on the same Buttons, so the order of its changes matters.
      EXPECT_EQ(b.change(ch.button, ch.down), ch.reaches) << c.name << ", change " << i;
      EXPECT_EQ(b.any(), ch.anyAfter) << c.name << ", change " << i;
    }
  }
}

// barPlace reads only cx and cy of the bar; x and y in the cases just show where it stood.
SWP at(LONG x, LONG y, LONG cx, LONG cy) {
  SWP swp = {};
  swp.x = x, swp.y = y, swp.cx = cx, swp.cy = cy;
  return swp;
}

// Calls barPlace directly, so no PM window is needed. The centred case gives (200 - 64) / 2 = 68
// and a right edge of 68 + 64 = 132; the one at the end gives 100 - 65 = 35.
TEST(Placement, TheBarKeepsItsEdgeAndItsPlaceOnIt) {
  struct Case {
    const char* name;
    bool atTop;
    int align;
    SWP bar;  // where it was
    // Only the width of `was` counts: a bar exactly that wide is taken as a full one and gets the
    // new width.
    SIZEL was, now;
    // Left, bottom, right, top, with y growing upward: a bar 20 high at the top of a desktop 600
    // high spans 580 to 600.
    RECTL expected;
  } cases[] = {
      {"a full bar at the bottom grows with the desktop",
       false,
       0,
       at(0, 0, 1024, 20),
       {1024, 768},
       {1280, 1024},
       {0, 0, 1280, 20}},
      {"a full bar at the top follows the top edge",
       true,
       0,
       at(0, 748, 1024, 20),
       {1024, 768},
       {800, 600},
       {0, 580, 800, 600}},
      {"a compact bar at the start keeps its length",
       false,
       0,
       at(0, 0, 65, 20),
       {120, 60},
       {100, 60},
       {0, 0, 65, 20}},
      {"a compact bar in the centre stays centred",
       false,
       1,
       at(128, 0, 64, 20),
       {320, 60},
       {200, 60},
       {68, 0, 132, 20}},
      {"a compact bar at the end stays at the end",
       false,
       2,
       at(55, 0, 65, 20),
       {120, 60},
       {100, 60},
       {35, 0, 100, 20}},
      {"a compact bar longer than the desktop starts at its left",
       false,
       2,
       at(55, 0, 65, 20),
       {120, 60},
       {40, 10},
       {0, 0, 65, 20}},
  };
  for (const Case& c : cases) {
    xc::FrontendOptions o;
    o.barAtTop = c.atTop;
    o.align = c.align;
    const RECTL r = barPlace(c.bar, c.was, c.now, o);
    // RECTL has no == of its own; as vectors, a failure prints all four edges.
    EXPECT_EQ(std::vector<LONG>({r.xLeft, r.yBottom, r.xRight, r.yTop}),
              std::vector<LONG>(
                  {c.expected.xLeft, c.expected.yBottom, c.expected.xRight, c.expected.yTop}))
        << c.name;
  }
}

}  // namespace
