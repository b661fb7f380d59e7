// window_panel.cpp - the freedesktop window-manager hints of the bar, read back by any panel-aware
// window manager; without one they are plain properties that change nothing.
#include "window_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "window_frontend.h"
#include "xcb_reply.h"

namespace xc::panel {

// Fills just the fields of the bar's own edge; the rest stay 0, so nothing is reserved on the
// other three sides. The start and end along the edge are both inclusive: a bar at x 0, 1920 wide,
// gives 0 and 1919.
std::array<uint32_t, 12> strutPartial(const frontends::ScreenRect& bar, int rootCx, int rootCy,
                                      bool top) {
  (void)rootCx;
  std::array<uint32_t, 12> s = {};
  const uint32_t start = uint32_t(bar.x), end = uint32_t(bar.x + bar.w - 1);
  if (top) {
    s[2] = uint32_t(bar.y + bar.h);
    s[8] = start, s[9] = end;
  } else {
    // Counted from the bottom of the whole root, not of the bar's monitor. With a root 1440 high
    // and a bar 30 high at y 1050, this is 390: the bar and the 360 rows beneath it.
    s[3] = uint32_t(rootCy - bar.y);
    s[10] = start, s[11] = end;
  }
  return s;
}

// The first usable entry decides, and a malformed one is passed over. 120 dpi is 1.25 steps and
// gives 1, 144 is 1.5 and gives 2; a small value such as 40 rounds to 0 and is raised to 1, since
// 0 means no answer.
int scaleFromResources(const char* resources) {
  if (!resources) return 0;
  const char* p = resources;
  while ((p = std::strstr(p, "Xft.dpi:"))) {
    // The name must begin a line, or a longer resource name that ends in the same text would match
    // too.
    if (p == resources || p[-1] == '\n') {
      char* end = nullptr;
      double dpi = std::strtod(p + 8, &end);
      // An unmoved end means that no number followed. The upper bound keeps the result at 64 or
      // less and the conversion to int in range.
      if (end != p + 8 && dpi > 0 && dpi < 96 * 64) return std::max(1, int(std::lround(dpi / 96)));
    }
    p += 8;
  }
  return 0;
}

int userScale(const std::string& resources) {
  const char* gdk = std::getenv("GDK_SCALE");
  // A GDK_SCALE that is set and not empty wins even when the resources name another scale; an
  // empty one counts as unset.
  if (gdk && *gdk) return std::atoi(gdk);  // range-checked at start
  return scaleFromResources(resources.c_str());
}

bool Atoms::intern(xcb_connection_t* c) {
  struct Name {
    xcb_atom_t* atom;
    const char* name;
  };
  const Name names[] = {
      {&wmProtocols, "WM_PROTOCOLS"},
      {&wmDeleteWindow, "WM_DELETE_WINDOW"},
      {&utf8String, "UTF8_STRING"},
      {&netWmName, "_NET_WM_NAME"},
      {&netWmWindowType, "_NET_WM_WINDOW_TYPE"},
      {&typeDock, "_NET_WM_WINDOW_TYPE_DOCK"},
      {&typePopupMenu, "_NET_WM_WINDOW_TYPE_POPUP_MENU"},
      {&netWmState, "_NET_WM_STATE"},
      {&stateAbove, "_NET_WM_STATE_ABOVE"},
      {&stateSticky, "_NET_WM_STATE_STICKY"},
      {&stateSkipTaskbar, "_NET_WM_STATE_SKIP_TASKBAR"},
      {&stateSkipPager, "_NET_WM_STATE_SKIP_PAGER"},
      {&netWmDesktop, "_NET_WM_DESKTOP"},
      {&netWmStrut, "_NET_WM_STRUT"},
      {&netWmStrutPartial, "_NET_WM_STRUT_PARTIAL"},
      {&netCurrentDesktop, "_NET_CURRENT_DESKTOP"},
      {&netActiveWindow, "_NET_ACTIVE_WINDOW"},
      {&netWmPid, "_NET_WM_PID"},
      {&motifWmHints, "_MOTIF_WM_HINTS"},
  };
  std::vector<xcb_intern_atom_cookie_t> cookies;
  // All requests go out before the first reply is awaited, which is what makes it one round trip.
  // The 0 has the server create a name it does not know yet.
  for (const Name& n : names)
    cookies.push_back(xcb_intern_atom(c, 0, uint16_t(std::strlen(n.name)), n.name));
  bool ok = true;
  // Runs on after a failure, so that every cookie's reply is collected and every atom gets a
  // value, XCB_ATOM_NONE where its request failed.
  for (size_t i = 0; i < cookies.size(); ++i) {
    auto r = window::reply(xcb_intern_atom_reply(c, cookies[i], nullptr));
    *names[i].atom = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    ok = ok && r;
  }
  return ok;
}

namespace {

// The count n is in 32-bit items, not bytes. Atom lists go through here as well, as the type
// argument tells them from numbers.
void setCardinals(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop, xcb_atom_t type,
                  const uint32_t* v, uint32_t n) {
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, prop, type, 32, n, v);
}

// The event goes to the root, where a window manager listens with these masks; the window it
// concerns travels inside the event.
void clientMessage(xcb_connection_t* c, xcb_window_t root, xcb_window_t w, xcb_atom_t type,
                   std::array<uint32_t, 5> data) {
  xcb_client_message_event_t e = {};
  e.response_type = XCB_CLIENT_MESSAGE;
  e.format = 32;
  e.window = w;
  e.type = type;
  for (size_t i = 0; i < data.size(); ++i) e.data.data32[i] = data[i];
  xcb_send_event(c, 0, root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&e));
}

}  // namespace

