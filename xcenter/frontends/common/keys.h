// keys.h - a key as the front ends hand it to PM: the keysyms PM knows by a virtual key, else a
// printable character.
#ifndef XC_FRONTENDS_KEYS_H
#define XC_FRONTENDS_KEYS_H

#define INCL_WIN
#include <os2.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <cstdint>
#include <initializer_list>

#include "os2x/pm.h"

namespace xc::frontends {

struct VkEntry {
  uint32_t sym;
  USHORT vk;
  USHORT ch;
};

inline constexpr VkEntry kVirtualKeys[] = {
    {XKB_KEY_Escape, VK_ESC, 0x1b},
    {XKB_KEY_Return, VK_ENTER, '\r'},
    {XKB_KEY_KP_Enter, VK_ENTER, '\r'},
    {XKB_KEY_Tab, VK_TAB, '\t'},
    {XKB_KEY_BackSpace, VK_BACKSPACE, 8},
    {XKB_KEY_space, VK_SPACE, ' '},
    {XKB_KEY_Left, VK_LEFT, 0},
    {XKB_KEY_Right, VK_RIGHT, 0},
    {XKB_KEY_Up, VK_UP, 0},
    {XKB_KEY_Down, VK_DOWN, 0},
    {XKB_KEY_ISO_Left_Tab, VK_BACKTAB, 0},
    {XKB_KEY_Page_Up, VK_PAGEUP, 0},
    {XKB_KEY_Page_Down, VK_PAGEDOWN, 0},
    {XKB_KEY_Home, VK_HOME, 0},
    {XKB_KEY_End, VK_END, 0},
    {XKB_KEY_F10, VK_F10, 0},
    {XKB_KEY_Menu, VK_MENU, 0},
};

// One key press or release (flags: its KC_ modifiers, KC_KEYUP, KC_PREVDOWN) of keysym `sym`
// with the character `ch` it types; `more` are a front end's own virtual keys.
inline void inputKeysym(uint32_t sym, uint32_t ch, ULONG flags,
                        std::initializer_list<VkEntry> more = {}) {
  auto send = [&](const VkEntry& e) {
    if (e.sym != sym) return false;
    os2x::pm::inputKey(e.vk, e.ch, flags | KC_VIRTUALKEY | (e.ch ? KC_CHAR : 0));
    return true;
  };
  for (const VkEntry& e : kVirtualKeys)
    if (send(e)) return;
  for (const VkEntry& e : more)
    if (send(e)) return;
  if (ch >= 0x20 && ch < 0x7f) os2x::pm::inputKey(0, USHORT(ch), flags | KC_CHAR);
}

}  // namespace xc::frontends

#endif
