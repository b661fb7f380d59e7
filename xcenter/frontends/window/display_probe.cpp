// display_probe.cpp - whether the window front end has a display to go to.
#include <cstdlib>

#include "frontend.h"

namespace xc {

bool windowDisplayAnswers(std::string* why) {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((display && *display) || (wayland && *wayland)) return true;
  if (why) *why = "neither DISPLAY nor WAYLAND_DISPLAY is set";
  return false;
}

}  // namespace xc
