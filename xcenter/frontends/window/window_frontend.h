// window_frontend.h - the bar on an X11 display through xcb: every top-level PM window is an X
// window at its desktop position, the desktop is one monitor of the screen, scaled by an integer
// factor. What PM painted is copied, scaled, into a shared-memory image of each window and put
// on the screen; nothing is drawn while nothing changed. Declared here for the tests and
// benchmarks; the host loads it as the module xcwindow.so.
#ifndef XC_FRONTENDS_WINDOW_FRONTEND_H
#define XC_FRONTENDS_WINDOW_FRONTEND_H

#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../common/geometry.h"
#include "../common/input.h"
#include "../common/present.h"
#include "../common/timers.h"
#include "frontends.h"
#include "os2x/pm.h"
#include "window_display.h"
#include "window_keys.h"
#include "window_panel.h"
#include "window_scroll.h"

namespace xc {

class WindowFrontend : public Frontend {
 public:
  WindowFrontend() = default;
  ~WindowFrontend() override;
  const char* name() const override { return "window"; }
  bool open(const FrontendOptions& options, std::string* error) override;
  int run(HostServices& host) override;

  // One top-level PM window on the screen, with the image it is drawn from.
  struct Shown {
    xcb_window_t window = 0;
    RECTL rcl = {};
    bool isBar = false;
    int w = 0, h = 0;  // the image, screen pixels
    uint32_t* pixels = nullptr;
    size_t bytes = 0;
    xcb_shm_seg_t seg = 0;       // 0: the image is in our memory and goes in the request
    bool busy = false;           // the server still reads the image of the last put
    std::vector<RECTL> waiting;  // painted while busy: put when the server is done
  };

 private:
  // The input a pointer event carries, from core or XInput2 events alike.
  struct Pointer {
    xcb_window_t event = 0;  // the window it is reported to (the root: outside the bar's)
    int rootX = 0, rootY = 0;
    unsigned state = 0;  // core modifier mask
  };

  bool connect(std::string* error);
  // What open() asks the server in one round trip.
  struct Asked {
    bool randr = false, shm = false, xi = false;
    xcb_randr_query_version_cookie_t randrVersion = {};
    xcb_randr_get_monitors_cookie_t monitors = {};
    xcb_shm_query_version_cookie_t shmVersion = {};
    xcb_input_xi_query_version_cookie_t xiVersion = {};
    xcb_input_xi_get_client_pointer_cookie_t clientPointer = {};
  };
  struct Monitor {
    int x = 0, y = 0, w = 0, h = 0, mm = 0;
  };
  std::vector<Monitor> monitorsOf(const xcb_randr_get_monitors_reply_t* listed) const;
  bool chooseMonitor(const Asked& asked, std::string* error);
  SIZEL desktopOn(const Monitor& m);
  void followScreen(HostServices& host);
  void setupInput(const Asked& asked, const xcb_query_extension_reply_t* ext);
  void setupKeyboard();
  void handle(HostServices& host, xcb_generic_event_t* e);
  void handleXi(HostServices& host, xcb_generic_event_t* e);
  void press(HostServices& host, const Pointer& p, int button, bool emulatedWheel);
  void release(const Pointer& p, int button);
  void motion(const Pointer& p);
  void key(const xcb_key_press_event_t& k, bool down);
  void scrolled(uint16_t source, const std::vector<std::pair<uint16_t, double>>& valuators);
  void updateGrab(HostServices& host);
  void releaseGrab();
  void focusMoved(HostServices& host);
  xcb_window_t activeWindow();
  bool ours(xcb_window_t w) const;

  void present();
  void sync(const frontends::Frame& f);
  void show(const os2x::pm::SurfaceView& v);
  bool makeImage(Shown& s);
  void freeImage(Shown& s);
  void draw(Shown& s, const os2x::pm::SurfaceView& v, const std::vector<RECTL>& damage);
  void put(Shown& s, int x, int y, int w, int h, bool notify);
  void putDone(xcb_shm_seg_t seg);
  void exposed(xcb_window_t w, int x, int y, int cx, int cy);
  void destroy(Shown& s);
  void hideAll();
  // Desktop rectangles and points to the screen's (root window's) and back, on our monitor.
  frontends::ScreenRect onScreen(const RECTL& rcl) const;
  POINTL onDesktop(int screenX, int screenY) const;

  FrontendOptions options_;
  frontends::ScreenMap map_;
  int originX_ = 0, originY_ = 0;            // the monitor's top left on the screen
  Monitor monitor_;                          // the bar's monitor
  bool onAsked_ = true;                      // it is the one --monitor asked for
  int rootCx_ = 0, rootCy_ = 0;              // the screen's size now
  int placedRootCx_ = 0, placedRootCy_ = 0;  // and when the bar was placed
  bool randr15_ = false;
  uint8_t randrEvent_ = 0;  // RandR's first event, 0 without RandR
  bool relayout_ = false;   // every window is placed again at the next present
  HWND bar_ = NULLHANDLE;
  std::map<HWND, Shown> shown_;

  xcb_connection_t* c_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
  xcb_gcontext_t gc_ = 0;
  panel::Atoms atoms_ = {};
  std::string resources_;
  bool lsbImage_ = true;  // the server's image byte order
  bool shm_ = false;
  uint8_t shmCompletion_ = 0;
  bool xi2_ = false;
  uint8_t xiOpcode_ = 0;
  uint16_t xiPointer_ = 0;  // the master pointer the grab takes
  frontends::Buttons buttons_;
  bool grabbed_ = false;
  // The window manager's active window as last seen (_NET_ACTIVE_WINDOW).
  xcb_window_t activeWindow_ = XCB_NONE;
  int grabTries_ = 0;
  bool grabRetryDue_ = false;  // the retry timer fired: the next try may be made
  frontends::Timers timers_{[this](ULONG) { grabRetryDue_ = true; }};
  std::set<uint8_t> keysDown_;

  // Scroll valuators by device and number, with their notch and axis.
  struct Scroll {
    double increment = 0;
    bool vertical = false;
    window::ScrollSum sum;
  };
  std::map<uint16_t, std::map<uint16_t, Scroll>> scrolls_;  // by source device
  std::map<uint16_t, Scroll>& scrollsOf(uint16_t source);
  void readScrolls(uint16_t device, bool baseline);

  std::unique_ptr<window::Keyboard> keyboard_;
};

}  // namespace xc

#endif
