// xlib_client.cpp - the least an X client does to show a bar: a window along the bottom of the
// screen, mapped, and a picture of the widget's grey put into it at its first expose. Then it
// waits to be ended. The floor that the window bar's start is measured against.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <vector>

int main() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 1;
  const int s = DefaultScreen(d);
  const int w = DisplayWidth(d, s), h = 20;
  XSetWindowAttributes a = {};
  a.override_redirect = True;
  a.event_mask = ExposureMask;
  Window win = XCreateWindow(d, RootWindow(d, s), 0, DisplayHeight(d, s) - h, unsigned(w),
                             unsigned(h), 0, CopyFromParent, InputOutput, CopyFromParent,
                             CWOverrideRedirect | CWEventMask, &a);
  XMapWindow(d, win);
  std::vector<unsigned int> pixels(size_t(w) * size_t(h), 0xCCCCCC);
  XImage* image =
      XCreateImage(d, DefaultVisual(d, s), unsigned(DefaultDepth(d, s)), ZPixmap, 0,
                   reinterpret_cast<char*>(pixels.data()), unsigned(w), unsigned(h), 32, 0);
  GC gc = XCreateGC(d, win, 0, nullptr);
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == Expose) XPutImage(d, win, gc, image, 0, 0, 0, 0, unsigned(w), unsigned(h));
    XFlush(d);
  }
}
