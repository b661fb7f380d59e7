// present.h - what every front end that shows PM's top-level windows as windows or surfaces of
// its own does with PM's changes: which of its windows to make, move and remove, which
// rectangles of each to draw again, and the one scaled copy of a surface's pixels into its
// picture. The front ends keep only their own calls (X images, Wayland buffers).
#ifndef XC_FRONTENDS_PRESENT_H
#define XC_FRONTENDS_PRESENT_H

#define INCL_WIN
#include <os2.h>

#include <cstdint>
#include <map>
#include <vector>

#include "geometry.h"
#include "os2x/pm.h"

namespace xc::frontends {

// The top-level windows a front end shows now, and where PM had each when it was placed.
using ShownRects = std::map<HWND, RECTL>;

// What changed since the last present.
struct Frame {
  std::vector<os2x::pm::SurfaceView> views;  // PM's top-level windows, bottom first
  bool layoutChanged = false;
  // With layoutChanged: views to show that are not shown yet, and shown ones PM moved or
  // resized (indexes of views, in their order); shown windows that PM no longer shows.
  std::vector<size_t> created, moved;
  std::vector<HWND> destroyed;
  // The painted rectangles of each visible window, clipped to it (desktop coordinates).
  std::map<HWND, std::vector<RECTL>> damage;
  bool empty() const { return !layoutChanged && damage.empty(); }
};

// Takes PM's changes and compares its windows with what the front end shows. A window without
// pixels to show (hidden, or no width or height) counts as not shown. `forceLayout` compares
// even when PM says nothing moved (the front end dropped its windows itself).
Frame takeFrame(const ShownRects& shown, bool forceLayout = false);

// The part of the frame to compare: the same, from given views and damage (for the tests).
Frame diffFrame(std::vector<os2x::pm::SurfaceView> views, const std::vector<RECTL>& damage,
                bool layoutChanged, const ShownRects& shown);

// Whether PM shows a window (visible, with pixels).
inline bool showable(const os2x::pm::SurfaceView& v) { return v.visible && v.cx > 0 && v.cy > 0; }

// A picture in memory: rows of `width` 32-bit words.
struct Picture {
  uint32_t* pixels = nullptr;
  int width = 0, height = 0;
};

// How a pixel goes into the picture: PM's 0xRRGGBB with `alpha` as its top byte, the bytes
// reversed for a display that reads them the other way round.
struct PixelForm {
  uint32_t alpha = 0;
  bool swapBytes = false;
};

// Copies the desktop rectangle `r` of the window v into the picture, each PM pixel scale x scale
// picture pixels, the window's top left at (x0, y0) of the picture; only whole blocks inside the
// picture are written. Returns what it wrote, in picture pixels (empty when nothing).
ScreenRect blitScaled(const os2x::pm::SurfaceView& v, const RECTL& r, int scale, const Picture& to,
                      int x0, int y0, PixelForm form);

}  // namespace xc::frontends

#endif
