// wayland_listeners.cpp - what the compositor says, handed to the front end.
#include "wayland_listeners.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace xc {
namespace {

using F = WaylandFrontend;

// The version is the lower of what is offered and what is wanted: asking for more than is offered
// is a protocol error, and taking more could bring events the tables here have no entry for. A
// wl_seat offered at 9 with 8 wanted is bound at 8.
template <typename T>
T* bind(wl_registry* r, uint32_t name, const wl_interface* iface, uint32_t offered,
        uint32_t wanted) {
  return static_cast<T*>(wl_registry_bind(r, name, iface, std::min(offered, wanted)));
}

void wmPing(void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); }

// Outputs: their current mode, scale and name, taken together at done.
void outputGeometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*,
                    const char*, int32_t) {}
void outputMode(void* data, wl_output*, uint32_t flags, int32_t w, int32_t h, int32_t) {
  // An output may announce several modes; without this test the last one sent would set the size.
  if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
  auto* o = static_cast<F::Output*>(data);
  o->pending.width = w;
  o->pending.height = h;
}
void outputScale(void* data, wl_output*, int32_t scale) {
  static_cast<F::Output*>(data)->pending.scale = scale;
}
void outputName(void* data, wl_output*, const char* name) {
  static_cast<F::Output*>(data)->pending.name = name;
}
void outputDescription(void*, wl_output*, const char*) {}

// draw refuses a surface whose frame is still set, so clearing it here lets one that became dirty
// meanwhile be drawn again. hide destroys a pending callback, so data is still a live Shown here.
void frameDone(void* data, wl_callback* cb, uint32_t) {
  auto* s = static_cast<F::Shown*>(data);
  wl_callback_destroy(cb);
  if (s->frame == cb) s->frame = nullptr;
}

// draw sets busy when it commits the buffer; until this event freeBuffer passes it over, as the
// compositor may still be reading it.
void bufferRelease(void* data, wl_buffer*) { static_cast<F::Buffer*>(data)->busy = false; }

void xdgConfigure(void* data, xdg_surface* xdg, uint32_t serial) {
  auto* s = static_cast<F::Shown*>(data);
  // The protocol wants this acknowledged before a buffer is first committed, and draw waits for
  // configured. Setting dirty makes the next present draw even when PM has painted nothing since.
  xdg_surface_ack_configure(xdg, serial);
  s->configured = true;
  s->dirty = true;
}

void keyboardEnter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {}

void pointerAxisSource(void*, wl_pointer*, uint32_t) {}

}  // namespace

// The globals, each bound at the version the front end knows.
const wl_registry_listener WaylandListeners::registry = {
    .global =
        [](void* data, wl_registry* r, uint32_t name, const char* interface, uint32_t version) {
          auto* f = static_cast<F*>(data);
          auto is = [&](const wl_interface& i) { return std::strcmp(interface, i.name) == 0; };
          if (is(wl_compositor_interface)) {
            // draw reads this version to choose between wl_surface_damage_buffer, which exists
            // from 4 on, and the older wl_surface_damage.
            f->compositorVersion_ = std::min(version, 4u);
            f->compositor_ = bind<wl_compositor>(r, name, &wl_compositor_interface, version, 4);
          } else if (is(wl_subcompositor_interface)) {
            f->subcompositor_ =
                bind<wl_subcompositor>(r, name, &wl_subcompositor_interface, version, 1);
          } else if (is(wl_shm_interface)) {
            f->shm_ = bind<wl_shm>(r, name, &wl_shm_interface, version, 1);
          } else if (is(xdg_wm_base_interface)) {
            f->wmBaseVersion_ = std::min(version, 3u);
            f->wmBase_ = bind<xdg_wm_base>(r, name, &xdg_wm_base_interface, version, 3);
            xdg_wm_base_add_listener(f->wmBase_, &WaylandListeners::wmBase, f);
          } else if (is(zwlr_layer_shell_v1_interface)) {
            f->layerShellVersion_ = std::min(version, 4u);
            f->layerShell_ =
                bind<zwlr_layer_shell_v1>(r, name, &zwlr_layer_shell_v1_interface, version, 4);
          } else if (is(wl_seat_interface) && !f->seat_) {
            // Only the first seat is taken; a later one matches nothing below and is ignored. The
            // version is kept because scrolling is handled differently below 5.
            f->seatVersion_ = std::min(version, 8u);
            f->seat_ = bind<wl_seat>(r, name, &wl_seat_interface, version, 8);
            wl_seat_add_listener(f->seat_, &WaylandListeners::seat, f);
          } else if (f->presentLog_.offers(interface)) {
            // offers is true only once a log file is open, so the log has to be opened before the
            // globals are announced.
            f->presentLog_.bind(r, name);
          } else if (is(wl_output_interface)) {
            auto o = std::make_unique<F::Output>();
            o->owner = f;
            o->info.global = o->pending.global = name;
            // The name event exists only from wl_output version 4 on; below that this name stays,
            // "output 7" for global 7.
            o->pending.name = "output " + std::to_string(name);
            o->proxy = bind<wl_output>(r, name, &wl_output_interface, version, 4);
            // The listener keeps the bare pointer; moving the unique_ptr into outputs_ leaves the
            // Output where it is, so it holds until the map entry goes.
            wl_output_add_listener(o->proxy, &WaylandListeners::output, o.get());
            f->outputs_[name] = std::move(o);
          }
        },
    .global_remove = [](void* data, wl_registry*,
                        uint32_t name) { static_cast<F*>(data)->outputGone(name); },
};

