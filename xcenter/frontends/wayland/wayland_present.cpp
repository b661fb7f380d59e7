// wayland_present.cpp - PM's top-level windows as Wayland surfaces: the bar a layer surface, the
// others popups of it (the colour being dragged one that follows the pointer: wayland_drag.cpp),
// each drawn into one of its two shared-memory buffers when PM painted it and its last frame
// was shown.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "wayland_frontend.h"
#include "report.h"
#include "wayland_listeners.h"

namespace xc {
namespace {

using os2x::pm::SurfaceView;

void release(WaylandFrontend::Buffer& b) {
  if (b.buffer) wl_buffer_destroy(b.buffer);
  if (b.pixels) munmap(b.pixels, b.bytes);
  b = {};
}

}  // namespace

void WaylandFrontend::present(HostServices& host) {
  bool anyDirty = false;
  frontends::ShownRects rects;
  for (auto& [hwnd, s] : shown_) {
    anyDirty = anyDirty || s->dirty;
    rects[hwnd] = s->rcl;
  }
  const frontends::Frame f = frontends::takeFrame(rects, resync_);
  if (f.empty() && !anyDirty) return;
  if (f.layoutChanged) {
    resync_ = false;
    sync(host, f);
  }
  for (auto& [hwnd, s] : shown_) {
    if (f.damage.count(hwnd)) s->dirty = true;
    if (s->dirty) draw(*s);
  }
}

// Shows, places and removes surfaces to match PM's top-level windows; popups go in the reverse
// order of their making, as the protocol asks.
void WaylandFrontend::sync(HostServices& host, const frontends::Frame& f) {
  // What went first, so that a popup made now never hangs from one going (the palette that
  // its menu's item opened).
  std::vector<Shown*> gone;
  for (HWND hwnd : f.destroyed) gone.push_back(shown_.at(hwnd).get());
  std::sort(gone.begin(), gone.end(), [](Shown* a, Shown* b) { return a->order > b->order; });
  for (Shown* s : gone) {
    const HWND hwnd = s->hwnd;
    hide(*s);
    shown_.erase(hwnd);
  }
  for (size_t i = 0; i < f.views.size(); ++i) {
    const SurfaceView& v = f.views[i];
    if (std::find(f.created.begin(), f.created.end(), i) != f.created.end()) {
      show(host, v);
      continue;
    }
    if (std::find(f.moved.begin(), f.moved.end(), i) == f.moved.end()) continue;
    auto it = shown_.find(v.hwnd);
    Shown& s = *it->second;
    if (s.role == Role::Bar) {
      placeBar(s, v.rclDesktop);
    } else if (s.role == Role::Follower) {
      moveFollower(s, v.rclDesktop);
    } else {
      // A popup is placed once; moved or resized it is made again.
      hide(s);
      shown_.erase(it);
      show(host, v);
      continue;
    }
    s.rcl = v.rclDesktop;
    s.area = s.role == Role::Bar ? wl::barArea(s.rcl, os2x::pm::desktopSize().cx) : s.rcl;
    s.dirty = true;
  }
  bool popups = false;
  for (auto& [hwnd, s] : shown_) popups = popups || s->role == Role::Popup;
  setKeyboard(popups && host.popupOpen());
}

WaylandFrontend::Shown* WaylandFrontend::show(HostServices& host, const SurfaceView& v) {
  Shown* bar = shownOf(bar_);
  const bool isBar = v.hwnd == bar_;
  if (!isBar && (!bar || !bar->configured)) return nullptr;  // popups hang from the bar
  if (isBar && !current()) return nullptr;                   // no output to dock on
  auto owned = std::make_unique<Shown>();
  Shown& s = *owned;
  s.owner = this;
  s.hwnd = v.hwnd;
  s.order = nextOrder_++;
  s.rcl = s.area = v.rclDesktop;
  if (isBar) s.area = wl::barArea(s.rcl, os2x::pm::desktopSize().cx);
  s.surface = wl_compositor_create_surface(compositor_);
  wl_surface_set_user_data(s.surface, &s);
  if (isBar) {
    s.role = Role::Bar;
    showBar(s, v);
  } else if (buttons_.any() && pressedIn_) {
    s.role = Role::Follower;
    showFollower(s, v);
  } else {
    s.role = Role::Popup;
    // The keyboard comes to the bar before the popup's grab starts: a grab keeps the focus
    // where it found it.
    if (host.popupOpen()) setKeyboard(true);
    showPopup(host, s, v);
  }
  return shown_.emplace(v.hwnd, std::move(owned)).first->second.get();
}

void WaylandFrontend::showBar(Shown& s, const SurfaceView& v) {
  s.layer = zwlr_layer_shell_v1_get_layer_surface(layerShell_, s.surface, current()->proxy,
                                                  ZWLR_LAYER_SHELL_V1_LAYER_TOP, "panel");
  zwlr_layer_surface_v1_add_listener(s.layer, &WaylandListeners::layer, &s);
  placeBar(s, v.rclDesktop);
  zwlr_layer_surface_v1_set_keyboard_interactivity(
      s.layer, keyboardWanted_ ? ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE
                               : ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
  wl_surface_commit(s.surface);  // without a buffer: the compositor answers with its configure
}

// Along its edge, as high as the bar, as much room kept free for other windows; only the bar
// itself takes the pointer. Takes effect at the surface's next commit, which the draw that
// follows makes.
void WaylandFrontend::placeBar(Shown& s, const RECTL& rcl) {
  const RECTL area = wl::barArea(rcl, os2x::pm::desktopSize().cx);
  const int32_t h = int32_t(wl::toSurface(rcl.yTop - rcl.yBottom, scales_));
  zwlr_layer_surface_v1_set_size(
      s.layer, uint32_t(wl::toSurface(area.xRight - area.xLeft, scales_)), uint32_t(h));
  zwlr_layer_surface_v1_set_anchor(s.layer, wl::anchorFor(options_.barAtTop));
  zwlr_layer_surface_v1_set_exclusive_zone(s.layer, h);
  wl_region* input = wl_compositor_create_region(compositor_);
  wl_region_add(input, int32_t(wl::toSurface(rcl.xLeft - area.xLeft, scales_)), 0,
                int32_t(wl::toSurface(rcl.xRight - rcl.xLeft, scales_)), h);
  wl_surface_set_input_region(s.surface, input);
  wl_region_destroy(input);
}

// A popup is placed by its offset from the bar's (or its parent popup's) top left; the
// compositor may slide it to keep it on the output, and PM then gets where it really is.
void WaylandFrontend::showPopup(HostServices& host, Shown& s, const SurfaceView& v) {
  // A grabbing popup (the menu, its submenu, the palette) hangs from the newest grabbing one, as
  // the protocol chains grabs; others (a tooltip) from the bar, so that their going takes none
  // of the grabbing ones with it.
  s.grabs = host.popupOpen() && seat_;
  Shown* parent = shownOf(bar_);
  for (auto& [hwnd, other] : shown_)
    if (s.grabs && other->role == Role::Popup && other->grabs && other->order > parent->order)
      parent = other.get();
  s.parent = parent->hwnd;
  s.xdg = xdg_wm_base_get_xdg_surface(wmBase_, s.surface);
  xdg_surface_add_listener(s.xdg, &WaylandListeners::xdgSurface, &s);
  xdg_positioner* pos = xdg_wm_base_create_positioner(wmBase_);
  const RECTL& p = parent->area;
  xdg_positioner_set_size(pos, int32_t(wl::toSurface(v.cx, scales_)),
                          int32_t(wl::toSurface(v.cy, scales_)));
  xdg_positioner_set_anchor_rect(pos, 0, 0, int32_t(wl::toSurface(p.xRight - p.xLeft, scales_)),
                                 int32_t(wl::toSurface(p.yTop - p.yBottom, scales_)));
  xdg_positioner_set_anchor(pos, XDG_POSITIONER_ANCHOR_TOP_LEFT);
  xdg_positioner_set_gravity(pos, XDG_POSITIONER_GRAVITY_BOTTOM_RIGHT);
  xdg_positioner_set_offset(pos, int32_t(wl::toSurface(v.rclDesktop.xLeft - p.xLeft, scales_)),
                            int32_t(wl::toSurface(p.yTop - v.rclDesktop.yTop, scales_)));
  xdg_positioner_set_constraint_adjustment(pos, XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_SLIDE_X |
                                                    XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_SLIDE_Y);
  s.popup = xdg_surface_get_popup(s.xdg, parent->role == Role::Bar ? nullptr : parent->xdg, pos);
  xdg_positioner_destroy(pos);
  xdg_popup_add_listener(s.popup, &WaylandListeners::popup, &s);
  if (parent->role == Role::Bar) zwlr_layer_surface_v1_get_popup(parent->layer, s.popup);
  // The menu and the palette hold the pointer and keyboard: a click elsewhere closes them.
  if (s.grabs) xdg_popup_grab(s.popup, seat_, lastSerial_);
  wl_surface_commit(s.surface);
}

void WaylandFrontend::popupPlaced(Shown& s, int32_t x, int32_t y) {
  Shown* parent = shownOf(s.parent);
  if (!parent) return;
  const LONG left = parent->area.xLeft + x * scales_.buffer / scales_.draw;
  const LONG top = parent->area.yTop - y * scales_.buffer / scales_.draw;
  if (left == s.rcl.xLeft && top == s.rcl.yTop) return;
  const LONG cx = s.rcl.xRight - s.rcl.xLeft, cy = s.rcl.yTop - s.rcl.yBottom;
  s.rcl = s.area = {left, top - cy, left + cx, top};
  WinSetWindowPos(s.hwnd, NULLHANDLE, left, top - cy, 0, 0, SWP_MOVE);
}

// While a popup is open the bar takes the keyboard, so that Esc reaches the popup; otherwise it
// never takes it from the user's windows.
void WaylandFrontend::setKeyboard(bool wanted) {
  if (wanted == keyboardWanted_) return;
  keyboardWanted_ = wanted;
  Shown* bar = shownOf(bar_);
  if (!bar || !bar->layer) return;
  zwlr_layer_surface_v1_set_keyboard_interactivity(
      bar->layer, wanted ? ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE
                         : ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
  wl_surface_commit(bar->surface);
}

void WaylandFrontend::hide(Shown& s) {
  if (pointerIn_ == &s) pointerIn_ = nullptr;
  if (pressedIn_ == &s) pressedIn_ = nullptr;
  if (s.role == Role::Follower) releasePointer();
  if (s.frame) wl_callback_destroy(s.frame);
  if (s.popup) xdg_popup_destroy(s.popup);
  if (s.xdg) xdg_surface_destroy(s.xdg);
  if (s.layer) zwlr_layer_surface_v1_destroy(s.layer);
  if (s.sub) wl_subsurface_destroy(s.sub);
  if (s.surface) wl_surface_destroy(s.surface);
  for (Buffer& b : s.buffers) release(b);
  s.frame = nullptr, s.popup = nullptr, s.xdg = nullptr, s.layer = nullptr, s.sub = nullptr;
  s.surface = nullptr;
}

void WaylandFrontend::hideAll() {
  std::vector<Shown*> all;
  for (auto& [hwnd, s] : shown_) all.push_back(s.get());
  std::sort(all.begin(), all.end(), [](Shown* a, Shown* b) { return a->order > b->order; });
  for (Shown* s : all) hide(*s);
  shown_.clear();
  keyboardWanted_ = false;
}

// A buffer that the compositor no longer reads, of the size asked; null while both are busy
// (the next release wakes the loop and the draw is made then).
WaylandFrontend::Buffer* WaylandFrontend::freeBuffer(Shown& s, int width, int height, bool alpha) {
  for (Buffer& b : s.buffers)
    if (!b.busy && b.buffer && b.width == width && b.height == height && b.alpha == alpha)
      return &b;
  for (Buffer& b : s.buffers) {
    if (b.busy) continue;
    release(b);
    const size_t bytes = size_t(width) * size_t(height) * 4;
    const int fd = memfd_create("xcenter-bar", MFD_CLOEXEC);
    if (fd < 0) return nullptr;
    void* p = ftruncate(fd, off_t(bytes)) == 0
                  ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                  : MAP_FAILED;
    if (p == MAP_FAILED) {
      close(fd);
      xc::reportProblemf("cannot make a %dx%d buffer for the compositor", width, height);
      return nullptr;
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, int32_t(bytes));
    b.buffer = wl_shm_pool_create_buffer(pool, 0, width, height, width * 4,
                                         alpha ? WL_SHM_FORMAT_ARGB8888 : WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    wl_buffer_add_listener(b.buffer, &WaylandListeners::buffer, &b);
    b.pixels = static_cast<uint32_t*>(p);
    b.bytes = bytes;
    b.width = width;
    b.height = height;
    b.alpha = alpha;
    return &b;
  }
  return nullptr;
}

// The window's whole surface into a free buffer, each bar pixel draw x draw buffer pixels (a
// compact bar at its place on its edge, transparent around it), and a frame callback so that
// the next draw waits until this one is on the screen.
bool WaylandFrontend::draw(Shown& s) {
  if (!s.configured || s.frame || !s.surface) return false;
  SurfaceView v;
  if (!os2x::pm::surface(s.hwnd, &v) || v.cx <= 0 || v.cy <= 0) return false;
  const int k = scales_.draw;
  const int width = int(s.area.xRight - s.area.xLeft) * k;
  const int height = int(s.area.yTop - s.area.yBottom) * k;
  const bool around = width != int(v.cx) * k || height != int(v.cy) * k;
  Buffer* b = freeBuffer(s, width, height, around);
  if (!b) return false;
  const int x0 = int(v.rclDesktop.xLeft - s.area.xLeft) * k;
  const int y0 = int(s.area.yTop - v.rclDesktop.yTop) * k;
  if (around) std::fill_n(b->pixels, size_t(width) * size_t(height), 0u);
  frontends::blitScaled(v, v.rclDesktop, k, {b->pixels, width, height}, x0, y0,
                        {around ? 0xFF000000u : 0, false});
  wl_surface_attach(s.surface, b->buffer, 0, 0);
  wl_surface_set_buffer_scale(s.surface, scales_.buffer);
  if (compositorVersion_ >= 4)
    wl_surface_damage_buffer(s.surface, 0, 0, width, height);
  else
    wl_surface_damage(s.surface, 0, 0, INT32_MAX, INT32_MAX);
  s.frame = wl_surface_frame(s.surface);
  wl_callback_add_listener(s.frame, &WaylandListeners::frame, &s);
  presentLog_.frame(s.surface);
  wl_surface_commit(s.surface);
  b->busy = true;
  s.dirty = false;
  return true;
}

WaylandFrontend::Shown* WaylandFrontend::shownOf(wl_surface* surface) {
  if (!surface) return nullptr;
  if (catcher_ && catcher_->surface == surface) return catcher_.get();
  for (auto& [hwnd, s] : shown_)
    if (s->surface == surface) return s.get();
  return nullptr;
}

WaylandFrontend::Shown* WaylandFrontend::shownOf(HWND hwnd) {
  auto it = shown_.find(hwnd);
  return it == shown_.end() ? nullptr : it->second.get();
}

std::unique_ptr<Frontend> makeWaylandFrontend() { return std::make_unique<WaylandFrontend>(); }

}  // namespace xc
