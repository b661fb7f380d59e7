// wayland_module.cpp - the entry points of the wayland front end's module (xcwayland.so), which
// the host loads only when it asks whether a compositor with the layer shell answers or the
// wayland front end is chosen.
#include "wayland_frontend.h"

extern "C" xc::Frontend* XcWaylandFrontend() { return xc::makeWaylandFrontend().release(); }

extern "C" bool XcWaylandPanelAnswers(std::string* why) { return xc::waylandPanelAnswers(why); }
