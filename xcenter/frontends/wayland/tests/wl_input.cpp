// wl_input - a pointer and a keyboard of its own on the compositor of WAYLAND_DISPLAY, for the
// tests: a headless compositor's seat has none. Reads one command a line from standard input,
// answers "ok" once the compositor has taken it (or "error ..." and ends):
//   move X Y W H      the pointer to (X, Y) of a W x H layout (surface units)
//   down|up|click left|right|middle
//   wheel N           N notches (positive: down), as a wheel sends them (discrete steps)
//   scroll V          a continuous scroll of V (15 is a notch), as a touchpad's finger
//   key esc|ctrl down|up
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <cstring>
#include <utility>
#include <iostream>
#include <sstream>
#include <string>

#include "virtual-keyboard-unstable-v1-client.h"
#include "wlr-virtual-pointer-unstable-v1-client.h"

namespace {

struct Globals {
  wl_seat* seat = nullptr;
  zwlr_virtual_pointer_manager_v1* pointers = nullptr;
  zwp_virtual_keyboard_manager_v1* keyboards = nullptr;
};

void global(void* data, wl_registry* r, uint32_t name, const char* iface, uint32_t) {
  auto* g = static_cast<Globals*>(data);
  if (std::strcmp(iface, wl_seat_interface.name) == 0 && !g->seat)
    g->seat = static_cast<wl_seat*>(wl_registry_bind(r, name, &wl_seat_interface, 1));
  else if (std::strcmp(iface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
    g->pointers = static_cast<zwlr_virtual_pointer_manager_v1*>(
        wl_registry_bind(r, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
  else if (std::strcmp(iface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
    g->keyboards = static_cast<zwp_virtual_keyboard_manager_v1*>(
        wl_registry_bind(r, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
}
void globalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistry = {global, globalRemove};

uint32_t now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return uint32_t(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

int fail(const std::string& why) {
  std::printf("error %s\n", why.c_str());
  std::fflush(stdout);
  return 1;
}

// A keyboard needs its keymap before its first key: the default one, as text in a shared file.
class Keyboard {
 public:
  bool make(zwp_virtual_keyboard_manager_v1* manager, wl_seat* seat) {
    xkb_context* ctx = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap* km =
        ctx ? xkb_keymap_new_from_names(ctx, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
    if (!km) return false;
    ctrlMask_ = 1u << xkb_keymap_mod_get_index(km, XKB_MOD_NAME_CTRL);
    char* text = xkb_keymap_get_as_string(km, XKB_KEYMAP_FORMAT_TEXT_V1);
    const size_t size = std::strlen(text) + 1;
    int fd = memfd_create("wl_input-keymap", MFD_CLOEXEC);
    bool ok = fd >= 0 && write(fd, text, size) == ssize_t(size);
    std::free(text);
    xkb_keymap_unref(km);
    xkb_context_unref(ctx);
    if (!ok) return false;
    kb_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager, seat);
    zwp_virtual_keyboard_v1_keymap(kb_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, uint32_t(size));
    close(fd);
    return true;
  }
  bool key(const std::string& name, bool down) {
    if (!kb_) return false;
    static const std::pair<const char*, uint32_t> codes[] = {
        {"esc", KEY_ESC},   {"ctrl", KEY_LEFTCTRL}, {"up", KEY_UP},       {"down", KEY_DOWN},
        {"left", KEY_LEFT}, {"right", KEY_RIGHT},   {"enter", KEY_ENTER}, {"tab", KEY_TAB}};
    uint32_t code = 0;
    for (const auto& [n, c] : codes)
      if (name == n) code = c;
    if (!code) return false;
    zwp_virtual_keyboard_v1_key(kb_, now(), code, down ? 1 : 0);
    if (code == KEY_LEFTCTRL) mods_ = down ? mods_ | ctrlMask_ : mods_ & ~ctrlMask_;
    zwp_virtual_keyboard_v1_modifiers(kb_, mods_, 0, 0, 0);
    return true;
  }

 private:
  zwp_virtual_keyboard_v1* kb_ = nullptr;
  uint32_t ctrlMask_ = 0, mods_ = 0;
};

uint32_t buttonCode(const std::string& name) {
  return name == "left"     ? BTN_LEFT
         : name == "right"  ? BTN_RIGHT
         : name == "middle" ? BTN_MIDDLE
                            : 0;
}

}  // namespace

int main() {
  wl_display* d = wl_display_connect(nullptr);
  if (!d) return fail("cannot connect to WAYLAND_DISPLAY");
  Globals g;
  wl_registry* r = wl_display_get_registry(d);
  wl_registry_add_listener(r, &kRegistry, &g);
  wl_display_roundtrip(d);
  if (!g.seat || !g.pointers) return fail("the compositor offers no virtual pointer");
  zwlr_virtual_pointer_v1* p =
      zwlr_virtual_pointer_manager_v1_create_virtual_pointer(g.pointers, g.seat);
  Keyboard keyboard;
  if (g.keyboards && !keyboard.make(g.keyboards, g.seat)) return fail("cannot make a keyboard");
  if (wl_display_roundtrip(d) < 0) return fail("the compositor went away");
  std::printf("ok\n");
  std::fflush(stdout);

  for (std::string line; std::getline(std::cin, line);) {
    std::istringstream in(line);
    std::string verb, arg;
    in >> verb;
    bool ok = true;
    if (verb == "move") {
      unsigned x = 0, y = 0, w = 0, h = 0;
      ok = bool(in >> x >> y >> w >> h);
      if (ok) zwlr_virtual_pointer_v1_motion_absolute(p, now(), x, y, w, h);
    } else if (verb == "down" || verb == "up" || verb == "click") {
      in >> arg;
      const uint32_t b = buttonCode(arg);
      ok = b != 0;
      if (ok && verb != "up") {
        zwlr_virtual_pointer_v1_button(p, now(), b, WL_POINTER_BUTTON_STATE_PRESSED);
        if (verb == "click") zwlr_virtual_pointer_v1_frame(p);
      }
      if (ok && verb != "down")
        zwlr_virtual_pointer_v1_button(p, now(), b, WL_POINTER_BUTTON_STATE_RELEASED);
    } else if (verb == "wheel") {
      int n = 0;
      ok = bool(in >> n);
      zwlr_virtual_pointer_v1_axis_source(p, WL_POINTER_AXIS_SOURCE_WHEEL);
      zwlr_virtual_pointer_v1_axis_discrete(p, now(), WL_POINTER_AXIS_VERTICAL_SCROLL,
                                            wl_fixed_from_int(15 * n), n);
    } else if (verb == "scroll") {
      double v = 0;
      ok = bool(in >> v);
      zwlr_virtual_pointer_v1_axis_source(p, WL_POINTER_AXIS_SOURCE_FINGER);
      zwlr_virtual_pointer_v1_axis(p, now(), WL_POINTER_AXIS_VERTICAL_SCROLL,
                                   wl_fixed_from_double(v));
    } else if (verb == "key") {
      std::string state;
      in >> arg >> state;
      ok = keyboard.key(arg, state == "down");
    } else {
      ok = false;
    }
    if (!ok) return fail("cannot do: " + line);
    if (verb != "key") zwlr_virtual_pointer_v1_frame(p);
    if (wl_display_roundtrip(d) < 0) return fail("the compositor went away");
    std::printf("ok\n");
    std::fflush(stdout);
  }
  zwlr_virtual_pointer_v1_destroy(p);
  wl_display_roundtrip(d);
  wl_display_disconnect(d);
  return 0;
}
