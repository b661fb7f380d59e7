// wayland_frontend.h - the bar as a Wayland panel: a layer surface docked to an output's edge
// with an exclusive zone, its other windows (menu, palette) as popups of it, the colour being
// dragged as a popup that follows the pointer, all drawn from PM's surfaces through shared-memory buffers.
// Declared here for the tests; the host loads it as the module xcwayland.so.
#ifndef XC_FRONTENDS_WAYLAND_FRONTEND_H
#define XC_FRONTENDS_WAYLAND_FRONTEND_H

#include <wayland-client.h>
#include <wayland-cursor.h>
#include <xkbcommon/xkbcommon.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../common/input.h"
#include "../common/present.h"
#include "../common/timers.h"
#include "frontends.h"
#include "os2x/pm.h"
#include "wayland_presented.h"
#include "wayland_rules.h"
#include "wlr-layer-shell-unstable-v1-client.h"
#include "xdg-shell-client.h"

namespace xc {

// True when WAYLAND_DISPLAY names a compositor that answers and offers the layer shell; else
// false with *why (when given) saying what is missing.
bool waylandPanelAnswers(std::string* why);

class WaylandFrontend : public Frontend {
 public:
  WaylandFrontend() = default;
  ~WaylandFrontend() override;
  const char* name() const override { return "wayland"; }
  bool open(const FrontendOptions& options, std::string* error) override;
  int run(HostServices& host) override;

  // Listener entry points (C callbacks land here).
  struct Output {
    WaylandFrontend* owner = nullptr;
    wl_output* proxy = nullptr;
    wl::OutputInfo info;
    wl::OutputInfo pending;
  };
  struct Buffer {
    wl_buffer* buffer = nullptr;
    uint32_t* pixels = nullptr;
    size_t bytes = 0;
    int width = 0, height = 0;
    bool alpha = false;  // ARGB: transparent where it shows no window
    bool busy = false;
  };
  enum class Role { Bar, Popup, Follower };
  struct Shown {
    WaylandFrontend* owner = nullptr;
    HWND hwnd = NULLHANDLE;
    Role role = Role::Popup;
    unsigned order = 0;  // creation order: popups go in the reverse one
    wl_surface* surface = nullptr;
    zwlr_layer_surface_v1* layer = nullptr;
    xdg_surface* xdg = nullptr;
    xdg_popup* popup = nullptr;
    wl_subsurface* sub = nullptr;
    HWND parent = NULLHANDLE;  // the window a popup or follower hangs from
    bool grabs = false;        // a popup that holds the pointer and keyboard
    RECTL rcl = {};            // where PM had it when it was placed
    RECTL area = {};           // what the surface covers: rcl, or the bar's whole edge
    bool configured = false;
    bool dirty = true;
    wl_callback* frame = nullptr;
    Buffer buffers[2];
  };

 private:
  friend struct WaylandListeners;
  bool connect(std::string* error);
  bool describeOutputs(std::string* error);
  int step(HostServices& host);
  bool flushAndWait(HostServices& host);
  void present(HostServices& host);
  void sync(HostServices& host, const frontends::Frame& f);
  Shown* show(HostServices& host, const os2x::pm::SurfaceView& v);
  void showBar(Shown& s, const os2x::pm::SurfaceView& v);
  void showPopup(HostServices& host, Shown& s, const os2x::pm::SurfaceView& v);
  void showFollower(Shown& s, const os2x::pm::SurfaceView& v);
  void placeBar(Shown& s, const RECTL& rcl);
  void popupPlaced(Shown& s, int32_t x, int32_t y);
  void moveFollower(Shown& s, const RECTL& rcl);
  xdg_positioner* followerPlace(const RECTL& rcl);
  void catchPointer();
  void catcherConfigured(uint32_t serial, uint32_t width, uint32_t height);
  void releasePointer();
  void hide(Shown& s);
  void hideAll();
  bool draw(Shown& s);
  Buffer* freeBuffer(Shown& s, int width, int height, bool alpha);
  void setKeyboard(bool wanted);
  Shown* shownOf(wl_surface* surface);
  Shown* shownOf(HWND hwnd);

  // Outputs.
  void outputDone(Output& o);
  void outputGone(uint32_t global);
  void follow(HostServices& host);
  void applyOutput(HostServices* host);
  Output* current();

  // Input.
  void pointerAt(double sx, double sy);
  void pointerButton(uint32_t serial, uint32_t button, bool down);
  void pointerFrame();
  void key(uint32_t key, bool down);
  void repeatInfo(int32_t rate, int32_t delay);
  void stopRepeat();
  void repeatFired(ULONG id);
  void showCursor(uint32_t serial);
  ULONG modifiers() const;

  FrontendOptions options_;
  HostServices* host_ = nullptr;
  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_compositor* compositor_ = nullptr;
  uint32_t compositorVersion_ = 0;
  wl::PresentLog presentLog_;
  wl_subcompositor* subcompositor_ = nullptr;
  wl_shm* shm_ = nullptr;
  wl_seat* seat_ = nullptr;
  uint32_t seatVersion_ = 0;
  xdg_wm_base* wmBase_ = nullptr;
  uint32_t wmBaseVersion_ = 0;
  zwlr_layer_shell_v1* layerShell_ = nullptr;
  uint32_t layerShellVersion_ = 0;
  std::map<uint32_t, std::unique_ptr<Output>> outputs_;  // by global name: announcement order
  uint32_t outputGlobal_ = 0;                            // the bar's output
  wl::Scales scales_;
  bool outputsChanged_ = false;
  bool barClosed_ = false;  // the compositor took the bar's layer surface away
  std::string goneName_;    // the bar's output that went away

  HWND bar_ = NULLHANDLE;
  std::map<HWND, std::unique_ptr<Shown>> shown_;
  // While a colour is carried where popups cannot be moved: a transparent surface over the whole
  // output, so that the pointer stays with the bar wherever it goes (wayland_drag.cpp).
  std::unique_ptr<Shown> catcher_;
  std::unique_ptr<Shown> goneCatcher_;  // gone, while input sent before it went may still come
  unsigned nextOrder_ = 0;
  bool keyboardWanted_ = false;
  bool resync_ = false;     // every window is shown again at the next present
  bool popupDone_ = false;  // the compositor dismissed the popups (a click elsewhere)

  wl_pointer* pointer_ = nullptr;
  wl_keyboard* keyboard_ = nullptr;
  Shown* pointerIn_ = nullptr;
  Shown* pressedIn_ = nullptr;  // the surface that holds the pointer while a button is down
  frontends::Buttons buttons_;
  uint32_t lastSerial_ = 0;
  wl_cursor_theme* cursorTheme_ = nullptr;  // the pointer's arrow over the bar, at cursorScale_
  wl_surface* cursorSurface_ = nullptr;
  int cursorScale_ = 0;
  wl::WheelSteps wheel_;
  struct Axis {
    bool value = false, discrete = false, value120 = false;
    double v = 0;
    int d = 0, v120 = 0;
  } axis_;

  xkb_context* xkb_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* xkbState_ = nullptr;
  // Key repeat is the client's (wl_keyboard.repeat_info): a PM timer repeats the key held last.
  int repeatRate_ = 25, repeatDelay_ = 600;  // per second, ms; until the compositor says
  uint32_t repeatKey_ = 0;                   // evdev code + 1 of the key held; 0 for none
  bool repeating_ = false;                   // past the delay
  frontends::Timers timers_{[this](ULONG id) { repeatFired(id); }};

  bool lost_ = false;  // the compositor went away
};

}  // namespace xc

#endif
