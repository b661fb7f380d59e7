// wayland_drag.cpp - the colour being dragged from the palette: a popup of the bar's own that
// takes no input and follows PM's pointer (xdg_popup.reposition), so that the compositor keeps
// it on the output and never moves the palette for it (a subsurface of the palette made KWin
// slide the palette off the screen to keep the pair on it). A compositor without reposition
// (xdg_wm_base before version 3, as sway 1.7) gets a subsurface of a transparent surface over
// the whole output, which keeps the pointer with the bar for the length of the drag. The button
// stays down meanwhile, so PM follows the pointer, the keyboard's modifiers still come (Ctrl at
// the drop), and the drop is PM's.
#include <sys/mman.h>

#include "wayland_frontend.h"
#include "wayland_listeners.h"

namespace xc {

void WaylandFrontend::showFollower(Shown& s, const os2x::pm::SurfaceView& v) {
  wl_region* none = wl_compositor_create_region(compositor_);
  wl_surface_set_input_region(s.surface, none);
  wl_region_destroy(none);
  Shown* bar = shownOf(bar_);
  if (wmBaseVersion_ >= 3 && bar && bar->layer) {
    s.parent = bar_;
    s.xdg = xdg_wm_base_get_xdg_surface(wmBase_, s.surface);
    xdg_surface_add_listener(s.xdg, &WaylandListeners::xdgSurface, &s);
    xdg_positioner* pos = followerPlace(v.rclDesktop);
    s.popup = xdg_surface_get_popup(s.xdg, nullptr, pos);
    xdg_positioner_destroy(pos);
    xdg_popup_add_listener(s.popup, &WaylandListeners::follower, &s);
    zwlr_layer_surface_v1_get_popup(bar->layer, s.popup);
    wl_surface_commit(s.surface);  // without a buffer: the compositor answers with its configure
    return;
  }
  if (!subcompositor_) return;
  catchPointer();
  if (!catcher_ && !pressedIn_->surface) return;
  s.parent = pressedIn_->hwnd;
  s.sub = wl_subcompositor_get_subsurface(subcompositor_, s.surface,
                                          catcher_ ? catcher_->surface : pressedIn_->surface);
  wl_subsurface_set_desync(s.sub);
  s.configured = true;
  moveFollower(s, v.rclDesktop);
}

// Where PM has the colour, by its offset from the bar's top left; slid onto the output where
// the compositor must.
xdg_positioner* WaylandFrontend::followerPlace(const RECTL& rcl) {
  const RECTL& p = shownOf(bar_)->area;
  xdg_positioner* pos = xdg_wm_base_create_positioner(wmBase_);
  xdg_positioner_set_size(pos, int32_t(wl::toSurface(rcl.xRight - rcl.xLeft, scales_)),
                          int32_t(wl::toSurface(rcl.yTop - rcl.yBottom, scales_)));
  xdg_positioner_set_anchor_rect(pos, 0, 0, int32_t(wl::toSurface(p.xRight - p.xLeft, scales_)),
                                 int32_t(wl::toSurface(p.yTop - p.yBottom, scales_)));
  xdg_positioner_set_anchor(pos, XDG_POSITIONER_ANCHOR_TOP_LEFT);
  xdg_positioner_set_gravity(pos, XDG_POSITIONER_GRAVITY_BOTTOM_RIGHT);
  xdg_positioner_set_offset(pos, int32_t(wl::toSurface(rcl.xLeft - p.xLeft, scales_)),
                            int32_t(wl::toSurface(p.yTop - rcl.yTop, scales_)));
  xdg_positioner_set_constraint_adjustment(pos, XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_SLIDE_X |
                                                    XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_SLIDE_Y);
  return pos;
}

void WaylandFrontend::moveFollower(Shown& s, const RECTL& rcl) {
  if (s.popup) {
    if (!shownOf(bar_)) return;
    xdg_positioner* pos = followerPlace(rcl);
    xdg_popup_reposition(s.popup, pos, 0);
    xdg_positioner_destroy(pos);
    return;
  }
  Shown* parent = catcher_ ? catcher_.get() : shownOf(s.parent);
  if (!parent || !s.sub) return;
  wl_subsurface_set_position(s.sub, int32_t(wl::toSurface(rcl.xLeft - parent->area.xLeft, scales_)),
                             int32_t(wl::toSurface(parent->area.yTop - rcl.yTop, scales_)));
  wl_surface_commit(parent->surface);  // a subsurface's position comes with its parent's commit
}

// Without reposition the colour is a subsurface; sway sends the pointer to the bar only while it
// is over one of the bar's surfaces, so one covers the output (its overlay layer, over other
// panels too) for the length of the drag, transparent, and holds the colour.
void WaylandFrontend::catchPointer() {
  Output* o = current();
  if (catcher_ || !layerShell_ || !o) return;
  auto c = std::make_unique<Shown>();
  c->owner = this;
  const SIZEL desk = os2x::pm::desktopSize();
  c->rcl = c->area = {0, 0, desk.cx, desk.cy};
  c->surface = wl_compositor_create_surface(compositor_);
  c->layer = zwlr_layer_shell_v1_get_layer_surface(layerShell_, c->surface, o->proxy,
                                                   ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "drag");
  zwlr_layer_surface_v1_add_listener(c->layer, &WaylandListeners::catcher, this);
  zwlr_layer_surface_v1_set_anchor(
      c->layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                    ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
  zwlr_layer_surface_v1_set_exclusive_zone(c->layer, -1);
  zwlr_layer_surface_v1_set_size(c->layer, 0, 0);
  wl_surface_commit(c->surface);
  catcher_ = std::move(c);
}

// Its buffer is all transparent: a fresh shared file reads as zeros.
void WaylandFrontend::catcherConfigured(uint32_t serial, uint32_t width, uint32_t height) {
  if (!catcher_) return;
  zwlr_layer_surface_v1_ack_configure(catcher_->layer, serial);
  Buffer* b = freeBuffer(*catcher_, int(width), int(height), true);
  if (!b) return;
  b->busy = true;
  wl_surface_set_buffer_scale(catcher_->surface, 1);
  wl_surface_attach(catcher_->surface, b->buffer, 0, 0);
  if (compositorVersion_ >= 4)
    wl_surface_damage_buffer(catcher_->surface, 0, 0, int32_t(width), int32_t(height));
  else
    wl_surface_damage(catcher_->surface, 0, 0, int32_t(width), int32_t(height));
  wl_surface_commit(catcher_->surface);
}

void WaylandFrontend::releasePointer() {
  if (!catcher_) return;
  Shown& c = *catcher_;
  zwlr_layer_surface_v1_destroy(c.layer);
  wl_surface_destroy(c.surface);
  for (Buffer& b : c.buffers) {
    if (b.buffer) wl_buffer_destroy(b.buffer);
    if (b.pixels) munmap(b.pixels, b.bytes);
    b = {};
  }
  c.layer = nullptr, c.surface = nullptr;
  // What the compositor sent before it saw the surface go (a press right after the drop) still
  // comes as the pointer on it: it keeps its place, the whole desktop, until the next leave or
  // enter.
  if (goneCatcher_ && pointerIn_ == goneCatcher_.get()) pointerIn_ = nullptr;
  if (goneCatcher_ && pressedIn_ == goneCatcher_.get()) pressedIn_ = nullptr;
  goneCatcher_ = std::move(catcher_);
}

}  // namespace xc
