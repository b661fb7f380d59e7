// screen_map.h - where the PM desktop lies on the screen the user sees: its top-left corner in
// screen pixels and the integer scale. Set by the front end that shows the bar (the window one:
// its monitor's origin and its scale), read by whoever must name screen positions (the bar's
// accessible objects). The desktop is at (0, 0), scale 1, until a front end says otherwise.
#ifndef XC_FRONTENDS_SCREEN_MAP_H
#define XC_FRONTENDS_SCREEN_MAP_H

namespace xc::screen {

struct Map {
  int x = 0, y = 0;  // the desktop's top-left corner, in screen pixels
  int scale = 1;     // screen pixels per PM pixel
};
void setMap(const Map& map);
Map map();

}  // namespace xc::screen

#endif
