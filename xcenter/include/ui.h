// ui.h - the host's own PM windows: the colour palette and the context menu (xc_ui).
#ifndef XCENTER_UI_H
#define XCENTER_UI_H

#include "frontend.h"

#include <string>
#include <vector>

namespace xc {

namespace ui {
bool registerClasses(HAB hab);
// At WM_CONTEXTMENU over the bar or a widget: hwndOver is that window, ptlDesktop the pointer.
void openContextMenu(HostServices& host, HWND hwndOver, POINTL ptlDesktop);
void openPalette(HostServices& host);
// A pointer motion, a leave (WM_MOUSELEAVE), a press or a paint of hwnd (a widget, or the bar
// between widgets): where the pointer rests 0.5 s on a widget that answers
// os2x::widget::WM_XC_QUERYTOOLTIP, its tooltip shows; it follows the widget's repaints, and goes
// on a press, when the pointer leaves the widget and when the menu or the palette opens.
void pointerEvent(HostServices& host, HWND hwnd, ULONG msg);
// Closes the menu, the palette and a drag in progress (before the bar goes away).
void closeAll();
// Whether the menu or the palette is open.
bool popupOpen();
// The palette's colours, 0xRRGGBB, row by row (its swatches in PaletteLayout's order).
const std::vector<LONG>& paletteColours();

// What is open, as an assistive client is shown it: each open menu (the context menu first, then
// its submenu) with its items in their windows' coordinates, the palette's swatches, the tooltip.
struct MenuItemView {
  std::string label;
  RECTL rcl;
  bool enabled, submenu, checkable, checked;
};
struct MenuView {
  HWND hwnd;
  std::vector<MenuItemView> items;
};
std::vector<MenuView> openMenus();
struct PaletteView {
  HWND hwnd = NULLHANDLE;  // NULLHANDLE while closed
  std::vector<LONG> colours;
  std::vector<RECTL> swatches;
  RECTL closeBox = {};
};
PaletteView paletteView();
struct TooltipView {
  HWND hwnd = NULLHANDLE;  // NULLHANDLE while none shows
  std::string text;
};
TooltipView tooltipView();
}  // namespace ui

}  // namespace xc

#endif
