// wayland_listeners.h - the listener tables of the wayland front end's proxies; each entry
// hands its event to the front end.
#ifndef XC_FRONTENDS_WAYLAND_LISTENERS_H
#define XC_FRONTENDS_WAYLAND_LISTENERS_H

#include "wayland_frontend.h"

namespace xc {

struct WaylandListeners {
  static const wl_registry_listener registry;
  static const wl_output_listener output;
  static const wl_seat_listener seat;
  static const wl_pointer_listener pointer;
  static const wl_keyboard_listener keyboard;
  static const xdg_wm_base_listener wmBase;
  static const zwlr_layer_surface_v1_listener layer;
  static const xdg_surface_listener xdgSurface;
  static const xdg_popup_listener popup;
  static const xdg_popup_listener follower;
  static const zwlr_layer_surface_v1_listener catcher;
  static const wl_callback_listener frame;
  static const wl_buffer_listener buffer;
};

}  // namespace xc

#endif
