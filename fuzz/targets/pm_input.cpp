// pm_input.cpp - random pointer input on the widget through PM's input injection: moves inside
// and around it, presses, releases, clicks, button-2 clicks, colour drops and height changes.
// What must hold after every step: no level outside 0 to 100 is ever sent; after a release the
// pointer is not captured any more and motion without a press sends no level (the interaction
// flags are clear); every message that the window procedure answers with 0 has reached the
// default widget procedure, and only its own answers (creation, size query, colour drop) did not
// (checked by the session on every message).
//
// Input: steps of one byte of kind and two bytes of operands.
#include <cstdlib>

#include "check.h"
#include "os2x/pm.h"
#include "session.h"

namespace {

// The widget lies at (0, 0) of the bar, the bar at (100, 100) of the desktop.
const LONG kX = 100, kY = 100;

struct Run {
  fuzz::Session& s;
  HWND hwnd;
  bool down = false;
  LONG height = 20;

  void release() {
    os2x::pm::inputButton(1, false, 0);
    s.pump();
    down = false;
    FUZZ_CHECK(WinQueryCapture(HWND_DESKTOP) == 0, "pointer still captured after the release");
  }
  void press() {
    os2x::pm::inputButton(1, true, 0);
    s.pump();
    down = true;
  }
  void move(LONG x, LONG y) {
    const size_t before = s.levelsSet.size();
    os2x::pm::inputPointer(kX + x, kY + y);
    s.pump();
    if (!down) FUZZ_CHECK(s.levelsSet.size() == before, "motion without a press set the volume");
  }
  void step(uint8_t kind, uint8_t a, uint8_t b) {
    switch (kind % 9) {
      case 0:
      case 1:
        move(LONG(a % 84) - 8, LONG(b % 34) - 6);
        break;
      case 2:
        if (!down) press();
        break;
      case 3:
        if (down) release();
        break;
      case 4:
        if (down) release();
        press();
        release();
        break;
      case 5: {
        const LONG rgb = LONG(a) << 16 | LONG(b) << 8 | LONG(a ^ b);
        const ULONG attrs[] = {PP_FOREGROUNDCOLOR, PP_BACKGROUNDCOLOR, PP_FOREGROUNDCOLORINDEX, 99};
        WinSetPresParam(hwnd, attrs[b % 4], sizeof rgb, const_cast<LONG*>(&rgb));
        s.pump();
        break;
      }
      case 6:
        os2x::pm::inputButton(2, true, 0);
        os2x::pm::inputButton(2, false, 0);
        s.pump();
        break;
      case 7:
        move(LONG(a) * 4 - 500, LONG(b) * 4 - 500);
        break;  // far off, also off the desktop
      default:
        height = 8 + a % 40;
        WinSetWindowPos(hwnd, NULLHANDLE, 0, 0, 65, height, SWP_SIZE);
        s.pump();
    }
    for (ULONG v : s.levelsSet) FUZZ_CHECK(v <= 100, "level " + std::to_string(v) + " sent");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Reader in(data, size);
  fuzz::Session& s = fuzz::Session::get();
  unsetenv("MMBASE");  // the unload step touches no file
  const ULONG volume = in.u8() % 101;
  Run run{s, s.load("", volume)};
  // Each input starts from rest: the pointer away from the widget, no button down.
  os2x::pm::inputPointer(kX + 300, kY + 300);
  s.pump();
  for (int i = 0; i < 48 && in.left() >= 3; ++i) {
    const uint8_t kind = in.u8(), a = in.u8(), b = in.u8();
    run.step(kind, a, b);
  }
  if (run.down) run.release();
  s.unload();
  return 0;
}
