#include "term_input.h"

#define INCL_WIN
#include <os2.h>

#include <cstdio>
#include <cstdlib>

namespace xc::frontends {
namespace {

constexpr char kEsc = '\x1b';

uint32_t kcFromSgr(int b) {
  uint32_t kc = 0;
  if (b & 4) kc |= KC_SHIFT;
  if (b & 8) kc |= KC_ALT;
  if (b & 16) kc |= KC_CTRL;
  return kc;
}

TermEvent key(uint16_t vk, uint16_t ch) {
  TermEvent e;
  e.kind = TermEvent::Key;
  e.vk = vk;
  e.ch = ch;
  return e;
}

// "ESC [ A" .. the cursor keys that a menu may use.
uint16_t cursorKey(char c) {
  switch (c) {
    case 'A':
      return VK_UP;
    case 'B':
      return VK_DOWN;
    case 'C':
      return VK_RIGHT;
    case 'D':
      return VK_LEFT;
    default:
      return 0;
  }
}

// "ESC [ n ~" and "ESC [ n ; m ~": the editing and function keys that the bar's keyboard uses;
// m - 1 holds the modifiers (1 Shift).
TermEvent tildeKey(int n, int m) {
  uint16_t vk = 0;
  switch (n) {
    case 1:
    case 7:
      vk = VK_HOME;
      break;
    case 4:
    case 8:
      vk = VK_END;
      break;
    case 5:
      vk = VK_PAGEUP;
      break;
    case 6:
      vk = VK_PAGEDOWN;
      break;
    case 21:  // F10
    case 29:  // the Menu key, as xterm and tmux send it
      vk = VK_MENU;
      break;
  }
  TermEvent e = key(vk, 0);
  if (m > 1 && ((m - 1) & 1)) e.kc |= KC_SHIFT;
  return e;
}

}  // namespace

std::vector<TermEvent> TermInput::feed(const char* data, size_t n) {
  buf_.append(data, n);
  std::vector<TermEvent> out;
  while (!buf_.empty()) {
    size_t used = parseOne(&out);
    if (used == 0) break;
    buf_.erase(0, used);
  }
  return out;
}

std::vector<TermEvent> TermInput::flushEscape() {
  std::vector<TermEvent> out;
  if (!escapePending()) return out;
  out.push_back(key(VK_ESC, 0x1b));
  buf_.erase(0, 1);
  auto rest = feed("", 0);
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

size_t TermInput::parseOne(std::vector<TermEvent>* out) {
  unsigned char c = static_cast<unsigned char>(buf_[0]);
  if (c == kEsc) return parseEscape(out);
  TermEvent e;
  if (c == 'q' || c == 'Q' || c == 0x03) {  // 0x03: Ctrl-C with the terminal in raw mode
    e.kind = TermEvent::Quit;
  } else if (c == '\r' || c == '\n') {
    e = key(VK_ENTER, '\r');
  } else if (c == '\t') {
    e = key(VK_TAB, '\t');
  } else if (c >= 0x20 && c < 0x7f) {
    e = key(0, c);
  } else {
    return 1;  // other control bytes and UTF-8 continuation bytes are not ours
  }
  out->push_back(e);
  return 1;
}

size_t TermInput::parseEscape(std::vector<TermEvent>* out) {
  if (buf_.size() < 2) return 0;
  if (buf_[1] != '[') {  // ESC then something else: the Esc key, the rest read on its own
    out->push_back(key(VK_ESC, 0x1b));
    return 1;
  }
  if (buf_.size() < 3) return 0;
  if (buf_[2] == '<') return parseMouse(out);
  // Any other CSI sequence: parameters and intermediates up to the final byte 0x40..0x7e.
  for (size_t i = 2; i < buf_.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(buf_[i]);
    if (c >= 0x40 && c <= 0x7e) {
      if (uint16_t vk = i == 2 ? cursorKey(char(c)) : 0) out->push_back(key(vk, 0));
      if (i == 2 && (c == 'H' || c == 'F')) out->push_back(key(c == 'H' ? VK_HOME : VK_END, 0));
      if (i == 2 && c == 'Z') out->push_back(key(VK_BACKTAB, 0));  // Shift+Tab
      if (c == '~') {
        int n = 0, m = 0;
        if (std::sscanf(buf_.c_str() + 2, "%d;%d", &n, &m) >= 1) {
          TermEvent e = tildeKey(n, m);
          if (e.vk) out->push_back(e);
        }
      }
      return i + 1;
    }
    if (c < 0x20 || c > 0x3f) return i;  // broken sequence: drop what was read so far
  }
  return 0;
}

// ESC [ < b ; col ; row (M press or motion | m release), col and row 1-based.
size_t TermInput::parseMouse(std::vector<TermEvent>* out) {
  int fields[3] = {0, 0, 0};
  int field = 0;
  for (size_t i = 3; i < buf_.size(); ++i) {
    char c = buf_[i];
    if (c >= '0' && c <= '9') {
      if (fields[field] < 100000) fields[field] = fields[field] * 10 + (c - '0');
    } else if (c == ';' && field < 2) {
      ++field;
    } else if ((c == 'M' || c == 'm') && field == 2) {
      int b = fields[0];
      TermEvent e;
      e.col = fields[1] > 0 ? fields[1] - 1 : 0;
      e.row = fields[2] > 0 ? fields[2] - 1 : 0;
      e.kc = kcFromSgr(b);
      int low = b & 3;
      if (b & 64) {  // the wheel: 64 up, 65 down; 66 and 67 (sideways) are not ours
        if (c == 'M' && low < 2) {
          e.kind = TermEvent::Wheel;
          e.steps = low == 0 ? 1 : -1;
          out->push_back(e);
        }
        return i + 1;
      }
      if (b & 32 || (low == 3 && c == 'M')) {
        e.kind = TermEvent::Pointer;  // motion, with or without a button held
      } else {
        e.kind = TermEvent::Button;
        e.button = low == 0 ? 1 : low == 2 ? 2 : 3;  // SGR: 0 left, 1 middle, 2 right
        e.down = c == 'M';
      }
      out->push_back(e);
      return i + 1;
    } else {
      return i;  // not a mouse report after all: drop it
    }
  }
  return 0;
}

}  // namespace xc::frontends
