// bar.h - the bar: a top-level PM window along the bottom (or top) edge of the desktop that
// holds the widget windows side by side, in the width each asks for with XN_QUERYSIZE.
#ifndef XCENTER_BAR_H
#define XCENTER_BAR_H

#include "plugins.h"

#include <functional>
#include <list>
#include <string>

namespace xc {

class Bar {
 public:
  struct Callbacks {
    // XCM_SAVESETUP from the widget of store entry `entry`; true when the store was saved.
    std::function<bool(unsigned entry, const std::string& setup)> saveSetup;
    std::function<void()> close;                                    // WM_CLOSE of the bar
    std::function<void(HWND hwnd, POINTL ptlDesktop)> contextMenu;  // over the bar itself
    std::function<void(HWND hwnd)> pointerOver;  // a motion over the bar itself, between widgets
    std::function<bool(MPARAM mp1, MPARAM mp2)> key;  // WM_CHAR that reached the bar
  };
  static constexpr LONG kMinHeight = 20;
  // Its edge, and its length: the whole edge, or (compact) its widgets' at the start, the
  // centre (align 1) or the end (align 2) of the edge.
  struct Placement {
    bool atTop = false;
    bool compact = false;
    int align = 0;
  };

  Bar(HAB hab, Callbacks callbacks, LONG fixedHeight, Placement placement);
  ~Bar();
  Bar(const Bar&) = delete;
  Bar& operator=(const Bar&) = delete;

  bool create(std::string* error);
  // Creates the window of one widget (store entry `entry`); false with *error when the widget
  // refused creation.
  bool addWidget(const WidgetClass& cls, unsigned entry, const std::string& setup,
                 std::string* error);
  void destroyWidgets();
  void layout();

  HWND hwnd() const { return hwnd_; }
  HWND firstWidget() const;
  bool entryOf(HWND hwndWidget, unsigned* entry) const;
  // ctrDefWidgetProc saw WM_DESTROY of a widget: its record goes, the bar lays out again.
  void widgetDestroyed(HWND hwndWidget);

 private:
  struct Slot {
    unsigned entry;
    std::string setup;
    XCENTERWIDGETCLASS cls;
    XCENTERWIDGET rec;
    SIZEL size;
  };
  static MRESULT EXPENTRY windowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
  MRESULT handle(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
  void paint(HWND hwnd);
  SIZEL querySize(HWND hwndWidget);

  HAB hab_;
  Callbacks callbacks_;
  LONG fixedHeight_;
  Placement place_;
  HWND hwnd_ = NULLHANDLE;
  bool tearingDown_ = false;
  bool layoutPosted_ = false;
  const Slot* creating_ = nullptr;  // the slot of the widget in WinCreateWindow
  std::list<Slot> slots_;
};

}  // namespace xc

#endif
