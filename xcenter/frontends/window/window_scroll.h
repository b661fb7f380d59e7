// window_scroll.h - smooth scrolling summed to whole notches. A touchpad or a high-resolution
// wheel reports a scroll valuator's position in fractions of a notch; the bar steps once per
// notch's worth of travel, never twice for one notch, whatever the size of each report.
#ifndef XC_FRONTENDS_WINDOW_SCROLL_H
#define XC_FRONTENDS_WINDOW_SCROLL_H

#include "../common/input.h"

namespace xc::window {

class ScrollSum {
 public:
  // The valuator is at `position`; one notch is `increment` of it (negative where the device
  // scrolls inverted). Returns the whole notches travelled since the last call, > 0 down.
  int moved(double position, double increment) {
    if (!known_ || increment == 0) {
      known_ = increment != 0;
      last_ = position;
      return 0;
    }
    const double notches = (position - last_) / increment;
    last_ = position;
    return sum_.add(notches);
  }
  // The valuator stands at `position` now (as the server says when the pointer comes in): the
  // next report's travel is counted from there.
  void startAt(double position, double increment) {
    known_ = increment != 0, last_ = position, sum_.reset();
  }
  // The next position is a new start: the pointer came back into the window, or another
  // device moves it (its position says nothing of the travel since the last report).
  void reset() { known_ = false, sum_.reset(); }

 private:
  bool known_ = false;
  double last_ = 0;
  frontends::NotchSum sum_;
};

}  // namespace xc::window

#endif
