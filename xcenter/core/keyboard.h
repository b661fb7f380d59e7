// keyboard.h - the bar from the keyboard, where the bar has it (the terminal always; a window or
// a panel while one of its popups is open): a widget under the keyboard's focus, stepped, set
// and muted as the pointer and a slider would do it, Tab to the next widget, the context menu
// from Shift+F10 or the Menu key. The focus shows as a ring that the host draws over the widget,
// only while the keyboard is in use; the widget's own pixels are left as they are otherwise.
#ifndef XCENTER_KEYBOARD_H
#define XCENTER_KEYBOARD_H

#define INCL_WIN
#include <os2.h>

#include <vector>

#include "frontend.h"

namespace xc {

class Keyboard {
 public:
  explicit Keyboard(HostServices& host) : host_(host) {}
  // A WM_CHAR that reached the bar (mp1, mp2 as PM gives them); true when it was used.
  bool key(MPARAM mp1, MPARAM mp2);
  // A widget was painted: the ring goes over it again while it has the shown focus.
  void painted(HWND hwndWidget);
  // The pointer was used on the bar: the ring goes until the next key.
  void pointerUsed();
  HWND focused() const { return focus_; }
  bool ringShown() const { return shown_; }

 private:
  std::vector<HWND> widgets() const;  // from the left
  void moveFocus(int by);
  void showRing(bool shown);
  void setLevel(int level);
  bool muted() const;
  int shownLevel() const;

  HostServices& host_;
  HWND focus_ = NULLHANDLE;
  bool shown_ = false;
  bool acting_ = false;
};

}  // namespace xc

#endif
