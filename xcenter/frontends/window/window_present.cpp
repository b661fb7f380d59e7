// window_present.cpp - the SDL windows that mirror PM's top-level windows, and presenting only
// what PM painted since the last time.
#include <algorithm>
#include <set>

#include "window_frontend.h"
#include "window_panel.h"

namespace xc {
namespace {

using os2x::pm::SurfaceView;

bool sameRect(const RECTL& a, const RECTL& b) {
  return a.xLeft == b.xLeft && a.yBottom == b.yBottom && a.xRight == b.xRight && a.yTop == b.yTop;
}

bool intersect(const RECTL& a, const RECTL& b, RECTL* out) {
  *out = {std::max(a.xLeft, b.xLeft), std::max(a.yBottom, b.yBottom), std::min(a.xRight, b.xRight),
          std::min(a.yTop, b.yTop)};
  return out->xLeft < out->xRight && out->yBottom < out->yTop;
}

}  // namespace

void WindowFrontend::present() {
  os2x::pm::Changes changes = os2x::pm::takeChanges();
  if (!changes.layoutChanged && changes.damage.empty() && exposed_.empty()) return;
  std::vector<SurfaceView> views = os2x::pm::surfaces();
  if (changes.layoutChanged) sync(views);
  for (const SurfaceView& v : views) {
    auto it = shown_.find(v.hwnd);
    if (!v.visible || it == shown_.end()) continue;
    bool whole = std::find(exposed_.begin(), exposed_.end(), v.hwnd) != exposed_.end();
    blit(it->second, v, whole ? std::vector<RECTL>{v.rclDesktop} : changes.damage);
  }
  exposed_.clear();
}

// Creates, moves, resizes and removes SDL windows to match PM's top-level windows.
void WindowFrontend::sync(const std::vector<SurfaceView>& views) {
  std::set<HWND> seen;
  for (const SurfaceView& v : views) {
    if (!v.visible || v.cx <= 0 || v.cy <= 0) continue;
    seen.insert(v.hwnd);
    auto it = shown_.find(v.hwnd);
    if (it == shown_.end()) {
      if (show(v)) exposed_.push_back(v.hwnd);
      continue;
    }
    Shown& s = it->second;
    if (sameRect(s.rcl, v.rclDesktop)) continue;
    frontends::ScreenRect r = onScreen(v.rclDesktop);
    bool resized = s.rcl.xRight - s.rcl.xLeft != v.cx || s.rcl.yTop - s.rcl.yBottom != v.cy;
    if (resized) SDL_SetWindowSize(s.window, r.w, r.h);
    SDL_SetWindowPosition(s.window, r.x, r.y);
    if (v.hwnd == bar_) panel::reserve(s.window, r, options_.barAtTop);
    s.rcl = v.rclDesktop;
    if (resized) exposed_.push_back(v.hwnd);
  }
  for (auto it = shown_.begin(); it != shown_.end();) {
    if (seen.count(it->first)) {
      ++it;
      continue;
    }
    SDL_DestroyWindow(it->second.window);
    it = shown_.erase(it);
  }
}

// The bar is a dock (a panel) on its edge, above the others unless --no-top; the host's other
// windows (menu, palette, the colour being dragged) are pop-ups placed exactly where PM has them.
WindowFrontend::Shown* WindowFrontend::show(const SurfaceView& v) {
  bool isBar = v.hwnd == bar_;
  Uint32 flags = SDL_WINDOW_BORDERLESS | SDL_WINDOW_SKIP_TASKBAR | SDL_WINDOW_HIDDEN;
  if (!isBar) flags |= SDL_WINDOW_POPUP_MENU;
  if (options_.onTop || !isBar) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
  char title[64] = "XCenter";
  if (!isBar) WinQueryWindowText(v.hwnd, sizeof title, title);
  frontends::ScreenRect r = onScreen(v.rclDesktop);
  SDL_SetHint(SDL_HINT_X11_WINDOW_TYPE, isBar ? "_NET_WM_WINDOW_TYPE_DOCK" : "");
  SDL_Window* w = SDL_CreateWindow(title, r.x, r.y, r.w, r.h, flags);
  SDL_SetHint(SDL_HINT_X11_WINDOW_TYPE, "");
  if (!w) {
    std::fprintf(stderr, "xcenter: cannot open a window: %s\n", SDL_GetError());
    return nullptr;
  }
  if (isBar) panel::dock(w, r, options_.barAtTop);
  SDL_ShowWindow(w);
  if (isBar) panel::dockMapped(w);
  SDL_SetWindowPosition(w, r.x, r.y);  // a window manager may have placed it on mapping
  Shown& s = shown_[v.hwnd];
  s.window = w;
  s.rcl = v.rclDesktop;
  return &s;
}

void WindowFrontend::blit(const Shown& shown, const SurfaceView& v,
                          const std::vector<RECTL>& damage) {
  SDL_Surface* dst = SDL_GetWindowSurface(shown.window);
  SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(v.pixels), v.cx, v.cy,
                                                        32, v.stride * 4, SDL_PIXELFORMAT_RGB888);
  if (!dst || !src) {
    if (src) SDL_FreeSurface(src);
    return;
  }
  const int s = map_.scale;
  std::vector<SDL_Rect> updated;
  for (const RECTL& d : damage) {
    RECTL r;
    if (!intersect(d, v.rclDesktop, &r)) continue;
    SDL_Rect from = {int(r.xLeft - v.rclDesktop.xLeft), int(v.rclDesktop.yTop - r.yTop),
                     int(r.xRight - r.xLeft), int(r.yTop - r.yBottom)};
    SDL_Rect to = {from.x * s, from.y * s, from.w * s, from.h * s};
    if (s == 1)
      SDL_BlitSurface(src, &from, dst, &to);
    else
      SDL_BlitScaled(src, &from, dst, &to);  // nearest neighbour: surfaces scale that way
    updated.push_back(to);
  }
  SDL_FreeSurface(src);
  if (!updated.empty())
    SDL_UpdateWindowSurfaceRects(shown.window, updated.data(), int(updated.size()));
}

void WindowFrontend::hideAll() {
  for (auto& [hwnd, s] : shown_) SDL_DestroyWindow(s.window);
  shown_.clear();
}

std::unique_ptr<Frontend> makeWindowFrontend() { return std::make_unique<WindowFrontend>(); }

}  // namespace xc
