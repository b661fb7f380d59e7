// wayland_rules.h - the wayland front end's rules that need no compositor: which output the bar
// docks on, its scales and desktop, its anchor, where a pointer lands on the desktop and how
// wheel events become steps.
#ifndef XC_FRONTENDS_WAYLAND_RULES_H
#define XC_FRONTENDS_WAYLAND_RULES_H

#define INCL_WIN
#include <os2.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../common/input.h"

namespace xc::wl {

// An output as the compositor described it: its mode in pixels, its integer scale, its name
// (wl_output 4 and later), in the order the compositor announced them.
struct OutputInfo {
  uint32_t global = 0;
  std::string name;
  int32_t width = 0, height = 0;
  int32_t scale = 1;
  bool described = false;  // its first done event came
};

// The output the bar wants: number `monitor` in announcement order, else the one called `name`,
// else the first; -1 when there is none. `exact` says whether the one asked for exists.
int chooseOutput(const std::vector<OutputInfo>& outputs, int monitor, const std::string& name,
                 bool* exact = nullptr);

// How the bar's pixels reach the screen: each bar pixel is `draw` x `draw` buffer pixels, and
// the buffer is `buffer` buffer pixels to a surface unit (wl_surface.set_buffer_scale). --scale
// wins over the output's scale; the buffer takes the output's scale only where it divides the
// drawing, so surface sizes stay whole.
struct Scales {
  int draw = 1;
  int buffer = 1;
  bool operator==(const Scales&) const = default;
};
Scales scalesFor(int asked, int outputScale);
// The desktop: the output's size in surface units, in bar pixels.
SIZEL desktopFor(const OutputInfo& output, const Scales& s);
// Bar pixels to surface units.
inline LONG toSurface(LONG barPixels, const Scales& s) { return barPixels * s.draw / s.buffer; }

// zwlr_layer_surface_v1.anchor bits. The bar's surface lies along its whole edge, anchored to
// the edge and both sides: only a surface anchored so (or to the edge alone) keeps room free
// for other windows, a corner's does not.
enum Anchor : uint32_t { kTop = 1, kBottom = 2, kLeft = 4, kRight = 8 };
inline uint32_t anchorFor(bool atTop) { return (atTop ? kTop : kBottom) | kLeft | kRight; }
// The desktop rectangle that the bar's surface covers: the bar's rows across the whole desktop.
// A compact bar is drawn at its place in it, the rest left transparent.
inline RECTL barArea(const RECTL& bar, LONG deskCx) { return {0, bar.yBottom, deskCx, bar.yTop}; }

// A point of a surface (surface units from its top left) to the desktop, for the surface that
// shows the window at rclDesktop.
POINTL toDesktop(const RECTL& rclDesktop, double sx, double sy, const Scales& s);

// The wheel: steps > 0 up (PM's way), Wayland's positive values go down. A notch is 120; a
// frame's discrete steps or value120 count once, never with the continuous value of the same
// frame; partial steps add up until a whole one, and a turn of direction starts afresh.
class WheelSteps {
 public:
  // The events of one frame on the vertical axis; returns the whole steps they make.
  int frame(bool hasValue120, int value120, bool hasDiscrete, int discrete, bool hasValue,
            double value);
  void stop() { sum_.reset(); }

 private:
  frontends::NotchSum sum_;
};

}  // namespace xc::wl

#endif
