#include "window_frontend.h"
#include "report.h"

#include <poll.h>
#include <xcb/randr.h>
#include <xcb/xinput.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../common/keys.h"
#include "../common/screen_map.h"
#include "../common/monitors.h"
#include "../common/placement.h"
#include "../common/pointer.h"
#include "../common/wake.h"
#include "xcb_reply.h"

namespace xc {
namespace {

using window::reply;

constexpr int kGrabRetryMs = 50, kGrabTries = 40;  // another client's grab ends soon, or never
constexpr ULONG kGrabTimer = 1;

// X buttons to PM's: PM's button 2 is the right one, 3 the middle one.
int pmButton(int xButton) {
  switch (xButton) {
    case 1:
      return 1;
    case 3:
      return 2;
    case 2:
      return 3;
    default:
      return 0;
  }
}

ULONG kcFromState(unsigned state) {
  ULONG kc = 0;
  if (state & XCB_MOD_MASK_SHIFT) kc |= KC_SHIFT;
  if (state & XCB_MOD_MASK_CONTROL) kc |= KC_CTRL;
  if (state & XCB_MOD_MASK_1) kc |= KC_ALT;
  return kc;
}

double fixed1616(int32_t v) { return double(v) / 65536.0; }
double fixed3232(const xcb_input_fp3232_t& v) {
  return double(v.integral) + double(v.frac) / 4294967296.0;
}

// --scale, else what the user set for the desktop (GDK_SCALE, Xft.dpi), else the monitor's
// DPI, else 1.
int automaticScale(int asked, int user, int px, int mm) {
  if (asked > 0) return asked;
  if (user > 0) return user;
  if (px <= 0 || mm <= 0) return 1;
  const double dpi = px * 25.4 / mm;
  return std::max(1, int(dpi / 96.0 + 0.25));
}

}  // namespace

WindowFrontend::~WindowFrontend() {
  os2x::pm::setWakeHook(nullptr);
  hideAll();
  if (c_) xcb_disconnect(c_);
}

bool WindowFrontend::connect(std::string* error) {
  int screenNo = 0;
  const char* display = std::getenv("DISPLAY");
  std::string late;
  c_ = display && *display ? connectWithin(display, kDisplayAnswerMs, &screenNo, &late) : nullptr;
  if (!late.empty()) {
    *error = "cannot open the display: " + late;
    return false;
  }
  if (!c_ || xcb_connection_has_error(c_)) {
    *error = "cannot open the display: " + displayProblem();
    return false;
  }
  const xcb_setup_t* setup = xcb_get_setup(c_);
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
  for (int i = 0; it.rem && i < screenNo; ++i) xcb_screen_next(&it);
  screen_ = it.rem ? it.data : nullptr;
  // The bar's pixels are 0xRRGGBB words: the screen must take them as they are.
  const xcb_visualtype_t* visual = nullptr;
  for (auto d = xcb_screen_allowed_depths_iterator(screen_); screen_ && d.rem; xcb_depth_next(&d))
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
      if (v.data->visual_id == screen_->root_visual) visual = v.data;
  bool wordPixels = false;
  for (auto f = xcb_setup_pixmap_formats_iterator(setup); screen_ && f.rem; xcb_format_next(&f))
    if (f.data->depth == screen_->root_depth) wordPixels = f.data->bits_per_pixel == 32;
  if (!visual || visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR || !wordPixels ||
      visual->red_mask != 0xFF0000 || visual->green_mask != 0xFF00 || visual->blue_mask != 0xFF) {
    *error = "cannot open the display: its screen is not 24-bit true colour (depth " +
             std::to_string(screen_ ? screen_->root_depth : 0) +
             "), and the bar would show nothing right on it";
    return false;
  }
  lsbImage_ = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
  rootCx_ = placedRootCx_ = screen_->width_in_pixels;
  rootCy_ = placedRootCy_ = screen_->height_in_pixels;
  return true;
}

// The monitors as RandR lists them, the primary first; the whole screen without RandR 1.5.
std::vector<WindowFrontend::Monitor> WindowFrontend::monitorsOf(
    const xcb_randr_get_monitors_reply_t* m) const {
  std::vector<Monitor> monitors;
  if (!randr15_) {
    monitors.push_back({0, 0, rootCx_, rootCy_, screen_->width_in_millimeters});
    return monitors;
  }
  for (auto it = m ? xcb_randr_get_monitors_monitors_iterator(m)
                   : xcb_randr_monitor_info_iterator_t{};
       m && it.rem; xcb_randr_monitor_info_next(&it)) {
    const xcb_randr_monitor_info_t& i = *it.data;
    Monitor mon = {i.x, i.y, i.width, i.height, int(i.width_in_millimeters)};
    if (i.primary)
      monitors.insert(monitors.begin(), mon);
    else
      monitors.push_back(mon);
  }
  return monitors;
}

bool WindowFrontend::chooseMonitor(const Asked& asked, std::string* error) {
  if (asked.randr) {
    auto v = reply(xcb_randr_query_version_reply(c_, asked.randrVersion, nullptr));
    randr15_ = v && (v->major_version > 1 || v->minor_version >= 5);
  }
  // Asked for before the version was known: a server without it answers with an error.
  xcb_generic_error_t* err = nullptr;
  auto listed = asked.randr ? reply(xcb_randr_get_monitors_reply(c_, asked.monitors, &err))
                            : reply<xcb_randr_get_monitors_reply_t>(nullptr);
  reply(err);  // an error is no answer: dropped
  const std::vector<Monitor> monitors = monitorsOf(listed.get());
  if (monitors.empty()) {
    *error = "cannot open the display: none of its monitors is on, so nothing it shows is seen";
    return false;
  }
  const int monitor = options_.monitor < 0 ? 0 : options_.monitor;
  if (monitor >= int(monitors.size())) {
    *error = "cannot open the display: " + frontends::noSuchMonitor(monitor, monitors.size());
    return false;
  }
  const Monitor& m = monitors[size_t(monitor)];
  map_.scale = automaticScale(options_.scale, panel::userScale(resources_), m.w, m.mm);
  const SIZEL desk = desktopOn(m);
  os2x::pm::setDesktopSize(desk.cx, desk.cy);
  return true;
}

// The desktop on monitor m at the bar's scale; its origin is the monitor's.
SIZEL WindowFrontend::desktopOn(const Monitor& m) {
  monitor_ = m;
  originX_ = m.x, originY_ = m.y;
  const LONG cx = options_.desktopCx > 0 ? options_.desktopCx : m.w / map_.scale;
  const LONG cy = options_.desktopCy > 0 ? options_.desktopCy : m.h / map_.scale;
  map_.deskCy = cy;
  screen::setMap({int(originX_), int(originY_), int(map_.scale)});  // for the accessible objects
  return {cx, cy};
}

// A monitor came, went or changed its size: the bar goes to the monitor it asked for, else the
// first, and every window of it is placed again on the screen (the popups close, as a
// workspace switch closes them). The scale stays what it was at the start.
void WindowFrontend::followScreen(HostServices& host) {
  auto g = reply(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, screen_->root), nullptr));
  if (g) rootCx_ = g->width, rootCy_ = g->height;
  auto listed = randr15_ ? reply(xcb_randr_get_monitors_reply(
                               c_, xcb_randr_get_monitors(c_, screen_->root, 1), nullptr))
                         : reply<xcb_randr_get_monitors_reply_t>(nullptr);
  const std::vector<Monitor> monitors = monitorsOf(listed.get());
  if (monitors.empty()) return;  // none is on: the bar stays until one comes
  const int asked = options_.monitor < 0 ? 0 : options_.monitor;
  const bool there = asked < int(monitors.size());
  const Monitor& m = monitors[there ? size_t(asked) : 0];
  if (there != onAsked_)
    reportProblem(there ? "the bar moves back to monitor " + std::to_string(asked)
                        : "the bar's monitor " + std::to_string(asked) +
                              " went away; the bar moves to monitor 0");
  onAsked_ = there;
  if (m.x == monitor_.x && m.y == monitor_.y && m.w == monitor_.w && m.h == monitor_.h &&
      rootCx_ == placedRootCx_ && rootCy_ == placedRootCy_)
    return;
  placedRootCx_ = rootCx_, placedRootCy_ = rootCy_;
  host.closePopups();
  frontends::desktopChanged(host.barWindow(), desktopOn(m), options_);
  relayout_ = true;
}