const wl_output_listener WaylandListeners::output = {
    .geometry = outputGeometry,
    .mode = outputMode,
    .done =
        [](void* data, wl_output*) {
          auto* o = static_cast<F::Output*>(data);
          o->owner->outputDone(*o);
        },
    .scale = outputScale,
    .name = outputName,
    .description = outputDescription,
};

const xdg_wm_base_listener WaylandListeners::wmBase = {.ping = wmPing};

const zwlr_layer_surface_v1_listener WaylandListeners::layer = {
    .configure =
        [](void* data, zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t, uint32_t) {
          auto* s = static_cast<F::Shown*>(data);
          // The proposed size is ignored, as draw sizes the buffer from the surface's area. Until
          // configured is set, show makes no popups, since they hang from the bar.
          zwlr_layer_surface_v1_ack_configure(layer, serial);
          s->configured = true;
          s->dirty = true;
        },
    .closed =
        [](void* data, zwlr_layer_surface_v1*) {
          static_cast<F::Shown*>(data)->owner->barClosed_ = true;
        },
};

const zwlr_layer_surface_v1_listener WaylandListeners::catcher = {
    .configure = [](void* data, zwlr_layer_surface_v1*, uint32_t serial, uint32_t w,
                    uint32_t h) { static_cast<F*>(data)->catcherConfigured(serial, w, h); },
    .closed = [](void*, zwlr_layer_surface_v1*) {},
};

const xdg_surface_listener WaylandListeners::xdgSurface = {.configure = xdgConfigure};

const xdg_popup_listener WaylandListeners::popup = {
    .configure =
        [](void* data, xdg_popup*, int32_t x, int32_t y, int32_t, int32_t) {
          auto* s = static_cast<F::Shown*>(data);
          // x and y are surface units from the parent's top left; popupPlaced turns them into PM's
          // coordinates, whose y grows upward. With buffer 1, draw 2 and a parent area at left 100
          // and top 500, x 30 and y 40 give left 115 and top 480.
          s->owner->popupPlaced(*s, x, y);
        },
    .popup_done = [](void* data,
                     xdg_popup*) { static_cast<F::Shown*>(data)->owner->popupDone_ = true; },
    .repositioned = [](void*, xdg_popup*, uint32_t) {},  // only the dragged colour is moved
};

// The colour being dragged: PM has it where it wants it, and its going ends no popup.
const xdg_popup_listener WaylandListeners::follower = {
    .configure = [](void*, xdg_popup*, int32_t, int32_t, int32_t, int32_t) {},
    .popup_done = [](void*, xdg_popup*) {},
    .repositioned = [](void*, xdg_popup*, uint32_t) {},
};

const wl_callback_listener WaylandListeners::frame = {.done = frameDone};
const wl_buffer_listener WaylandListeners::buffer = {.release = bufferRelease};

const wl_seat_listener WaylandListeners::seat = {
    .capabilities =
        [](void* data, wl_seat* seat, uint32_t caps) {
          // The event carries the whole set, not a change, so it is compared with the proxies
          // already held: a gained device is made once, a lost one destroyed.
          auto* f = static_cast<F*>(data);
          const bool pointer = caps & WL_SEAT_CAPABILITY_POINTER;
          const bool keyboard = caps & WL_SEAT_CAPABILITY_KEYBOARD;
          if (pointer && !f->pointer_) {
            f->pointer_ = wl_seat_get_pointer(seat);
            wl_pointer_add_listener(f->pointer_, &WaylandListeners::pointer, f);
          } else if (!pointer && f->pointer_) {
            wl_pointer_destroy(f->pointer_);
            f->pointer_ = nullptr;
            // A destroyed pointer sends no leave or release. A pressedIn_ left set could, with a
            // button still counted as down, make show treat the next window as a follower.
            f->pointerIn_ = f->pressedIn_ = nullptr;
          }
          if (keyboard && !f->keyboard_) {
            f->keyboard_ = wl_seat_get_keyboard(seat);
            wl_keyboard_add_listener(f->keyboard_, &WaylandListeners::keyboard, f);
          } else if (!keyboard && f->keyboard_) {
            wl_keyboard_destroy(f->keyboard_);
            f->keyboard_ = nullptr;
          }
        },
    .name = [](void*, wl_seat*, const char*) {},
};

