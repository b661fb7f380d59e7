// window_frontend.h - the bar on a real display through SDL2: every top-level PM window is an
// SDL window at its desktop position, the desktop is the screen, scaled by an integer factor.
// Declared here for the tests and benchmarks; the host loads it as the module xcwindow.so.
#ifndef XC_FRONTENDS_WINDOW_FRONTEND_H
#define XC_FRONTENDS_WINDOW_FRONTEND_H

#include <SDL.h>

#include <atomic>
#include <map>
#include <vector>

#include "../common/geometry.h"
#include "frontends.h"
#include "os2x/pm.h"

namespace xc {

// True when the display that the window front end would use answers (X11 through DISPLAY, or
// Wayland through WAYLAND_DISPLAY); else false with *why (when given) saying what is wrong.
bool windowDisplayAnswers(std::string* why);

class WindowFrontend : public Frontend {
 public:
  WindowFrontend() = default;
  ~WindowFrontend() override;
  const char* name() const override { return "window"; }
  bool open(const FrontendOptions& options, std::string* error) override;
  int run(HostServices& host) override;

  // One round without blocking: PM messages, every waiting SDL event, PM again, present.
  void step(HostServices& host);
  int scale() const { return map_.scale; }
  // The SDL window that shows a top-level PM window, or null.
  SDL_Window* sdlWindow(HWND hwndTop) const;
  // The user event that PM posts and signals push to wake the loop.
  Uint32 wakeEventType() const { return wakeEvent_; }

  // The display's own pointer event just before the SDL event made of it (X11).
  struct RawPointer {
    enum Kind { None, Button, Motion } kind = None;
    int x = 0, y = 0;  // root (screen) position
    ULONG kc = 0;      // the modifiers held at the event
  };

 private:
  struct Shown {
    SDL_Window* window = nullptr;
    RECTL rcl = {};
  };
  void roundTrip(HostServices& host, bool block);
  void handle(HostServices& host, const SDL_Event& e);
  void handleSdl(HostServices& host, const SDL_Event& e);
  void pointerAt(RawPointer::Kind kind, Uint32 windowId, int x, int y);
  void button(const SDL_MouseButtonEvent& b);
  void key(const SDL_KeyboardEvent& k);
  void followGlobalPointer();
  ULONG modifiers() const;
  void present();
  void sync(const std::vector<os2x::pm::SurfaceView>& views);
  Shown* show(const os2x::pm::SurfaceView& v);
  void blit(const Shown& shown, const os2x::pm::SurfaceView& v, const std::vector<RECTL>& damage);
  void hideAll();
  // Desktop rectangles and points to the screen's (root window's) and back, on our monitor.
  frontends::ScreenRect onScreen(const RECTL& rcl) const;
  POINTL onDesktop(int screenX, int screenY) const;
  void wheel(const SDL_MouseWheelEvent& w);

  FrontendOptions options_;
  frontends::ScreenMap map_;
  SDL_Point origin_ = {0, 0};  // the monitor's top left on the screen
  HWND bar_ = NULLHANDLE;
  std::map<HWND, Shown> shown_;
  std::vector<HWND> exposed_;
  Uint32 wakeEvent_ = 0;
  int buttonsDown_ = 0;
  RawPointer raw_;
  bool sdlUp_ = false;
  std::atomic<bool> waiting_{false};
};

}  // namespace xc

#endif
