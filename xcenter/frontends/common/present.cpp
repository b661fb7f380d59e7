/*
 * Turns PM's pending changes into lists of windows to make, move, remove and repaint, and copies
 * surface pixels into a scaled picture. takeFrame takes the changes and hands them, with the
 * current surfaces, to diffFrame, which compares them with the rectangles the caller says are
 * shown.
 */
#include "present.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace xc::frontends {

using os2x::pm::SurfaceView;

Frame diffFrame(std::vector<SurfaceView> views, const std::vector<RECTL>& damage,
                bool layoutChanged, const ShownRects& shown) {
  Frame f;
  f.views = std::move(views);
  f.layoutChanged = layoutChanged;
  if (layoutChanged) {
    std::set<HWND> seen;
    for (size_t i = 0; i < f.views.size(); ++i) {
      SurfaceView& v = f.views[i];
      if (!showable(v)) continue;
      seen.insert(v.hwnd);
      auto it = shown.find(v.hwnd);
      RECTL was = it == shown.end() ? RECTL{} : it->second;
      if (it == shown.end())
        f.created.push_back(i);
      else if (!WinEqualRect(NULLHANDLE, &v.rclDesktop, &was))
        f.moved.push_back(i);
    }
    // A hidden window never entered `seen`, so it is removed here just like one PM no longer
    // lists.
    for (const auto& [hwnd, rcl] : shown)
      if (!seen.count(hwnd)) f.destroyed.push_back(hwnd);
  }
  for (SurfaceView& v : f.views) {
    if (!showable(v)) continue;
    for (RECTL d : damage) {
      RECTL r;
      if (WinIntersectRect(NULLHANDLE, &r, &d, &v.rclDesktop)) f.damage[v.hwnd].push_back(r);
    }
  }
  return f;
}

Frame takeFrame(const ShownRects& shown, bool forceLayout) {
  os2x::pm::Changes changes = os2x::pm::takeChanges();
  const bool layout = changes.layoutChanged || forceLayout;
  if (!layout && changes.damage.empty()) return {};
  return diffFrame(os2x::pm::surfaces(), changes.damage, layout, shown);
}

ScreenRect blitScaled(const SurfaceView& v, const RECTL& r, int k, const Picture& to, int x0,
                      int y0, PixelForm form) {
  RECTL in;
  RECTL whole = v.rclDesktop;
  RECTL want = r;
  if (k <= 0 || !to.pixels || !v.pixels || !WinIntersectRect(NULLHANDLE, &in, &want, &whole))
    return {0, 0, 0, 0};
  // The rectangle in the surface's pixels (top-left origin), then cut to whole blocks inside
  // the picture.
  int sx = int(in.xLeft - whole.xLeft), sy = int(whole.yTop - in.yTop);
  int sw = int(in.xRight - in.xLeft), sh = int(in.yTop - in.yBottom);
  if (x0 + sx * k < 0) {
    // Rounded up, so a block cut by the picture's edge is dropped whole: x0 = -3 at scale 2 skips
    // (3 + 1) / 2 = 2 pixels and writing starts at 1.
    const int skip = (-(x0 + sx * k) + k - 1) / k;
    sx += skip, sw -= skip;
  }
  if (y0 + sy * k < 0) {
    const int skip = (-(y0 + sy * k) + k - 1) / k;
    sy += skip, sh -= skip;
  }
  // The division rounds down, which drops a partial block at the far edge: width 5 at scale 2
  // holds 2 columns.
  sw = std::min(sw, (to.width - x0) / k - sx);
  sh = std::min(sh, (to.height - y0) / k - sy);
  if (sw <= 0 || sh <= 0) return {0, 0, 0, 0};
  const int px0 = x0 + sx * k, py0 = y0 + sy * k;
  for (int j = 0; j < sh; ++j) {
    const uint32_t* from = v.pixels + size_t(sy + j) * size_t(v.stride) + size_t(sx);
    uint32_t* row = to.pixels + size_t(py0 + j * k) * size_t(to.width) + size_t(px0);
    for (int i = 0; i < sw; ++i) {
      uint32_t px = (from[i] & 0xFFFFFF) | form.alpha;
      // The swap comes after the alpha is set, so alpha ends in the lowest byte.
      if (form.swapBytes) px = __builtin_bswap32(px);
      std::fill_n(row + i * k, k, px);
    }
    for (int n = 1; n < k; ++n)
      std::memcpy(row + size_t(n) * size_t(to.width), row, size_t(sw * k) * 4);
  }
  return {px0, py0, sw * k, sh * k};
}

}  // namespace xc::frontends
