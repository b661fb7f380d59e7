#include "window_frontend.h"

#include <SDL_syswm.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "../common/pointer.h"
#include "../common/wake.h"
#include "window_panel.h"

#if defined(SDL_VIDEO_DRIVER_X11)
#  include <X11/Xlib.h>
#endif

namespace xc {
namespace {

using os2x::pm::SurfaceView;

enum WakeCode { kWakePm = 1, kWakeSignal = 2 };
constexpr Uint32 kDragCheckMs = 15;  // about a frame

void pushWake(Uint32 type, int code) {
  SDL_Event e = {};
  e.type = type;
  e.user.code = code;
  SDL_PushEvent(&e);
}

// --scale, else what the user set for the desktop (GDK_SCALE, Xft.dpi), else the monitor's
// DPI, else 1.
int automaticScale(int asked, int display) {
  if (asked > 0) return asked;
  if (int user = panel::userScale(); user > 0) return user;
  float hdpi = 0;
  if (SDL_GetDisplayDPI(display, nullptr, &hdpi, nullptr) != 0 || hdpi <= 0) return 1;
  return std::max(1, int(hdpi / 96.0f + 0.25f));
}

// SDL shows nothing through these; a bar there would run unseen until killed.
bool showsNothing(const char* driver) {
  return !driver || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0;
}

// SDL buttons to PM's: PM's button 2 is the right one, 3 the middle one.
int pmButton(Uint8 sdlButton) {
  switch (sdlButton) {
    case SDL_BUTTON_LEFT:
      return 1;
    case SDL_BUTTON_RIGHT:
      return 2;
    case SDL_BUTTON_MIDDLE:
      return 3;
    default:
      return 0;
  }
}

ULONG kcFromSdl(Uint16 mod) {
  ULONG kc = 0;
  if (mod & KMOD_SHIFT) kc |= KC_SHIFT;
  if (mod & KMOD_CTRL) kc |= KC_CTRL;
  if (mod & KMOD_ALT) kc |= KC_ALT;
  return kc;
}

// The pointer as the display has it now (screen position, SDL button mask, KC_ modifiers). SDL
// only knows the modifiers while one of our windows has the keyboard focus (the bar never takes
// it), and on X11 its global pointer state can lag behind a captured drag.
struct DisplayPointer {
  int x = 0, y = 0;
  Uint32 buttons = 0;
  ULONG kc = 0;
};

#if defined(SDL_VIDEO_DRIVER_X11)
// SDL wakes its own wait by sending an event to its newest window over a second connection. When
// that window has just gone (the colour being dragged, destroyed at the drop), the server answers
// BadWindow, and Xlib's default handler would end the bar. An error about a window that is gone
// costs nothing; anything else is told, and the bar goes on.
int tolerateXError(Display*, XErrorEvent* e) {
  if (e->error_code != BadWindow)
    std::fprintf(stderr, "xcenter: X error %d in request %d ignored\n", int(e->error_code),
                 int(e->request_code));
  return 0;
}

ULONG kcFromX(unsigned int state) {
  ULONG kc = 0;
  if (state & ShiftMask) kc |= KC_SHIFT;
  if (state & ControlMask) kc |= KC_CTRL;
  if (state & Mod1Mask) kc |= KC_ALT;
  return kc;
}
#endif

// What the display's own event said: SDL hands each raw X event over just before the SDL event
// it makes of it. Its root position is exact where SDL's can be clamped to a window that does
// not hold the pointer grab (a fast drag from one window to another), and its modifiers are
// those held when the button moved, not when the event is handled.
WindowFrontend::RawPointer rawPointerOf(const SDL_SysWMmsg* msg) {
  WindowFrontend::RawPointer r;
#if defined(SDL_VIDEO_DRIVER_X11)
  if (!msg || msg->subsystem != SDL_SYSWM_X11) return r;
  const XEvent& xe = msg->msg.x11.event;
  if (xe.type == ButtonPress || xe.type == ButtonRelease) {
    r = {WindowFrontend::RawPointer::Button, xe.xbutton.x_root, xe.xbutton.y_root,
         kcFromX(xe.xbutton.state)};
  } else if (xe.type == MotionNotify) {
    r = {WindowFrontend::RawPointer::Motion, xe.xmotion.x_root, xe.xmotion.y_root,
         kcFromX(xe.xmotion.state)};
  }
#endif
  (void)msg;
  return r;
}

bool queryDisplayPointer(SDL_Window* any, DisplayPointer* out) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (any && SDL_GetWindowWMInfo(any, &info) && info.subsystem == SDL_SYSWM_X11) {
    Display* dpy = info.info.x11.display;
    Window root, child;
    int rx, ry, wx, wy;
    unsigned int mask = 0;
    if (XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &rx, &ry, &wx, &wy, &mask)) {
      *out = {rx, ry, 0, 0};
      if (mask & Button1Mask) out->buttons |= SDL_BUTTON(SDL_BUTTON_LEFT);
      if (mask & Button2Mask) out->buttons |= SDL_BUTTON(SDL_BUTTON_MIDDLE);
      if (mask & Button3Mask) out->buttons |= SDL_BUTTON(SDL_BUTTON_RIGHT);
      out->kc = kcFromX(mask);
      return true;
    }
  }
#endif
  out->buttons = SDL_GetGlobalMouseState(&out->x, &out->y);
  out->kc = kcFromSdl(Uint16(SDL_GetModState()));
  return any != nullptr;
}

