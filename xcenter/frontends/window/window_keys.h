// window_keys.h - keys through xkbcommon's keymap of the X server's core keyboard. The keymap
// libraries are loaded the first time the bar takes the keyboard (a popup opens): a bar that
// never opens one never maps them.
#ifndef XC_FRONTENDS_WINDOW_KEYS_H
#define XC_FRONTENDS_WINDOW_KEYS_H

#include <xcb/xcb.h>

#include <cstdint>
#include <string>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace xc::window {

class Keyboard {
 public:
  Keyboard() = default;
  ~Keyboard();
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  // Loads the libraries and reads the keymap; false with *why when it cannot.
  bool load(xcb_connection_t* c, std::string* why);
  bool loaded() const { return state_ != nullptr; }

  struct Key {
    uint32_t sym = 0;  // the keysym, XKB_KEY_...
    uint32_t ch = 0;   // the character it types, or 0
  };
  // A key event's key code under the modifiers and group of its state field.
  Key translate(uint8_t keycode, uint16_t state);

 private:
  struct Api;
  Api* api_ = nullptr;
  void* lib_ = nullptr;
  xkb_context* context_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* state_ = nullptr;
};

}  // namespace xc::window

#endif
