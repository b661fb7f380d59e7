// input.h - the input rules every front end that takes a pointer shares: the buttons held and
// the wheel's travel summed to whole notches.
#ifndef XC_FRONTENDS_INPUT_H
#define XC_FRONTENDS_INPUT_H

#define INCL_WIN
#include <os2.h>

#include <cmath>

namespace xc::frontends {

// Travel in notches (a wheel's clicks, a touchpad's finger, a high-resolution wheel's parts of
// a notch), > 0 down: each whole notch of it is one step, never two for one notch, however the
// reports cut it. Turning back starts a new notch: half a notch one way and half the other are
// no step.
class NotchSum {
 public:
  int add(double notches) {
    if ((notches > 0 && sum_ < 0) || (notches < 0 && sum_ > 0)) sum_ = 0;
    sum_ += notches;
    // A report of exactly one notch may come out a hair short in fixed point.
    constexpr double kSlack = 1e-6;
    const int whole = int(sum_ > 0 ? std::floor(sum_ + kSlack) : std::ceil(sum_ - kSlack));
    sum_ -= whole;
    return whole;
  }
  void reset() { sum_ = 0; }

 private:
  double sum_ = 0;
};

// PM's buttons (1 left, 2 right, 3 middle) held down: a press of one already down and a release
// of one that is not (its press went nowhere) do not reach PM.
class Buttons {
 public:
  // Whether the change goes to PM; it is then counted.
  bool change(int pmButton, bool down) {
    if (pmButton < 1 || pmButton > 3) return false;
    const int bit = 1 << pmButton;
    if (down == bool(down_ & bit)) return false;
    down_ = down ? down_ | bit : down_ & ~bit;
    return true;
  }
  bool any() const { return down_ != 0; }
  void clear() { down_ = 0; }

 private:
  int down_ = 0;
};

}  // namespace xc::frontends

#endif