struct VkEntry {
  SDL_Keycode sym;
  USHORT vk;
  USHORT ch;
};
constexpr VkEntry kKeys[] = {
    {SDLK_ESCAPE, VK_ESC, 0x1b}, {SDLK_RETURN, VK_ENTER, '\r'},     {SDLK_KP_ENTER, VK_ENTER, '\r'},
    {SDLK_TAB, VK_TAB, '\t'},    {SDLK_BACKSPACE, VK_BACKSPACE, 8}, {SDLK_SPACE, VK_SPACE, ' '},
    {SDLK_LEFT, VK_LEFT, 0},     {SDLK_RIGHT, VK_RIGHT, 0},         {SDLK_UP, VK_UP, 0},
    {SDLK_DOWN, VK_DOWN, 0},
};

// SDL's wait cannot poll our doorbell, so a thread does and turns a signal into an SDL event.
class SignalThread {
 public:
  explicit SignalThread(Uint32 wakeType) {
    if (!wake::install(wake::kHangup) || pipe2(stop_, O_CLOEXEC) != 0) return;
    thread_ = std::thread([this, wakeType] {
      for (;;) {
        struct pollfd stop = {stop_[0], POLLIN, 0};
        bool stopping = false;
        wake::Rung rung = wake::waitFor(&stop, 1, -1, &stopping);
        if (stopping) return;
        if (rung.quit) {
          quit_ = true;
          pushWake(wakeType, kWakeSignal);
        }
      }
    });
  }
  ~SignalThread() {
    if (thread_.joinable()) {
      (void)!write(stop_[1], "s", 1);
      thread_.join();
    }
    for (int fd : stop_)
      if (fd >= 0) close(fd);
  }
  bool quit() const { return quit_; }

 private:
  int stop_[2] = {-1, -1};
  std::atomic<bool> quit_{false};
  std::thread thread_;
};

}  // namespace

