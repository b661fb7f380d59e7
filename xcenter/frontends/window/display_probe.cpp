// display_probe.cpp - whether the window front end has a display to go to. Part of the host,
// not of the window front end's module: asking must not load SDL or X11.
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
