// screen_map.cpp - the one copy of the desktop's place on the screen (screen_map.h).
#include "screen_map.h"

#include <atomic>

namespace xc::screen {
namespace {
std::atomic<int> gX{0}, gY{0}, gScale{1};
}  // namespace

void setMap(const Map& map) {
  gX = map.x;
  gY = map.y;
  gScale = map.scale > 0 ? map.scale : 1;
}

Map map() { return Map{gX, gY, gScale}; }

}  // namespace xc::screen