WindowFrontend::~WindowFrontend() {
  os2x::pm::setWakeHook(nullptr);
  hideAll();
  if (sdlUp_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool WindowFrontend::open(const FrontendOptions& options, std::string* error) {
  options_ = options;
  // The host handles SIGINT and SIGTERM; the bar must not take the focus from the user's work.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, "1");
  // SDL captures the pointer while a button is down, so that a drag that starts on the bar
  // keeps reaching it outside every window. (Capturing once more on top of that loses the
  // release on X11.)
  SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "1");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  // Window surfaces straight to the display (shared memory images), without a GL context that
  // would only copy them: less work per present, no render threads.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // The display is asked why only when SDL has none that shows anything: a working start
  // opens one connection, not two.
  std::string why;
  const bool up = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  sdlUp_ = up;
  const char* driver = up ? SDL_GetCurrentVideoDriver() : nullptr;
  if (!up || showsNothing(driver)) {
    if (windowDisplayAnswers(&why))
      why = up ? std::string("SDL has only its ") + (driver ? driver : "no") +
                     " video driver, which shows nothing"
               : SDL_GetError();
    *error = "cannot open the display: " + why;
    return false;
  }
#if defined(SDL_VIDEO_DRIVER_X11)
  XSetErrorHandler(tolerateXError);
#endif
  const int monitors = SDL_GetNumVideoDisplays();
  const int monitor = options.monitor < 0 ? 0 : options.monitor;  // SDL lists the primary first
  if (monitor >= monitors) {
    *error = "cannot open the display: it has no monitor " + std::to_string(monitor) + " (" +
             std::to_string(monitors) + " from 0)";
    return false;
  }
  SDL_Rect bounds;
  if (SDL_GetDisplayBounds(monitor, &bounds) != 0) {
    *error = std::string("cannot read the display's size: ") + SDL_GetError();
    return false;
  }
  origin_ = {bounds.x, bounds.y};
  map_.scale = automaticScale(options.scale, monitor);
  LONG cx = options.desktopCx > 0 ? options.desktopCx : bounds.w / map_.scale;
  LONG cy = options.desktopCy > 0 ? options.desktopCy : bounds.h / map_.scale;
  map_.deskCy = cy;
  os2x::pm::setDesktopSize(cx, cy);
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);  // the display's own pointer events (RawPointer)
  wakeEvent_ = SDL_RegisterEvents(1);
  os2x::pm::setWakeHook([this] {
    if (waiting_.exchange(false)) pushWake(wakeEvent_, kWakePm);
  });
  return true;
}

int WindowFrontend::run(HostServices& host) {
  SignalThread signals(wakeEvent_);
  while (!host.quitRequested()) {
    roundTrip(host, true);
    if (signals.quit()) host.requestQuit();
  }
  hideAll();
  return 0;
}

void WindowFrontend::step(HostServices& host) { roundTrip(host, false); }

void WindowFrontend::roundTrip(HostServices& host, bool block) {
  bar_ = host.barWindow();
  waiting_ = true;  // from here on a post from any thread wakes the wait below
  if (!os2x::pm::pumpMessages(host.hab())) host.requestQuit();
  present();
  if (host.quitRequested()) return;
  SDL_Event e;
  // While a button is down the display's own pointer state is checked as well (see
  // followGlobalPointer); idle, the wait blocks until something happens.
  bool got = !block         ? SDL_PollEvent(&e)
             : buttonsDown_ ? SDL_WaitEventTimeout(&e, kDragCheckMs)
                            : SDL_WaitEvent(&e);
  if (got) {
    waiting_ = false;
    // Each event's messages are handled before the next event: a release must not overtake
    // the motion before it.
    handle(host, e);
    while (SDL_PollEvent(&e)) {
      if (!os2x::pm::pumpMessages(host.hab())) host.requestQuit();
      handle(host, e);
    }
  }
  waiting_ = false;
  if (buttonsDown_) followGlobalPointer();
  if (!os2x::pm::pumpMessages(host.hab())) host.requestQuit();
  present();
}

// SDL on X11 can drop the release (and the motion) of a drag that left the window quickly; the
// display's pointer state says what really happened, and PM gets it, so capture never sticks.
void WindowFrontend::followGlobalPointer() {
  DisplayPointer d;
  if (!queryDisplayPointer(shown_.empty() ? nullptr : shown_.begin()->second.window, &d)) return;
  frontends::movePointer(onDesktop(d.x, d.y));
  const Uint8 sdlButtons[] = {0, SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE};
  for (int pm = 1; pm <= 3; ++pm) {
    int bit = 1 << pm;
    if (!(buttonsDown_ & bit) || (d.buttons & SDL_BUTTON(sdlButtons[pm]))) continue;
    buttonsDown_ &= ~bit;
    os2x::pm::inputButton(pm, false, d.kc);
  }
}

void WindowFrontend::handle(HostServices& host, const SDL_Event& e) {
  if (e.type == SDL_SYSWMEVENT) {
    raw_ = rawPointerOf(e.syswm.msg);
    return;
  }
  handleSdl(host, e);
  raw_ = {};  // a raw event belongs to the one SDL event after it
}

