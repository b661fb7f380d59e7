// window_panel.h - the bar as a desktop panel: the window manager's hints that dock it on its
// edge (type, reserved space, every workspace), the display's scale, and whether the display
// answers at all. Pure pieces are here for the tests.
#ifndef XC_FRONTENDS_WINDOW_PANEL_H
#define XC_FRONTENDS_WINDOW_PANEL_H

#include <SDL.h>

#include <array>
#include <string>

#include "../common/geometry.h"

namespace xc::panel {

// _NET_WM_STRUT_PARTIAL for a bar at `bar` (root coordinates) on a root window of rootCx x
// rootCy, along the top or the bottom edge: left, right, top, bottom, then the start and end of
// each (left_start_y, left_end_y, right_start_y, right_end_y, top_start_x, top_end_x,
// bottom_start_x, bottom_end_x). The first four are _NET_WM_STRUT.
std::array<long, 12> strutPartial(const frontends::ScreenRect& bar, int rootCx, int rootCy,
                                  bool top);

// The scale that the X resource Xft.dpi asks for (96 per step, rounded), from the text of the
// resource database (XResourceManagerString); 0 when it does not say.
int scaleFromResources(const char* resources);

// The scale the user asked for outside the command line: GDK_SCALE, else Xft.dpi; 0 when
// neither says.
int userScale();

// Makes the SDL window a panel: on every workspace, sticky, its edge reserved. Before it is
// shown, so that the window manager reads the hints when it maps it; again after a move.
void dock(SDL_Window* window, const frontends::ScreenRect& bar, bool top);
void reserve(SDL_Window* window, const frontends::ScreenRect& bar, bool top);
// After it is shown: asks a running window manager for the same (some read only requests).
void dockMapped(SDL_Window* window);

}  // namespace xc::panel

#endif