const wl_pointer_listener WaylandListeners::pointer = {
    .enter =
        [](void* data, wl_pointer*, uint32_t serial, wl_surface* surface, wl_fixed_t x,
           wl_fixed_t y) {
          auto* f = static_cast<F*>(data);
          // lastSerial_ is what showPopup gives to xdg_popup_grab; key events update it too.
          f->lastSerial_ = serial;
          f->pointerIn_ = f->shownOf(surface);
          f->showCursor(serial);
          // Positions are fixed point in 1/256 units, relative to the surface just entered: 384 is
          // 1.5.
          f->pointerAt(wl_fixed_to_double(x), wl_fixed_to_double(y));
        },
    .leave =
        [](void* data, wl_pointer*, uint32_t, wl_surface*) {
          static_cast<F*>(data)->pointerIn_ = nullptr;
          os2x::pm::inputPointerLeft();  // the window it was over hears of it (a tooltip goes)
        },
    .motion =
        [](void* data, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
          static_cast<F*>(data)->pointerAt(wl_fixed_to_double(x), wl_fixed_to_double(y));
        },
    .button =
        [](void* data, wl_pointer*, uint32_t serial, uint32_t, uint32_t button, uint32_t state) {
          static_cast<F*>(data)->pointerButton(serial, button,
                                               state == WL_POINTER_BUTTON_STATE_PRESSED);
        },
    .axis =
        [](void* data, wl_pointer*, uint32_t, uint32_t axis, wl_fixed_t value) {
          auto* f = static_cast<F*>(data);
          if (axis != WL_POINTER_AXIS_VERTICAL_SCROLL) return;
          // One notch can arrive in several forms, so value, discrete and value120 are summed
          // apart until the frame ends; WheelSteps::frame uses just one of them, so the notch is
          // not counted twice. The flags tell a sum of zero from an event that never came.
          f->axis_.value = true;
          f->axis_.v += wl_fixed_to_double(value);
          if (f->seatVersion_ < 5) f->pointerFrame();  // no frames: each event stands alone
        },
    .frame = [](void* data, wl_pointer*) { static_cast<F*>(data)->pointerFrame(); },
    .axis_source = pointerAxisSource,
    .axis_stop =
        [](void* data, wl_pointer*, uint32_t, uint32_t axis) {
          if (axis == WL_POINTER_AXIS_VERTICAL_SCROLL) static_cast<F*>(data)->wheel_.stop();
        },
    .axis_discrete =
        [](void* data, wl_pointer*, uint32_t axis, int32_t discrete) {
          auto* f = static_cast<F*>(data);
          if (axis != WL_POINTER_AXIS_VERTICAL_SCROLL) return;
          f->axis_.discrete = true;
          f->axis_.d += discrete;
        },
    .axis_value120 =
        [](void* data, wl_pointer*, uint32_t axis, int32_t value120) {
          auto* f = static_cast<F*>(data);
          if (axis != WL_POINTER_AXIS_VERTICAL_SCROLL) return;
          // 120 is a full notch; a finer wheel may send 30 for a quarter, which WheelSteps::frame
          // divides to 0.25.
          f->axis_.value120 = true;
          f->axis_.v120 += value120;
        },
};

const wl_keyboard_listener WaylandListeners::keyboard = {
    .keymap =
        [](void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
          auto* f = static_cast<F*>(data);
          void* map = format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1
                          ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0)
                          : MAP_FAILED;
          // The mapping outlives the descriptor, so closing it here, before the early returns,
          // covers every path.
          close(fd);
          if (map == MAP_FAILED || !f->xkb_) return;
          // strnlen stops at the terminating null or at size, so a text without one is not read
          // past the mapping.
          xkb_keymap* km = xkb_keymap_new_from_buffer(
              f->xkb_, static_cast<const char*>(map), strnlen(static_cast<const char*>(map), size),
              XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
          munmap(map, size);
          if (!km) return;
          // The old pair goes only after the new keymap has compiled, so a bad one leaves the
          // keyboard as it was. The new state holds no modifiers until the next modifiers event.
          if (f->xkbState_) xkb_state_unref(f->xkbState_);
          if (f->keymap_) xkb_keymap_unref(f->keymap_);
          f->keymap_ = km;
          f->xkbState_ = xkb_state_new(km);
        },
    .enter = keyboardEnter,
    .leave = [](void* data, wl_keyboard*, uint32_t,
                wl_surface*) { static_cast<F*>(data)->stopRepeat(); },
    .key =
        [](void* data, wl_keyboard*, uint32_t serial, uint32_t, uint32_t key, uint32_t state) {
          auto* f = static_cast<F*>(data);
          f->lastSerial_ = serial;
          f->key(key, state == WL_KEYBOARD_KEY_STATE_PRESSED);
        },
    .modifiers =
        [](void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched,
           uint32_t locked, uint32_t group) {
          auto* f = static_cast<F*>(data);
          // Without a keymap there is no state to update. The masks are the full state, not
          // changes; group is the locked layout, the two zeros the depressed and latched ones.
          if (f->xkbState_)
            xkb_state_update_mask(f->xkbState_, depressed, latched, locked, 0, 0, group);
          os2x::pm::inputModifiers(f->modifiers());
        },
    .repeat_info = [](void* data, wl_keyboard*, int32_t rate,
                      int32_t delay) { static_cast<F*>(data)->repeatInfo(rate, delay); },
};

}  // namespace xc
