// placement.h - the bar kept on its edge when the desktop changes (a terminal resized, an output
// or a monitor changed), the same in every front end.
#ifndef XC_FRONTENDS_PLACEMENT_H
#define XC_FRONTENDS_PLACEMENT_H

#define INCL_WIN
#include <os2.h>

#include "frontend.h"

namespace xc::frontends {

// Where the bar goes when the desktop changes from `was` to `now`: on its edge, as wide as the
// desktop when it was as wide as the old one, else (a compact bar) as long as it is, at its
// place on the edge (--align). Never left of the desktop.
RECTL barPlace(const SWP& bar, SIZEL was, SIZEL now, const FrontendOptions& options);

// Tells PM the desktop's new size and moves the bar there (when there is one yet).
void desktopChanged(HWND bar, SIZEL now, const FrontendOptions& options);

}  // namespace xc::frontends

#endif
