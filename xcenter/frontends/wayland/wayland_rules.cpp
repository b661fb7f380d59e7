/*
 * Picks the bar's output, relates bar pixels to surface units and counts wheel steps, without
 * calling Wayland. The Scales that scalesFor makes are what desktopFor and toDesktop convert with.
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
  // An unmet wish falls back to the first output, with exact false; -1 means there is none.
  return found >= 0 ? found : outputs.empty() ? -1 : 0;
}

Scales scalesFor(int asked, int outputScale) {
  const int out = outputScale > 0 ? outputScale : 1;
  Scales s;
  s.draw = asked > 0 ? asked : out;
  // A buffer's size must be a multiple of its scale: on an output of scale 2, asked 4 gives buffer
  // 2, asked 3 gives 1.
  s.buffer = s.draw % out == 0 ? out : 1;
  return s;
}

SIZEL desktopFor(const OutputInfo& output, const Scales& s) {
  const int out = output.scale > 0 ? output.scale : 1;
  const LONG unitsX = output.width / out, unitsY = output.height / out;
  // 3840 wide at scale 2, with draw 4 and buffer 2, is 1920 * 2 / 4 = 960.
  return {unitsX * s.buffer / s.draw, unitsY * s.buffer / s.draw};
}

POINTL toDesktop(const RECTL& rcl, double sx, double sy, const Scales& s) {
  const double k = double(s.buffer) / s.draw;
  // yTop lies just above the top row, so sy 0 gives yTop - 1.
  return {rcl.xLeft + LONG(std::floor(sx * k)), rcl.yTop - 1 - LONG(std::floor(sy * k))};
}

int WheelSteps::frame(bool hasValue120, int value120, bool hasDiscrete, int discrete, bool hasValue,
                      double value) {
  // Wayland's positive values go down, PM's steps up.
  if (hasValue120) return -sum_.add(value120 / 120.0);
  if (hasDiscrete) {
    sum_.reset();
    return -discrete;
  }
  // A continuous source: 15 units (libinput's degrees) are a notch.
  if (hasValue) return -sum_.add(std::lround(value * 8) / 120.0);
  return 0;
}

}  // namespace xc::wl
