// The window front end's pure pieces: a scroll valuator's travel summed to whole notches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "window_scroll.h"

namespace {

constexpr double kReset = -1e300;  // the pointer came back into the window

struct ScrollCase {
  const char* name;
  double increment;
  std::vector<double> positions;  // kReset between them starts anew
  std::vector<int> steps;         // one per position (0 at a reset)
};

std::string join(const std::vector<int>& v) {
  std::string s;
  for (int i : v) s += std::to_string(i) + " ";
  return s;
}

// A notch's worth of travel is one step, however it is cut into reports; never two for one.
TEST(ScrollSum, OneStepPerNotchOfTravel) {
  const ScrollCase cases[] = {
      {"a wheel, one notch per report", 1, {0, 1, 2, 3}, {0, 1, 1, 1}},
      {"a high-resolution wheel, eight reports a notch",
       120,
       {0, 15, 30, 45, 60, 75, 90, 105, 120, 135, 150, 165, 180, 195, 210, 225, 240},
       {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"a touchpad's uneven reports", 10, {0, 3, 6, 9.5, 10.2, 19.9, 20}, {0, 0, 0, 0, 1, 0, 1}},
      {"a fast flick of three notches at once", 15, {0, 45}, {0, 3}},
      {"up is negative", 1, {5, 4, 2.5, 2}, {0, -1, -1, -1}},
      {"a device that scrolls inverted", -1, {0, -1, -2}, {0, 1, 1}},
      {"half a notch one way and back is no step", 1, {0, 0.6, 0.1, 0.6}, {0, 0, 0, 0}},
      {"a notch a hair short in fixed point", 15, {0, 14.9999999999, 29.9999999998}, {0, 1, 1}},
      {"the travel while outside is no scroll", 1, {0, 0.5, kReset, 7, 7.6}, {0, 0, 0, 0, 0}},
      {"a report of no valuator increment", 0, {0, 5, 10}, {0, 0, 0}},
  };
  for (const ScrollCase& c : cases) {
    xc::window::ScrollSum sum;
    std::vector<int> got;
    for (double p : c.positions) {
      if (p == kReset) {
        sum.reset();
        got.push_back(0);
        continue;
      }
      got.push_back(sum.moved(p, c.increment));
    }
    EXPECT_EQ(join(got), join(c.steps)) << c.name;
  }
}

}  // namespace