bool WindowFrontend::open(const FrontendOptions& options, std::string* error) {
  options_ = options;
  if (!connect(error)) return false;
  // Everything asked of the server at once, then the answers.
  xcb_prefetch_extension_data(c_, &xcb_randr_id);
  xcb_prefetch_extension_data(c_, &xcb_shm_id);
  xcb_prefetch_extension_data(c_, &xcb_input_id);
  auto resCookie = xcb_get_property(c_, 0, xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root,
                                    XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 1 << 16);
  if (!atoms_.intern(c_)) {
    *error = "cannot open the display: it does not answer its atoms";
    return false;
  }
  if (auto r = reply(xcb_get_property_reply(c_, resCookie, nullptr)); r && r->format == 8)
    resources_.assign(static_cast<const char*>(xcb_get_property_value(r.get())),
                      size_t(xcb_get_property_value_length(r.get())));
  // The extensions' versions and the monitors in one round trip.
  Asked asked;
  const auto* randrExt = xcb_get_extension_data(c_, &xcb_randr_id);
  const auto* shmExt = xcb_get_extension_data(c_, &xcb_shm_id);
  const auto* xiExt = xcb_get_extension_data(c_, &xcb_input_id);
  if ((asked.randr = randrExt && randrExt->present)) {
    asked.randrVersion = xcb_randr_query_version(c_, 1, 5);
    asked.monitors = xcb_randr_get_monitors(c_, screen_->root, 1);
  }
  if ((asked.shm = shmExt && shmExt->present)) asked.shmVersion = xcb_shm_query_version(c_);
  if ((asked.xi = xiExt && xiExt->present)) {
    asked.xiVersion = xcb_input_xi_query_version(c_, 2, 2);
    asked.clientPointer = xcb_input_xi_get_client_pointer(c_, XCB_NONE);
  }
  const bool monitorOk = chooseMonitor(asked, error);
  if (asked.shm) {
    auto v = reply(xcb_shm_query_version_reply(c_, asked.shmVersion, nullptr));
    // Images handed over as file descriptors: nothing stays behind if the bar is killed.
    shm_ = v && (v->major_version > 1 || v->minor_version >= 2);
    shmCompletion_ = uint8_t(shmExt->first_event + XCB_SHM_COMPLETION);
  }
  setupInput(asked, xiExt);
  if (!monitorOk) return false;
  // Monitors that come, go or change their size move the bar.
  if (asked.randr) {
    randrEvent_ = randrExt->first_event;
    xcb_randr_select_input(c_, screen_->root,
                           XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                               XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
  }
  gc_ = xcb_generate_id(c_);
  const uint32_t noExposures = 0;
  xcb_create_gc(c_, gc_, screen_->root, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
  // A workspace switch closes the popups, and so does another window taking the focus.
  const uint32_t rootMask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_FOCUS_CHANGE;
  xcb_change_window_attributes(c_, screen_->root, XCB_CW_EVENT_MASK, &rootMask);
  activeWindow_ = activeWindow();
  // The host handles SIGINT and SIGTERM through the doorbell, and so does PM's queue.
  wake::install(wake::kHangup);
  os2x::pm::setWakeHook(wake::ring);
  wake::setTimerSource(os2x::pm::timerWait);
  xcb_flush(c_);
  return true;
}

// XInput2 (2.1 and later) for the pointer, where the wheel's smooth-scroll valuators are; the
// core events otherwise.
void WindowFrontend::setupInput(const Asked& asked, const xcb_query_extension_reply_t* ext) {
  if (!asked.xi) return;
  auto v = reply(xcb_input_xi_query_version_reply(c_, asked.xiVersion, nullptr));
  xcb_generic_error_t* err = nullptr;  // from a server older than XInput 2
  auto cp = reply(xcb_input_xi_get_client_pointer_reply(c_, asked.clientPointer, &err));
  reply(err);  // an error is no answer: dropped
  if (!v || (v->major_version < 2) || (v->major_version == 2 && v->minor_version < 1)) return;
  if (!cp || !cp->set) {
    // Without a client pointer set the server uses the first master pointer: 2.
    xiPointer_ = 2;
  } else {
    xiPointer_ = cp->deviceid;
  }
  xi2_ = true;
  xiOpcode_ = ext->major_opcode;
  // A device plugged in or out: its scroll valuators are asked again.
  struct {
    xcb_input_event_mask_t head;
    uint32_t mask;
  } sel = {{XCB_INPUT_DEVICE_ALL, 1}, XCB_INPUT_XI_EVENT_MASK_HIERARCHY};
  xcb_input_xi_select_events(c_, screen_->root, 1, &sel.head);
}

// The keymap is read when a popup first takes the keyboard: a bar that never opens one never
// pays for it.
void WindowFrontend::setupKeyboard() {
  if (keyboard_) return;
  keyboard_ = std::make_unique<window::Keyboard>();
  std::string why;
  if (!keyboard_->load(c_, &why))
    xc::reportProblemf("%s: keys do not reach the bar's popups", why.c_str());
}

int WindowFrontend::run(HostServices& host) {
  int rc = 0;
  while (!host.quitRequested()) {
    bar_ = host.barWindow();
    if (!os2x::pm::pumpMessages(host.hab())) host.requestQuit();
    present();
    updateGrab(host);
    xcb_flush(c_);
    if (host.quitRequested()) break;
    // PM's queue keeps the events' order (and each one's pointer position): all that came is
    // fed, then handled at the top of the loop.
    xcb_generic_event_t* e = xcb_poll_for_queued_event(c_);
    if (!e) {
      pollfd fd = {xcb_get_file_descriptor(c_), POLLIN, 0};
      if (wake::waitFor(&fd, 1, -1).quit) host.requestQuit();
      e = xcb_poll_for_event(c_);
    }
    for (; e; e = xcb_poll_for_event(c_)) {
      handle(host, e);
      std::free(e);
    }
    if (xcb_connection_has_error(c_)) {
      xc::reportProblem("the connection to the display was lost");
      host.requestQuit();
      rc = 1;
    }
  }
  releaseGrab();
  hideAll();
  xcb_flush(c_);
  return rc;
}

bool WindowFrontend::ours(xcb_window_t w) const {
  for (const auto& [hwnd, s] : shown_)
    if (s.window == w) return true;
  return false;
}

void WindowFrontend::handle(HostServices& host, xcb_generic_event_t* e) {
  const uint8_t type = e->response_type & 0x7F;
  switch (type) {
    case 0: {
      const auto* err = reinterpret_cast<xcb_generic_error_t*>(e);
      // A window that went away while a request about it was on its way costs nothing.
      if (err->error_code != XCB_WINDOW)
        xc::reportProblemf("X error %d in request %d ignored", int(err->error_code),
                           int(err->major_code));
      break;
    }
    case XCB_EXPOSE: {
      const auto* x = reinterpret_cast<xcb_expose_event_t*>(e);
      exposed(x->window, x->x, x->y, x->width, x->height);
      break;
    }
    case XCB_CLIENT_MESSAGE: {
      const auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
      if (m->type == atoms_.wmProtocols && m->data.data32[0] == atoms_.wmDeleteWindow)
        host.requestQuit();
      break;
    }
    case XCB_PROPERTY_NOTIFY: {
      const auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e);
      if (p->window == screen_->root && p->atom == atoms_.netCurrentDesktop && host.popupOpen())
        host.closePopups();
      if (p->window == screen_->root && p->atom == atoms_.netActiveWindow) focusMoved(host);
      break;
    }
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: {
      const auto* b = reinterpret_cast<xcb_button_press_event_t*>(e);
      Pointer p = {b->event, b->root_x, b->root_y, b->state};
      if (type == XCB_BUTTON_PRESS)
        press(host, p, b->detail, false);
      else
        release(p, b->detail);
      break;
    }
    case XCB_MOTION_NOTIFY: {
      const auto* m = reinterpret_cast<xcb_motion_notify_event_t*>(e);
      motion({m->event, m->root_x, m->root_y, m->state});
      break;
    }
    case XCB_ENTER_NOTIFY:
    case XCB_LEAVE_NOTIFY: {
      // Leaving, the pointer is where PM has no window of the bar's: PM sees it go.
      const auto* m = reinterpret_cast<xcb_enter_notify_event_t*>(e);
      motion({m->event, m->root_x, m->root_y, m->state});
      break;
    }
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT: {
      // The focus moved on (not our own grab taken or given back): XWayland gives it away so
      // when a Wayland window takes it, and no window manager's property need say so.
      const auto* f = reinterpret_cast<xcb_focus_in_event_t*>(e);
      if ((f->mode == XCB_NOTIFY_MODE_NORMAL || f->mode == XCB_NOTIFY_MODE_WHILE_GRABBED) &&
          host.popupOpen())
        host.closePopups();
      break;
    }
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE:
      key(*reinterpret_cast<xcb_key_press_event_t*>(e), type == XCB_KEY_PRESS);
      break;
    case XCB_GE_GENERIC:
      handleXi(host, e);
      break;
    default:
      if (shm_ && type == shmCompletion_)
        putDone(reinterpret_cast<xcb_shm_completion_event_t*>(e)->shmseg);
      else if (randrEvent_ && (type == randrEvent_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
                               type == randrEvent_ + XCB_RANDR_NOTIFY))
        followScreen(host);
      break;
  }
}

void WindowFrontend::handleXi(HostServices& host, xcb_generic_event_t* e) {
  const auto* ge = reinterpret_cast<xcb_ge_generic_event_t*>(e);
  if (!xi2_ || ge->extension != xiOpcode_) return;
  switch (ge->event_type) {
    case XCB_INPUT_HIERARCHY:
      scrolls_.clear();
      return;
    case XCB_INPUT_DEVICE_CHANGED: {
      // Another device moves the pointer now, or this one's valuators changed: positions from
      // before say nothing of the travel from here.
      scrolls_.erase(reinterpret_cast<xcb_input_device_changed_event_t*>(e)->sourceid);
      for (auto& [source, valuators] : scrolls_)
        for (auto& [number, s] : valuators) s.sum.reset();
      return;
    }
    case XCB_INPUT_ENTER:
    case XCB_INPUT_LEAVE: {
      // Valuator positions are absolute: the travel outside our windows is no scroll. Coming
      // in, each scroll valuator's travel counts from where it stands now, so that the first
      // notch over the bar is a step (an enter carries no valuators, and a server such as
      // XWayland reports the first scroll after it as a position only).
      for (auto& [source, valuators] : scrolls_)
        for (auto& [number, s] : valuators) s.sum.reset();
      if (ge->event_type == XCB_INPUT_ENTER) readScrolls(XCB_INPUT_DEVICE_ALL, true);
      const auto* x = reinterpret_cast<xcb_input_enter_event_t*>(e);
      motion({x->event, int(fixed1616(x->root_x)), int(fixed1616(x->root_y)), x->mods.effective});
      return;
    }
    case XCB_INPUT_BUTTON_PRESS:
    case XCB_INPUT_BUTTON_RELEASE:
    case XCB_INPUT_MOTION:
      break;
    default:
      return;
  }
  auto* x = reinterpret_cast<xcb_input_button_press_event_t*>(e);
  Pointer p = {x->event, int(fixed1616(x->root_x)), int(fixed1616(x->root_y)), x->mods.effective};
  if (ge->event_type == XCB_INPUT_BUTTON_PRESS) {
    press(host, p, int(x->detail), x->flags & XCB_INPUT_POINTER_EVENT_FLAGS_POINTER_EMULATED);
  } else if (ge->event_type == XCB_INPUT_BUTTON_RELEASE) {
    release(p, int(x->detail));
  } else {
    // The valuators this motion carries, in the order of the mask's bits.
    const uint32_t* mask = xcb_input_button_press_valuator_mask(x);
    const xcb_input_fp3232_t* values = xcb_input_button_press_axisvalues(x);
    std::vector<std::pair<uint16_t, double>> moved;
    for (int word = 0, n = 0; word < x->valuators_len; ++word)
      for (int bit = 0; bit < 32; ++bit)
        if (mask[word] & (1u << bit))
          moved.emplace_back(uint16_t(word * 32 + bit), fixed3232(values[n++]));
    motion(p);
    if (!moved.empty()) scrolled(x->sourceid, moved);
  }
}

std::map<uint16_t, WindowFrontend::Scroll>& WindowFrontend::scrollsOf(uint16_t source) {
  auto it = scrolls_.find(source);
  if (it != scrolls_.end()) return it->second;
  readScrolls(source, false);
  return scrolls_[source];
}

// The scroll valuators of a device (or of all, XCB_INPUT_DEVICE_ALL) with their notch and
// axis; with `baseline`, each one's travel counted from its position now.
void WindowFrontend::readScrolls(uint16_t device, bool baseline) {
  auto r =
      reply(xcb_input_xi_query_device_reply(c_, xcb_input_xi_query_device(c_, device), nullptr));
  for (auto d = r ? xcb_input_xi_query_device_infos_iterator(r.get())
                  : xcb_input_xi_device_info_iterator_t{};
       r && d.rem; xcb_input_xi_device_info_next(&d)) {
    std::map<uint16_t, Scroll>& found = scrolls_[d.data->deviceid];
    std::map<uint16_t, double> at;
    for (auto k = xcb_input_xi_device_info_classes_iterator(d.data); k.rem;
         xcb_input_device_class_next(&k)) {
      if (k.data->type == XCB_INPUT_DEVICE_CLASS_TYPE_VALUATOR) {
        const auto* v = reinterpret_cast<const xcb_input_valuator_class_t*>(k.data);
        at[v->number] = fixed3232(v->value);
      }
      if (k.data->type != XCB_INPUT_DEVICE_CLASS_TYPE_SCROLL) continue;
      const auto* s = reinterpret_cast<const xcb_input_scroll_class_t*>(k.data);
      Scroll& v = found[s->number];
      v.increment = fixed3232(s->increment);
      v.vertical = s->scroll_type == XCB_INPUT_SCROLL_TYPE_VERTICAL;
    }
    if (!baseline) continue;
    for (auto& [number, s] : found)
      if (at.count(number)) s.sum.startAt(at[number], s.increment);
  }
}

// Each whole notch of a vertical scroll valuator is one step at the pointer.
void WindowFrontend::scrolled(uint16_t source,
                              const std::vector<std::pair<uint16_t, double>>& valuators) {
  std::map<uint16_t, Scroll>& scrolls = scrollsOf(source);
  for (const auto& [number, position] : valuators) {
    auto it = scrolls.find(number);
    if (it == scrolls.end() || !it->second.vertical) continue;
    const int notches = it->second.sum.moved(position, it->second.increment);
    if (notches) os2x::pm::inputWheel(-notches);
  }
}

POINTL WindowFrontend::onDesktop(int screenX, int screenY) const {
  return map_.toDesktop(screenX - originX_, screenY - originY_);
}

frontends::ScreenRect WindowFrontend::onScreen(const RECTL& rcl) const {
  frontends::ScreenRect r = map_.toScreen(rcl);
  r.x += originX_;
  r.y += originY_;
  return r;
}

void WindowFrontend::motion(const Pointer& p) {
  os2x::pm::inputModifiers(kcFromState(p.state));
  frontends::movePointer(onDesktop(p.rootX, p.rootY));
}

// While a popup holds the grab, a press outside the bar's windows (reported to the root) closes
// the popups and goes nowhere else.
void WindowFrontend::press(HostServices& host, const Pointer& p, int button, bool emulatedWheel) {
  if (grabbed_ && !ours(p.event)) {
    host.closePopups();
    return;
  }
  if (button == 4 || button == 5) {
    // Where the device has scroll valuators, the server makes these of their travel as well.
    if (emulatedWheel) return;
    frontends::movePointer(onDesktop(p.rootX, p.rootY));
    os2x::pm::inputWheel(button == 4 ? 1 : -1);
    return;
  }
  const int pm = pmButton(button);
  if (!buttons_.change(pm, true)) return;
  const ULONG kc = kcFromState(p.state);
  os2x::pm::inputModifiers(kc);
  frontends::movePointer(onDesktop(p.rootX, p.rootY));
  os2x::pm::inputButton(pm, true, kc);
}

void WindowFrontend::release(const Pointer& p, int button) {
  const int pm = pmButton(button);
  if (!buttons_.change(pm, false)) return;  // its press went nowhere
  // Ctrl at a drop counts as it was when the button came up.
  const ULONG kc = kcFromState(p.state);
  os2x::pm::inputModifiers(kc);
  frontends::movePointer(onDesktop(p.rootX, p.rootY));
  os2x::pm::inputButton(pm, false, kc);
}

void WindowFrontend::key(const xcb_key_press_event_t& k, bool down) {
  if (!keyboard_ || !keyboard_->loaded()) return;
  const window::Keyboard::Key key = keyboard_->translate(k.detail, k.state);
  const uint32_t sym = key.sym, ch = key.ch;
  const bool repeat = down && keysDown_.count(k.detail);
  if (down)
    keysDown_.insert(k.detail);
  else
    keysDown_.erase(k.detail);
  const ULONG kc = kcFromState(k.state);
  os2x::pm::inputModifiers(kc);
  const ULONG flags = kc | (down ? 0 : KC_KEYUP) | (repeat ? KC_PREVDOWN : 0);
  // The keypad's arrows as well, which X keymaps give keysyms of their own.
  frontends::inputKeysym(sym, ch, flags,
                         {{XKB_KEY_KP_Left, VK_LEFT, 0},
                          {XKB_KEY_KP_Right, VK_RIGHT, 0},
                          {XKB_KEY_KP_Up, VK_UP, 0},
                          {XKB_KEY_KP_Down, VK_DOWN, 0}});
}

// While the menu or the palette is open the bar holds the pointer and the keyboard, as a popup
// does: a press anywhere outside reaches it (and closes them), and so do the keys.
void WindowFrontend::updateGrab(HostServices& host) {
  const bool want = host.popupOpen();
  if (!want) {
    grabTries_ = 0;
    grabRetryDue_ = false;
    timers_.stop(kGrabTimer);
    if (grabbed_) releaseGrab();
    return;
  }
  if (grabbed_ || grabTries_ >= kGrabTries) return;
  // A failed try is made again on the timer only: the crossing events that a grab taken and
  // given back makes would otherwise spend every try at once.
  if (grabTries_ > 0 && !grabRetryDue_) return;
  grabRetryDue_ = false;
  ++grabTries_;
  setupKeyboard();
  const xcb_window_t root = screen_->root;
  bool pointer = false;
  if (xi2_) {
    const uint32_t mask = XCB_INPUT_XI_EVENT_MASK_BUTTON_PRESS |
                          XCB_INPUT_XI_EVENT_MASK_BUTTON_RELEASE | XCB_INPUT_XI_EVENT_MASK_MOTION;
    auto r = reply(xcb_input_xi_grab_device_reply(
        c_,
        xcb_input_xi_grab_device(c_, root, XCB_CURRENT_TIME, XCB_NONE, xiPointer_,
                                 XCB_INPUT_GRAB_MODE_22_ASYNC, XCB_INPUT_GRAB_MODE_22_ASYNC, 1, 1,
                                 &mask),
        nullptr));
    pointer = r && r->status == XCB_GRAB_STATUS_SUCCESS;
  } else {
    const uint16_t mask =
        XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION;
    auto r = reply(xcb_grab_pointer_reply(
        c_,
        xcb_grab_pointer(c_, 1, root, mask, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE,
                         XCB_NONE, XCB_CURRENT_TIME),
        nullptr));
    pointer = r && r->status == XCB_GRAB_STATUS_SUCCESS;
  }
  auto k = reply(xcb_grab_keyboard_reply(
      c_,
      xcb_grab_keyboard(c_, 1, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
      nullptr));
  const bool keyboard = k && k->status == XCB_GRAB_STATUS_SUCCESS;
  grabbed_ = pointer && keyboard;
  if (!grabbed_) {
    // Another client holds one of them: both are tried again shortly.
    if (pointer || keyboard) {
      grabbed_ = true;
      releaseGrab();
    }
    if (grabTries_ >= kGrabTries) {
      timers_.stop(kGrabTimer);
      xc::reportProblem(
          "another program holds the pointer or the keyboard: a click "
          "elsewhere does not close the menu");
    } else {
      timers_.start(kGrabTimer, kGrabRetryMs);  // its WM_TIMER wakes the loop, which tries again
    }
  } else {
    grabTries_ = 0;
    timers_.stop(kGrabTimer);
  }
}

// An X grab does not hold what the X server cannot see: on XWayland a Wayland window takes the
// focus past it (GNOME). The window manager says so in _NET_ACTIVE_WINDOW; another window
// active while a popup is open closes it, as a press elsewhere does.
void WindowFrontend::focusMoved(HostServices& host) {
  const xcb_window_t now = activeWindow();
  const bool moved = now != activeWindow_;
  activeWindow_ = now;
  if (moved && host.popupOpen()) host.closePopups();
}

xcb_window_t WindowFrontend::activeWindow() {
  auto r = reply(xcb_get_property_reply(
      c_, xcb_get_property(c_, 0, screen_->root, atoms_.netActiveWindow, XCB_ATOM_WINDOW, 0, 1),
      nullptr));
  if (!r || r->format != 32 || xcb_get_property_value_length(r.get()) < 4) return XCB_NONE;
  return *static_cast<const xcb_window_t*>(xcb_get_property_value(r.get()));
}

void WindowFrontend::releaseGrab() {
  if (!grabbed_) return;
  grabbed_ = false;
  if (xi2_)
    xcb_input_xi_ungrab_device(c_, XCB_CURRENT_TIME, xiPointer_);
  else
    xcb_ungrab_pointer(c_, XCB_CURRENT_TIME);
  xcb_ungrab_keyboard(c_, XCB_CURRENT_TIME);
  keysDown_.clear();
}

std::unique_ptr<Frontend> makeWindowFrontend() { return std::make_unique<WindowFrontend>(); }

}  // namespace xc