void WindowFrontend::handleSdl(HostServices& host, const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT:
      host.requestQuit();
      break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) host.requestQuit();
      if (e.window.event == SDL_WINDOWEVENT_EXPOSED)
        for (auto& [hwnd, s] : shown_)
          if (SDL_GetWindowID(s.window) == e.window.windowID) exposed_.push_back(hwnd);
      break;
    case SDL_MOUSEMOTION:
      pointerAt(RawPointer::Motion, e.motion.windowID, e.motion.x, e.motion.y);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      button(e.button);
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      key(e.key);
      break;
    case SDL_MOUSEWHEEL:
      wheel(e.wheel);
      break;
    default:
      break;
  }
}

// Window coordinates (which lie outside the window while the pointer is captured) to desktop;
// the display's root position instead when its raw event came just before.
void WindowFrontend::pointerAt(RawPointer::Kind kind, Uint32 windowId, int x, int y) {
  if (raw_.kind == kind) {
    frontends::movePointer(onDesktop(raw_.x, raw_.y));
    return;
  }
  SDL_Window* w = SDL_GetWindowFromID(windowId);
  if (!w) return;
  int wx = 0, wy = 0;
  SDL_GetWindowPosition(w, &wx, &wy);
  frontends::movePointer(onDesktop(wx + x, wy + y));
}

frontends::ScreenRect WindowFrontend::onScreen(const RECTL& rcl) const {
  frontends::ScreenRect r = map_.toScreen(rcl);
  r.x += origin_.x;
  r.y += origin_.y;
  return r;
}

POINTL WindowFrontend::onDesktop(int screenX, int screenY) const {
  return map_.toDesktop(screenX - origin_.x, screenY - origin_.y);
}

ULONG WindowFrontend::modifiers() const {
  DisplayPointer p;
  SDL_Window* any = shown_.empty() ? nullptr : shown_.begin()->second.window;
  queryDisplayPointer(any, &p);
  return kcFromSdl(Uint16(SDL_GetModState())) | p.kc;
}

void WindowFrontend::button(const SDL_MouseButtonEvent& b) {
  int pm = pmButton(b.button);
  if (!pm) return;
  bool down = b.type == SDL_MOUSEBUTTONDOWN;
  int bit = 1 << pm;
  if (down == bool(buttonsDown_ & bit)) return;  // the display repeats nothing; keep PM in step
  buttonsDown_ = down ? buttonsDown_ | bit : buttonsDown_ & ~bit;
  // Ctrl at a drop counts as it was when the button came up, not when the event is handled.
  ULONG kc = raw_.kind == RawPointer::Button ? raw_.kc : modifiers();
  os2x::pm::inputModifiers(kc);
  pointerAt(RawPointer::Button, b.windowID, b.x, b.y);
  os2x::pm::inputButton(pm, down, kc);
}

// Each notch is one step, at the pointer; a "natural scrolling" device reports them flipped.
void WindowFrontend::wheel(const SDL_MouseWheelEvent& w) {
  const int steps = w.direction == SDL_MOUSEWHEEL_FLIPPED ? -w.y : w.y;
  if (steps == 0) return;
  pointerAt(RawPointer::Button, w.windowID, w.mouseX, w.mouseY);
  os2x::pm::inputWheel(steps);
}

void WindowFrontend::key(const SDL_KeyboardEvent& k) {
  ULONG kc = kcFromSdl(k.keysym.mod);
  os2x::pm::inputModifiers(kc);
  ULONG flags = kc | (k.type == SDL_KEYUP ? KC_KEYUP : 0) | (k.repeat ? KC_PREVDOWN : 0);
  for (const VkEntry& e : kKeys)
    if (e.sym == k.keysym.sym) {
      os2x::pm::inputKey(e.vk, e.ch, flags | KC_VIRTUALKEY | (e.ch ? KC_CHAR : 0));
      return;
    }
  if (k.keysym.sym >= 0x20 && k.keysym.sym < 0x7f)
    os2x::pm::inputKey(0, USHORT(k.keysym.sym), flags | KC_CHAR);
}

SDL_Window* WindowFrontend::sdlWindow(HWND hwndTop) const {
  auto it = shown_.find(hwndTop);
  return it == shown_.end() ? nullptr : it->second.window;
}

}  // namespace xc
