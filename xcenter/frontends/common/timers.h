// timers.h - a front end's own PM timers (WinStartTimer): an object window whose WM_TIMER calls
// the front end back on the PM thread. The loop's wait ends when one is due (wake's timer
// source), so a front end needs no poll or thread of its own for a delay.
#ifndef XC_FRONTENDS_TIMERS_H
#define XC_FRONTENDS_TIMERS_H

#define INCL_WIN
#include <os2.h>

#include <functional>
#include <utility>

namespace xc::frontends {

class Timers {
 public:
  using Fire = std::function<void(ULONG id)>;
  explicit Timers(Fire fire) : fire_(std::move(fire)) {}
  ~Timers() {
    if (hwnd_) WinDestroyWindow(hwnd_);
  }
  Timers(const Timers&) = delete;
  Timers& operator=(const Timers&) = delete;

  // Starts (or restarts) timer id: fire(id) every ms until stop(id).
  bool start(ULONG id, ULONG ms) { return window() && WinStartTimer(0, hwnd_, id, ms) == id; }
  void stop(ULONG id) {
    if (hwnd_) WinStopTimer(0, hwnd_, id);
  }

 private:
  static constexpr char kClass[] = "XcFrontendTimers";
  static MRESULT EXPENTRY proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg != WM_TIMER) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    if (auto* self = static_cast<Timers*>(WinQueryWindowPtr(hwnd, QWL_USER)))
      self->fire_(ULONG(SHORT1FROMMP(mp1)));
    return nullptr;
  }
  bool window() {
    if (hwnd_) return true;
    if (!WinRegisterClass(0, kClass, proc, 0, 4)) return false;
    hwnd_ = WinCreateWindow(HWND_OBJECT, kClass, "", 0, 0, 0, 0, 0, NULLHANDLE, HWND_TOP, 0,
                            nullptr, nullptr);
    if (hwnd_) WinSetWindowPtr(hwnd_, QWL_USER, this);
    return hwnd_ != NULLHANDLE;
  }
  Fire fire_;
  HWND hwnd_ = NULLHANDLE;
};

}  // namespace xc::frontends

#endif
