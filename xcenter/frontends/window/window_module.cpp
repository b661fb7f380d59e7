// window_module.cpp - the entry point of the window front end's module (xcwindow.so), which the
// host loads only when the window front end is chosen.
#include "window_frontend.h"

extern "C" xc::Frontend* XcWindowFrontend() { return xc::makeWindowFrontend().release(); }
