/*
 * Turns X key codes into keysyms and characters with xkbcommon, whose functions are looked up at
 * run time instead of being linked. load() opens the library, fills a table of function pointers,
 * sets up XKB on the connection, and builds context, keymap and state in that order, each from the
 * one before. translate() then sets that one state anew from each event's modifier field, so no
 * history of presses is kept. A load that fails part way leaves what it got in the members for the
 * destructor.
 */
#include "window_keys.h"

#include <dlfcn.h>
// xkb.h names a field `explicit`, a keyword of C++.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

namespace xc::window {

// The entry points used, looked up in the libraries once they are loaded.
struct Keyboard::Api {
  // decltype takes the pointer types from the headers without evaluating the names, so a changed
  // signature shows at compile time and nothing here needs the libraries at link time.
  decltype(&xkb_x11_setup_xkb_extension) setup;
  decltype(&xkb_x11_get_core_keyboard_device_id) coreKeyboard;
  decltype(&xkb_x11_keymap_new_from_device) keymapNew;
  decltype(&xkb_x11_state_new_from_device) stateNew;
  decltype(&xkb_context_new) contextNew;
  decltype(&xkb_context_unref) contextUnref;
  decltype(&xkb_keymap_unref) keymapUnref;
  decltype(&xkb_state_unref) stateUnref;
  decltype(&xkb_state_update_mask) updateMask;
  decltype(&xkb_state_key_get_one_sym) sym;
  decltype(&xkb_state_key_get_utf32) utf32;
  decltype(&xcb_xkb_per_client_flags) perClientFlags;
};

namespace {

template <typename F>
bool find(void* lib, const char* name, F* out) {
  *out = reinterpret_cast<F>(dlsym(lib, name));
  return *out != nullptr;
}

}  // namespace

Keyboard::~Keyboard() {
  // The table exists only if every entry point was found; without it none of the three objects was
  // made.
  if (api_) {
    if (state_) api_->stateUnref(state_);
    if (keymap_) api_->keymapUnref(keymap_);
    if (context_) api_->contextUnref(context_);
  }
  delete api_;
  // Last, because the unref functions called above live in this library.
  if (lib_) dlclose(lib_);
}

bool Keyboard::load(xcb_connection_t* c, std::string* why) {
  const char* libName = "libxkbcommon-x11.so.0";
  lib_ = dlopen(libName, RTLD_LAZY | RTLD_LOCAL);
  if (!lib_) {
    const char* e = dlerror();
    *why = std::string("cannot load ") + libName + ": " + (e ? e : "unknown error");
    return false;
  }
  // Filled as a local first, so that api_ never points to a table with null entries.
  Api a = {};
  if (!find(lib_, "xkb_x11_setup_xkb_extension", &a.setup) ||
      !find(lib_, "xkb_x11_get_core_keyboard_device_id", &a.coreKeyboard) ||
      !find(lib_, "xkb_x11_keymap_new_from_device", &a.keymapNew) ||
      !find(lib_, "xkb_x11_state_new_from_device", &a.stateNew) ||
      !find(lib_, "xkb_context_new", &a.contextNew) ||
      !find(lib_, "xkb_context_unref", &a.contextUnref) ||
      !find(lib_, "xkb_keymap_unref", &a.keymapUnref) ||
      !find(lib_, "xkb_state_unref", &a.stateUnref) ||
      !find(lib_, "xkb_state_update_mask", &a.updateMask) ||
      !find(lib_, "xkb_state_key_get_one_sym", &a.sym) ||
      !find(lib_, "xkb_state_key_get_utf32", &a.utf32) ||
      !find(lib_, "xcb_xkb_per_client_flags", &a.perClientFlags)) {
    *why = std::string(libName) + " lacks an entry point it should have";
    return false;
  }
  api_ = new Api(a);
  // Has to come before the device and keymap calls, which use the extension on this connection.
  if (!a.setup(c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
               XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr)) {
    *why = "the display has no XKB";
    return false;
  }
  context_ = a.contextNew(XKB_CONTEXT_NO_FLAGS);
  const int32_t device = a.coreKeyboard(c);
  // The device id is -1 on failure. Each step runs only if the one before it succeeded, so the
  // check of state_ below covers them all.
  if (context_ && device >= 0)
    keymap_ = a.keymapNew(context_, c, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (keymap_) state_ = a.stateNew(keymap_, c, device);
  if (!state_) {
    *why = "cannot read the keymap";
    return false;
  }
  // A held key repeats as presses only, so that a repeat is told from a new press.
  const uint32_t repeat = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
  xcb_discard_reply(c,
                    a.perClientFlags(c, XCB_XKB_ID_USE_CORE_KBD, repeat, repeat, 0, 0, 0).sequence);
  return true;
}

Keyboard::Key Keyboard::translate(uint8_t keycode, uint16_t state) {
  if (!state_) return {};
  // The event's own modifiers and group: the keymap's state as it was at the key.
  api_->updateMask(state_, state & 0xFF, 0, 0, 0, 0, (state >> 13) & 3);
  return {api_->sym(state_, keycode), api_->utf32(state_, keycode)};
}

}  // namespace xc::window