// Equal minimum and maximum sizes are what make the size fixed, so this must be called again with
// the new rectangle whenever the bar's size changes.
void fixSize(xcb_connection_t* c, xcb_window_t w, const frontends::ScreenRect& r) {
  // WM_NORMAL_HINTS: flags, x, y, width, height, min w/h, max w/h, then the fields left 0.
  enum : uint32_t { kUSPosition = 1, kPPosition = 4, kPSize = 8, kPMinSize = 16, kPMaxSize = 32 };
  uint32_t hints[18] = {kUSPosition | kPPosition | kPSize | kPMinSize | kPMaxSize,
                        uint32_t(r.x),
                        uint32_t(r.y),
                        uint32_t(r.w),
                        uint32_t(r.h),
                        uint32_t(r.w),
                        uint32_t(r.h),
                        uint32_t(r.w),
                        uint32_t(r.h)};
  setCardinals(c, w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, hints, 18);
}

void reserve(xcb_connection_t* c, const Atoms& a, xcb_window_t w, const frontends::ScreenRect& bar,
             int rootCx, int rootCy, bool top) {
  std::array<uint32_t, 12> s = strutPartial(bar, rootCx, rootCy, top);
  setCardinals(c, w, a.netWmStrutPartial, XCB_ATOM_CARDINAL, s.data(), 12);
  // The older property takes the first four of the same twelve values, so the two cannot disagree.
  setCardinals(c, w, a.netWmStrut, XCB_ATOM_CARDINAL, s.data(), 4);
}

void dock(xcb_connection_t* c, const Atoms& a, xcb_window_t w, const frontends::ScreenRect& bar,
          int rootCx, int rootCy, bool top, bool onTop) {
  setCardinals(c, w, a.netWmWindowType, XCB_ATOM_ATOM, &a.typeDock, 1);
  const uint32_t allDesktops = 0xFFFFFFFF;
  setCardinals(c, w, a.netWmDesktop, XCB_ATOM_CARDINAL, &allDesktops, 1);
  std::vector<uint32_t> states = {a.stateSkipTaskbar, a.stateSticky, a.stateSkipPager};
  if (onTop) states.insert(states.begin(), a.stateAbove);
  setCardinals(c, w, a.netWmState, XCB_ATOM_ATOM, states.data(), uint32_t(states.size()));
  // A panel takes no keyboard focus; clicks reach it all the same. WM_HINTS: flags InputHint
  // and StateHint, input False, state NormalState.
  const uint32_t wmHints[9] = {1 | 2, 0, 1};
  setCardinals(c, w, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, wmHints, 9);
  // No frame, for managers that ignore the type (flags: decorations; decorations: none).
  const uint32_t motif[5] = {2, 0, 0, 0, 0};
  setCardinals(c, w, a.motifWmHints, a.motifWmHints, motif, 5);
  fixSize(c, w, bar);
  reserve(c, a, w, bar, rootCx, rootCy, top);
}

void dockMapped(xcb_connection_t* c, const Atoms& a, xcb_window_t root, xcb_window_t w) {
  const uint32_t add = 1;
  // The 1 after the desktop number marks the request as coming from an ordinary application; in
  // the state message below it is the fourth value, after an empty second state.
  clientMessage(c, root, w, a.netWmDesktop, {0xFFFFFFFF, 1, 0, 0, 0});
  clientMessage(c, root, w, a.netWmState, {add, a.stateSticky, 0, 1, 0});
}

}  // namespace xc::panel
