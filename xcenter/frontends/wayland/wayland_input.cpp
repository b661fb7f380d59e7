// wayland_input.cpp - the seat's pointer and keyboard as PM input: positions on the surface that
// has the pointer (or holds it while a button is down) become desktop positions, buttons PM's
// buttons, the wheel whole steps, keys the few virtual keys the bar's windows use.
#include <linux/input-event-codes.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "../common/keys.h"
#include "../common/pointer.h"
#include "wayland_frontend.h"

namespace xc {
namespace {

// PM's button 2 is the right one, 3 the middle one.
int pmButton(uint32_t button) {
  switch (button) {
    case BTN_LEFT:
      return 1;
    case BTN_RIGHT:
      return 2;
    case BTN_MIDDLE:
      return 3;
    default:
      return 0;
  }
}

}  // namespace

// Positions are on the surface the pointer last entered: the pressed one while a compositor
// holds the pointer there during a drag, or whichever it crossed into (sway hands a drag from a
// popup over to the bar).
void WaylandFrontend::pointerAt(double sx, double sy) {
  Shown* at = pointerIn_;
  if (!at) return;
  frontends::movePointer(wl::toDesktop(at->area, sx, sy, scales_));
}

void WaylandFrontend::pointerButton(uint32_t serial, uint32_t button, bool down) {
  lastSerial_ = serial;
  const int pm = pmButton(button);
  const bool first = down && !buttons_.any();
  if (!buttons_.change(pm, down)) return;
  if (first) pressedIn_ = pointerIn_;
  const ULONG kc = modifiers();
  os2x::pm::inputModifiers(kc);
  os2x::pm::inputButton(pm, down, kc);
  if (!buttons_.any()) pressedIn_ = nullptr;
}

void WaylandFrontend::pointerFrame() {
  const Axis a = axis_;
  axis_ = {};
  const int steps = wheel_.frame(a.value120, a.v120, a.discrete, a.d, a.value, a.v);
  if (steps != 0 && pointerIn_) os2x::pm::inputWheel(steps);
}

// Over the bar the pointer is the desktop's arrow (XCURSOR_THEME and XCURSOR_SIZE as every
// client reads them, else libwayland-cursor's own), at the output's scale.
void WaylandFrontend::showCursor(uint32_t serial) {
  if (!pointer_ || !shm_ || !compositor_) return;
  const Output* o = current();
  const int scale = o && o->info.scale > 0 ? o->info.scale : 1;
  if (!cursorTheme_ || cursorScale_ != scale) {
    if (cursorTheme_) wl_cursor_theme_destroy(cursorTheme_);
    const char* size = std::getenv("XCURSOR_SIZE");
    const int px = size && std::atoi(size) > 0 && std::atoi(size) <= 256 ? std::atoi(size) : 24;
    cursorTheme_ = wl_cursor_theme_load(std::getenv("XCURSOR_THEME"), px * scale, shm_);
    cursorScale_ = scale;
  }
  wl_cursor* arrow = cursorTheme_ ? wl_cursor_theme_get_cursor(cursorTheme_, "left_ptr") : nullptr;
  if (!arrow || arrow->image_count == 0) return;
  wl_cursor_image* image = arrow->images[0];
  wl_buffer* buffer = wl_cursor_image_get_buffer(image);
  if (!buffer) return;
  if (!cursorSurface_) cursorSurface_ = wl_compositor_create_surface(compositor_);
  wl_pointer_set_cursor(pointer_, serial, cursorSurface_, int32_t(image->hotspot_x) / scale,
                        int32_t(image->hotspot_y) / scale);
  wl_surface_set_buffer_scale(cursorSurface_, scale);
  wl_surface_attach(cursorSurface_, buffer, 0, 0);
  wl_surface_damage(cursorSurface_, 0, 0, INT32_MAX, INT32_MAX);
  wl_surface_commit(cursorSurface_);
}

ULONG WaylandFrontend::modifiers() const {
  if (!xkbState_) return 0;
  auto on = [this](const char* mod) {
    return xkb_state_mod_name_is_active(xkbState_, mod, XKB_STATE_MODS_EFFECTIVE) > 0;
  };
  return (on(XKB_MOD_NAME_SHIFT) ? KC_SHIFT : 0) | (on(XKB_MOD_NAME_CTRL) ? KC_CTRL : 0) |
         (on(XKB_MOD_NAME_ALT) ? KC_ALT : 0);
}

namespace {
constexpr ULONG kRepeatTimer = 1;
}

void WaylandFrontend::key(uint32_t key, bool down) {
  if (!xkbState_) return;
  if (down) {
    stopRepeat();
    if (repeatRate_ > 0 && keymap_ && xkb_keymap_key_repeats(keymap_, key + 8)) {
      repeatKey_ = key + 1;
      timers_.start(kRepeatTimer, ULONG(repeatDelay_));
    }
  } else if (key + 1 == repeatKey_) {
    stopRepeat();
  }
  const xkb_keysym_t sym = xkb_state_key_get_one_sym(xkbState_, key + 8);  // evdev to XKB
  const ULONG flags = modifiers() | (down ? 0 : KC_KEYUP);
  frontends::inputKeysym(sym, xkb_state_key_get_utf32(xkbState_, key + 8), flags);
}

// A rate of 0 turns repeat off; the delay is what the user set (never below 1 ms).
void WaylandFrontend::repeatInfo(int32_t rate, int32_t delay) {
  repeatRate_ = rate < 0 ? 0 : rate;
  repeatDelay_ = delay < 1 ? 1 : delay;
  if (repeatRate_ == 0) stopRepeat();
}

void WaylandFrontend::stopRepeat() {
  repeatKey_ = 0;
  repeating_ = false;
  timers_.stop(kRepeatTimer);
}

// The held key again, as OS/2 reports a key held down (KC_PREVDOWN), at the compositor's rate.
void WaylandFrontend::repeatFired(ULONG id) {
  if (id != kRepeatTimer) return;
  if (!repeatKey_ || !xkbState_) return stopRepeat();
  if (!repeating_) {
    repeating_ = true;
    timers_.start(kRepeatTimer, ULONG(std::max(1, 1000 / repeatRate_)));
  }
  const uint32_t code = repeatKey_ - 1 + 8;
  frontends::inputKeysym(xkb_state_key_get_one_sym(xkbState_, code),
                         xkb_state_key_get_utf32(xkbState_, code), modifiers() | KC_PREVDOWN);
}

}  // namespace xc
