// window_module.cpp - the entry points of the window front end's module (xcwindow.so), which
// the host loads only when it asks whether a display answers or the window front end is chosen.
#include "window_frontend.h"

extern "C" xc::Frontend* XcWindowFrontend() { return xc::makeWindowFrontend().release(); }

extern "C" bool XcWindowDisplayAnswers(std::string* why) { return xc::windowDisplayAnswers(why); }
