// term_input.h - the bytes a terminal sends, as input events: SGR mouse reports
// (ESC [ < b ; col ; row M|m, the wheel as buttons 64 and 65), a few keys, and the quit keys.
#ifndef XC_FRONTENDS_TERM_INPUT_H
#define XC_FRONTENDS_TERM_INPUT_H

#include <cstdint>
#include <string>
#include <vector>

namespace xc::frontends {

struct TermEvent {
  enum Kind { Pointer, Button, Wheel, Key, Quit } kind = Key;
  int col = 0, row = 0;     // 0-based cell (Pointer, Button, Wheel)
  int button = 0;           // 1..3 (Button)
  bool down = false;        // (Button)
  int steps = 0;            // (Wheel) 1 up, -1 down
  uint32_t kc = 0;          // KC_SHIFT | KC_CTRL | KC_ALT
  uint16_t vk = 0, ch = 0;  // (Key) a VK_ value or 0, the character or 0
  bool operator==(const TermEvent&) const = default;
};

class TermInput {
 public:
  // Adds bytes and returns the events they complete. An unfinished escape sequence is kept.
  std::vector<TermEvent> feed(const char* data, size_t n);
  // True while a lone ESC waits: the caller gives the terminal a moment and then calls
  // flushEscape(), which turns it into the Esc key.
  bool escapePending() const { return !buf_.empty() && buf_[0] == '\x1b'; }
  std::vector<TermEvent> flushEscape();

 private:
  // Parses one event at the start of buf_; returns bytes used, 0 when more bytes are needed.
  size_t parseOne(std::vector<TermEvent>* out);
  size_t parseEscape(std::vector<TermEvent>* out);
  size_t parseMouse(std::vector<TermEvent>* out);
  std::string buf_;
};

}  // namespace xc::frontends

#endif
