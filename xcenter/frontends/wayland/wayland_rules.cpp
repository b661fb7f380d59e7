/*
 * Pure arithmetic with no Wayland calls: an output is picked, its scales derived, and those scales
 * size the desktop and map pointer positions. Only WheelSteps keeps state, the part of a notch
 * carried between frames.
 */
#include "wayland_rules.h"

#include <cmath>

namespace xc::wl {

int chooseOutput(const std::vector<OutputInfo>& outputs, int monitor, const std::string& name,
                 bool* exact) {
  int found = -1;
  if (!name.empty()) {
    for (size_t i = 0; i < outputs.size(); ++i)
      if (outputs[i].name == name) found = int(i);
  } else if (monitor >= 0 && monitor < int(outputs.size())) {
    found = monitor;
  } else if (monitor < 0 && !outputs.empty()) {
    found = 0;
  }
  if (exact) *exact = found >= 0;
  // A failed match still falls back to the first output; only `exact` tells the caller.
  return found >= 0 ? found : outputs.empty() ? -1 : 0;
}

Scales scalesFor(int asked, int outputScale) {
  const int out = outputScale > 0 ? outputScale : 1;
  Scales s;
  s.draw = asked > 0 ? asked : out;
  // Asked 4 on a scale 2 output gives buffer 2; asked 3 gives 1.
  s.buffer = s.draw % out == 0 ? out : 1;
  return s;
}

SIZEL desktopFor(const OutputInfo& output, const Scales& s) {
  const int out = output.scale > 0 ? output.scale : 1;
  const LONG unitsX = output.width / out, unitsY = output.height / out;
  return {unitsX * s.buffer / s.draw, unitsY * s.buffer / s.draw};
}

POINTL toDesktop(const RECTL& rcl, double sx, double sy, const Scales& s) {
  const double k = double(s.buffer) / s.draw;
  // Rows count upwards and yTop is exclusive, so sy 0 lands on yTop - 1. floor keeps -0.5 outside,
  // at -1, where a cast gives 0.
  return {rcl.xLeft + LONG(std::floor(sx * k)), rcl.yTop - 1 - LONG(std::floor(sy * k))};
}

int WheelSteps::frame(bool hasValue120, int value120, bool hasDiscrete, int discrete, bool hasValue,
                      double value) {
  if (hasValue120) return add(value120);
  if (hasDiscrete) {
    rest_ = 0;
    return -discrete;
  }
  // A continuous source: 15 units (libinput's degrees) are a notch.
  if (hasValue) return add(int(std::lround(value * 8)));
  return 0;
}

int WheelSteps::add(int amount120) {
  if ((amount120 > 0 && rest_ < 0) || (amount120 < 0 && rest_ > 0)) rest_ = 0;
  rest_ += amount120;
  // Truncates towards zero, so the rest keeps its sign: 130 makes one step and leaves 10.
  const int steps = rest_ / 120;
  rest_ -= steps * 120;
  return -steps;
}

}  // namespace xc::wl
