// window_panel.h - the bar as a desktop panel: the window manager's hints that dock it on its
// edge (type, reserved space, every workspace) and the display's scale. Pure pieces are here for
// the tests; whether the display answers is window_display.h's.
#ifndef XC_FRONTENDS_WINDOW_PANEL_H
#define XC_FRONTENDS_WINDOW_PANEL_H

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <string>

#include "../common/geometry.h"

namespace xc::panel {

// _NET_WM_STRUT_PARTIAL for a bar at `bar` (root coordinates) on a root window of rootCx x
// rootCy, along the top or the bottom edge: left, right, top, bottom, then the start and end of
// each (left_start_y, left_end_y, right_start_y, right_end_y, top_start_x, top_end_x,
// bottom_start_x, bottom_end_x). The first four are _NET_WM_STRUT.
std::array<uint32_t, 12> strutPartial(const frontends::ScreenRect& bar, int rootCx, int rootCy,
                                      bool top);

// The scale that the X resource Xft.dpi asks for (96 per step, rounded), from the text of the
// resource database (the root window's RESOURCE_MANAGER); 0 when it does not say.
int scaleFromResources(const char* resources);

// The scale the user asked for outside the command line: GDK_SCALE, else Xft.dpi from the
// resources given; 0 when neither says.
int userScale(const std::string& resources);

// The atoms the bar's windows use, interned in one round trip.
struct Atoms {
  xcb_atom_t wmProtocols, wmDeleteWindow, utf8String, netWmName, netWmWindowType, typeDock,
      typePopupMenu, netWmState, stateAbove, stateSticky, stateSkipTaskbar, stateSkipPager,
      netWmDesktop, netWmStrut, netWmStrutPartial, netCurrentDesktop, netActiveWindow, netWmPid,
      motifWmHints;
  bool intern(xcb_connection_t* c);
};

// Makes the window a panel before it is mapped, so that the window manager reads the hints when
// it maps it: type dock, on every workspace, sticky, above unless onTop is false, no keyboard
// focus, a fixed size at its place, its edge reserved. reserve() again after a move.
void dock(xcb_connection_t* c, const Atoms& a, xcb_window_t w, const frontends::ScreenRect& bar,
          int rootCx, int rootCy, bool top, bool onTop);
void reserve(xcb_connection_t* c, const Atoms& a, xcb_window_t w, const frontends::ScreenRect& bar,
             int rootCx, int rootCy, bool top);
// A fixed size at a given place (WM_NORMAL_HINTS), for the window manager.
void fixSize(xcb_connection_t* c, xcb_window_t w, const frontends::ScreenRect& r);
// After it is mapped: asks a running window manager for the same (some read only requests).
void dockMapped(xcb_connection_t* c, const Atoms& a, xcb_window_t root, xcb_window_t w);

}  // namespace xc::panel

#endif
