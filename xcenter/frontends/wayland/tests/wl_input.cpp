// wl_input - a pointer and a keyboard of its own on the compositor of WAYLAND_DISPLAY, for the
// tests: a headless compositor's seat has none. wlroots' virtual pointer and keyboard where the
// compositor offers them, else KWin's fake input. Reads one command a line from standard input,
// answers "ok" once the compositor has taken it (or "error ..." and ends):
//   move X Y W H      the pointer to (X, Y) of a W x H layout (surface units)
//   down|up|click left|right|middle
//   wheel N           N notches (positive: down), as a wheel sends them (discrete steps)
//   scroll V          a continuous scroll of V (15 is a notch), as a touchpad's finger
//   key esc|ctrl|down down|up
//   window            a maximised window of its own, shown and gone again: "ok W H", its size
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

#include "fake-input-client.h"
#include "virtual-keyboard-unstable-v1-client.h"
#include "wlr-virtual-pointer-unstable-v1-client.h"
#include "xdg-shell-client.h"

namespace {

// Tells main which input path it can take. The registry callback global() fills it during the
// first roundtrip in main, and a member that is still null afterwards was not offered by the
// compositor. pointers together with seat selects the wlroots path, fake alone the KWin path, and
// compositor with shell is needed only by the window command.
struct Globals {
  wl_seat* seat = nullptr;
  zwlr_virtual_pointer_manager_v1* pointers = nullptr;
  zwp_virtual_keyboard_manager_v1* keyboards = nullptr;
  org_kde_kwin_fake_input* fake = nullptr;
  wl_compositor* compositor = nullptr;
  xdg_wm_base* shell = nullptr;
};

// Runs once per object the compositor announces, matching by interface name. Everything is bound
// at version 1 except the fake input, which needs version 4 because its keyboard_key request came
// with that version; an older one is left null, as if it were absent.
void global(void* data, wl_registry* r, uint32_t name, const char* iface, uint32_t version) {
  auto* g = static_cast<Globals*>(data);
  // With several seats the first one announced is kept.
  if (std::strcmp(iface, wl_seat_interface.name) == 0 && !g->seat)
    g->seat = static_cast<wl_seat*>(wl_registry_bind(r, name, &wl_seat_interface, 1));
  else if (std::strcmp(iface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
    g->pointers = static_cast<zwlr_virtual_pointer_manager_v1*>(
        wl_registry_bind(r, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
  else if (std::strcmp(iface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
    g->keyboards = static_cast<zwp_virtual_keyboard_manager_v1*>(
        wl_registry_bind(r, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
  else if (std::strcmp(iface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
    g->fake = static_cast<org_kde_kwin_fake_input*>(
        wl_registry_bind(r, name, &org_kde_kwin_fake_input_interface, 4));
  else if (std::strcmp(iface, wl_compositor_interface.name) == 0)
    g->compositor =
        static_cast<wl_compositor*>(wl_registry_bind(r, name, &wl_compositor_interface, 1));
  else if (std::strcmp(iface, xdg_wm_base_interface.name) == 0)
    g->shell = static_cast<xdg_wm_base*>(wl_registry_bind(r, name, &xdg_wm_base_interface, 1));
}
void globalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistry = {global, globalRemove};

// Milliseconds for the event timestamps. The cast wraps after about 49 days, so only differences
// between two values mean anything.
uint32_t now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return uint32_t(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

// Returns 1 so that main can report and leave in one statement, with the value as exit status. The
// flush matters when stdout is a pipe, which is otherwise block buffered.
int fail(const std::string& why) {
  std::printf("error %s\n", why.c_str());
  std::fflush(stdout);
  return 1;
}

// Gives 0 for an unknown name. No key in the table has that code, so callers can test the result
// as a boolean.
uint32_t keyCode(const std::string& name) {
  static const std::pair<const char*, uint32_t> codes[] = {
      {"esc", KEY_ESC},   {"ctrl", KEY_LEFTCTRL}, {"up", KEY_UP},       {"down", KEY_DOWN},
      {"left", KEY_LEFT}, {"right", KEY_RIGHT},   {"enter", KEY_ENTER}, {"tab", KEY_TAB}};
  for (const auto& [n, c] : codes)
    if (name == n) return c;
  return 0;
}

// A keyboard needs its keymap before its first key: the default one, as text in a shared file.
class Keyboard {
 public:
  // Compiles the keymap, writes it to an anonymous memory file and hands the descriptor to the
  // compositor. kb_ is set only once the file is complete, so after a failure key() refuses to
  // send anything.
  bool make(zwp_virtual_keyboard_manager_v1* manager, wl_seat* seat) {
    xkb_context* ctx = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap* km =
        ctx ? xkb_keymap_new_from_names(ctx, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
    if (!km) return false;
    // Turns the modifier's index into a bit: with Control at its usual index 2 the mask is 1 << 2
    // = 4.
    ctrlMask_ = 1u << xkb_keymap_mod_get_index(km, XKB_MOD_NAME_CTRL);
    char* text = xkb_keymap_get_as_string(km, XKB_KEYMAP_FORMAT_TEXT_V1);
    // The size includes the terminating NUL, which the XKB text format expects in the shared file.
    const size_t size = std::strlen(text) + 1;
    int fd = memfd_create("wl_input-keymap", MFD_CLOEXEC);
    // A short write counts as failure, since a truncated keymap would not parse.
    bool ok = fd >= 0 && write(fd, text, size) == ssize_t(size);
    std::free(text);
    xkb_keymap_unref(km);
    xkb_context_unref(ctx);
    if (!ok) return false;
    kb_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager, seat);
    zwp_virtual_keyboard_v1_keymap(kb_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, uint32_t(size));
    // Closing here is fine although the request may still be queued: libwayland duplicates a
    // descriptor when it marshals the request.
    close(fd);
    return true;
  }
  // False means there is no keyboard or the name is unknown, and nothing has been sent.
  bool key(const std::string& name, bool down) {
    if (!kb_) return false;
    const uint32_t code = keyCode(name);
    if (!code) return false;
    zwp_virtual_keyboard_v1_key(kb_, now(), code, down ? 1 : 0);
    // Ctrl is remembered across calls, so "key ctrl down" followed by "key esc down" sends esc
    // with the Control bit still set, until "key ctrl up" clears it.
    if (code == KEY_LEFTCTRL) mods_ = down ? mods_ | ctrlMask_ : mods_ & ~ctrlMask_;
    // The virtual keyboard protocol leaves modifier state to the client, so it is sent explicitly
    // after the key. Latched, locked and group stay 0.
    zwp_virtual_keyboard_v1_modifiers(kb_, mods_, 0, 0, 0);
    return true;
  }

 private:
  zwp_virtual_keyboard_v1* kb_ = nullptr;
  uint32_t ctrlMask_ = 0, mods_ = 0;
};

// A maximised window: the size of its first configure, the room the desktop leaves it.
struct Window {
  int32_t w = -1, h = -1;
  // Ends the wait in maximisedSize; set by surfaceConfigure.
  bool configured = false;
};
// A client that leaves pings unanswered may be treated as hung.
void wmPing(void*, xdg_wm_base* b, uint32_t serial) { xdg_wm_base_pong(b, serial); }
const xdg_wm_base_listener kWm = {.ping = wmPing};
// xdg_surface.configure closes a configure sequence, so toplevelConfigure has already stored the
// size when the flag is set here.
void surfaceConfigure(void* data, xdg_surface* s, uint32_t serial) {
  xdg_surface_ack_configure(s, serial);
  static_cast<Window*>(data)->configured = true;
}
const xdg_surface_listener kSurface = {.configure = surfaceConfigure};
void toplevelConfigure(void* data, xdg_toplevel*, int32_t w, int32_t h, wl_array*) {
  auto* win = static_cast<Window*>(data);
  win->w = w, win->h = h;
}
// The empty handlers are there because libwayland aborts if an event arrives for a null listener
// entry.
void toplevelClose(void*, xdg_toplevel*) {}
void toplevelBounds(void*, xdg_toplevel*, int32_t, int32_t) {}
void toplevelCapabilities(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener kToplevel = {.configure = toplevelConfigure,
                                         .close = toplevelClose,
                                         .configure_bounds = toplevelBounds,
                                         .wm_capabilities = toplevelCapabilities};

// Blocks until the first configure arrives or the connection fails. Returns false without touching
// w and h if the compositor lacks either global.
bool maximisedSize(wl_display* d, const Globals& g, int* w, int* h) {
  if (!g.compositor || !g.shell) return false;
  Window win;
  wl_surface* surface = wl_compositor_create_surface(g.compositor);
  xdg_surface* xs = xdg_wm_base_get_xdg_surface(g.shell, surface);
  xdg_toplevel* top = xdg_surface_get_toplevel(xs);
  xdg_surface_add_listener(xs, &kSurface, &win);
  xdg_toplevel_add_listener(top, &kToplevel, &win);
  // Must precede the commit, so that the first configure already answers the maximise request.
  xdg_toplevel_set_maximized(top);
  // A commit without a buffer asks for the first configure; attaching a buffer before that would
  // be a protocol error.
  wl_surface_commit(surface);
  while (!win.configured && wl_display_dispatch(d) >= 0) {
  }
  // The role goes first, then the xdg_surface, then the wl_surface, as xdg-shell demands. It also
  // ends the listeners' use of win, which lives on this stack frame.
  xdg_toplevel_destroy(top);
  xdg_surface_destroy(xs);
  wl_surface_destroy(surface);
  *w = win.w, *h = win.h;
  // The roundtrip makes sure the compositor has handled the destruction before the caller answers.
  return win.configured && wl_display_roundtrip(d) >= 0;
}

uint32_t buttonCode(const std::string& name) {
  return name == "left"     ? BTN_LEFT
         : name == "right"  ? BTN_RIGHT
         : name == "middle" ? BTN_MIDDLE
                            : 0;
}

}  // namespace

// KWin's fake input in place of the virtual pointer and keyboard.
bool fakeCommand(org_kde_kwin_fake_input* f, const std::string& verb, std::istringstream& in) {
  std::string arg;
  if (verb == "move") {
    // All four numbers must be present, but only x and y are sent, as whole surface units.
    unsigned x = 0, y = 0, w = 0, h = 0;
    if (!(in >> x >> y >> w >> h)) return false;
    org_kde_kwin_fake_input_pointer_motion_absolute(f, wl_fixed_from_int(int(x)),
                                                    wl_fixed_from_int(int(y)));
  } else if (verb == "down" || verb == "up" || verb == "click") {
    in >> arg;
    const uint32_t b = buttonCode(arg);
    if (!b) return false;
    // A click passes both this test and the next, giving a press then a release; "down" and "up"
    // pass one each.
    if (verb != "up") org_kde_kwin_fake_input_button(f, b, WL_POINTER_BUTTON_STATE_PRESSED);
    if (verb != "down") org_kde_kwin_fake_input_button(f, b, WL_POINTER_BUTTON_STATE_RELEASED);
  } else if (verb == "wheel" || verb == "scroll") {
    double v = 0;
    if (!(in >> v)) return false;
    // A notch is 15 units: "wheel 2" sends 30, while "scroll 2" sends 2.
    org_kde_kwin_fake_input_axis(f, WL_POINTER_AXIS_VERTICAL_SCROLL,
                                 wl_fixed_from_double(verb == "wheel" ? 15 * v : v));
  } else if (verb == "key") {
    std::string state;
    in >> arg >> state;
    const uint32_t code = keyCode(arg);
    if (!code) return false;
    // Any state other than "down" is a release.
    org_kde_kwin_fake_input_keyboard_key(f, code, state == "down" ? 1 : 0);
  } else {
    return false;
  }
  return true;
}

int main() {
  wl_display* d = wl_display_connect(nullptr);
  if (!d) return fail("cannot connect to WAYLAND_DISPLAY");
  Globals g;
  wl_registry* r = wl_display_get_registry(d);
  wl_registry_add_listener(r, &kRegistry, &g);
  // The globals are announced in answer to the registry request; this wait lets global() see them
  // before g is read.
  wl_display_roundtrip(d);
  if (g.shell) xdg_wm_base_add_listener(g.shell, &kWm, nullptr);
  // The virtual pointer wins when both are offered. The fake input has to authenticate before its
  // requests count.
  if (!g.pointers && g.fake)
    org_kde_kwin_fake_input_authenticate(g.fake, "wl_input", "the tests' pointer and keys");
  else if (!g.seat || !g.pointers)
    return fail("the compositor offers no virtual pointer nor fake input");
  // From here on a null p means the fake input path.
  zwlr_virtual_pointer_v1* p =
      g.pointers ? zwlr_virtual_pointer_manager_v1_create_virtual_pointer(g.pointers, g.seat)
                 : nullptr;
  Keyboard keyboard;
  // A missing keyboard manager is not an error here: pointer commands still work and a later key
  // command fails.
  if (p && g.keyboards && !keyboard.make(g.keyboards, g.seat))
    return fail("cannot make a keyboard");
  if (wl_display_roundtrip(d) < 0) return fail("the compositor went away");
  std::printf("ok\n");
  std::fflush(stdout);

  // End of input is the normal way out; a command that fails ends the program with status 1.
  for (std::string line; std::getline(std::cin, line);) {
    std::istringstream in(line);
    std::string verb, arg;
    in >> verb;
    bool ok = true;
    if (verb == "window") {
      int w = 0, h = 0;
      if (!maximisedSize(d, g, &w, &h)) return fail("cannot show a window");
      std::printf("ok %d %d\n", w, h);
      std::fflush(stdout);
      continue;
    }
    // The fake input has no frame request, so this path handles the command and answers by itself.
    if (!p) {
      if (!fakeCommand(g.fake, verb, in)) return fail("cannot do: " + line);
      if (wl_display_roundtrip(d) < 0) return fail("the compositor went away");
      std::printf("ok\n");
      std::fflush(stdout);
      continue;
    }
    if (verb == "move") {
      unsigned x = 0, y = 0, w = 0, h = 0;
      ok = bool(in >> x >> y >> w >> h);
      // The position is sent as a fraction of the extent: 960 of a width of 1920 is the middle of
      // the layout.
      if (ok) zwlr_virtual_pointer_v1_motion_absolute(p, now(), x, y, w, h);
    } else if (verb == "down" || verb == "up" || verb == "click") {
      in >> arg;
      const uint32_t b = buttonCode(arg);
      ok = b != 0;
      if (ok && verb != "up") {
        zwlr_virtual_pointer_v1_button(p, now(), b, WL_POINTER_BUTTON_STATE_PRESSED);
        // Puts the press in a frame of its own, so a click arrives as two frames; the release is
        // closed by the common frame below.
        if (verb == "click") zwlr_virtual_pointer_v1_frame(p);
      }
      if (ok && verb != "down")
        zwlr_virtual_pointer_v1_button(p, now(), b, WL_POINTER_BUTTON_STATE_RELEASED);
    } else if (verb == "wheel") {
      int n = 0;
      ok = bool(in >> n);
      zwlr_virtual_pointer_v1_axis_source(p, WL_POINTER_AXIS_SOURCE_WHEEL);
      // Carries both the distance and the step count: "wheel -2" sends -30 and -2, scrolling up
      // two notches.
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
    // Pointer events are grouped until a frame, so this is what makes them take effect. Key events
    // have no such grouping.
    if (verb != "key") zwlr_virtual_pointer_v1_frame(p);
    // The compositor handles requests in order, so once the roundtrip returns it has processed the
    // command and "ok" may be printed.
    if (wl_display_roundtrip(d) < 0) return fail("the compositor went away");
    std::printf("ok\n");
    std::fflush(stdout);
  }
  if (p) zwlr_virtual_pointer_v1_destroy(p);
  wl_display_roundtrip(d);
  wl_display_disconnect(d);
  return 0;
}
