// window_present.cpp - the X windows that mirror PM's top-level windows, and presenting only
// what PM painted since the last time: the changed rectangles are scaled into each window's
// image and put. A shared-memory image is not written while the server still reads it; what is
// painted meanwhile is put when the server says it is done.
#include <sys/mman.h>
#include <unistd.h>
#include <xcb/xinput.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "window_frontend.h"
#include "report.h"
#include "xcb_reply.h"

namespace xc {
namespace {

using frontends::ShownRects;
using os2x::pm::SurfaceView;

void setText(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop, xcb_atom_t type,
             const std::string& text) {
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, prop, type, 8, uint32_t(text.size()),
                      text.data());
}

// A PM window text as a window's name: one line (a control character becomes a space), and a
// character cut off at the end of the buffer dropped whole.
std::string windowName(const char* text) {
  std::string s(text);
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  size_t lead = s.size();
  while (lead > 0 && (static_cast<unsigned char>(s[lead - 1]) & 0xC0) == 0x80) --lead;
  if (lead > 0 && static_cast<unsigned char>(s[lead - 1]) >= 0xC0) {
    const unsigned char b = static_cast<unsigned char>(s[lead - 1]);
    const size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    if (s.size() - (lead - 1) < len) s.resize(lead - 1);
  }
  return s;
}

// X carries a window's place in 16 signed bits and its size in 16 unsigned ones (at most 32767
// by the server's rule): a larger value is held at the limit, never wrapped.
int16_t toX16(int v) { return int16_t(std::clamp(v, -32768, 32767)); }
uint16_t toXSize(int v) { return uint16_t(std::clamp(v, 1, 32767)); }

}  // namespace

void WindowFrontend::present() {
  ShownRects rects;
  // After a screen change every window moves on the screen, wherever PM has it.
  for (const auto& [hwnd, s] : shown_) rects[hwnd] = relayout_ ? RECTL{} : s.rcl;
  const frontends::Frame f = frontends::takeFrame(rects, relayout_);
  relayout_ = false;
  if (f.empty()) return;
  if (f.layoutChanged) sync(f);
  for (const SurfaceView& v : f.views) {
    auto it = shown_.find(v.hwnd);
    auto damage = f.damage.find(v.hwnd);
    if (it != shown_.end() && damage != f.damage.end()) draw(it->second, v, damage->second);
  }
}

// Creates, moves, resizes and removes X windows to match PM's top-level windows.
void WindowFrontend::sync(const frontends::Frame& f) {
  for (size_t i = 0; i < f.views.size(); ++i) {
    const SurfaceView& v = f.views[i];
    if (std::find(f.created.begin(), f.created.end(), i) != f.created.end()) {
      show(v);
      continue;
    }
    if (std::find(f.moved.begin(), f.moved.end(), i) == f.moved.end()) continue;
    Shown& s = shown_.at(v.hwnd);
    const frontends::ScreenRect r = onScreen(v.rclDesktop);
    const bool resized = s.w != toXSize(r.w) || s.h != toXSize(r.h);
    if (s.isBar) {
      panel::fixSize(c_, s.window, r);
      panel::reserve(c_, atoms_, s.window, r, rootCx_, rootCy_, options_.barAtTop);
    }
    const uint32_t geometry[] = {uint32_t(int32_t(toX16(r.x))), uint32_t(int32_t(toX16(r.y))),
                                 toXSize(r.w), toXSize(r.h)};
    xcb_configure_window(c_, s.window,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         geometry);
    s.rcl = v.rclDesktop;
    if (resized) {
      freeImage(s);
      if (makeImage(s)) draw(s, v, {v.rclDesktop});
    }
  }
  for (HWND hwnd : f.destroyed) {
    destroy(shown_.at(hwnd));
    shown_.erase(hwnd);
  }
}

// The bar is a dock (a panel) on its edge, above the others unless --no-top; every other
// top-level window of the host (menu, palette, the colour being dragged, a tooltip) is a popup
// placed exactly where PM has it, which no window manager moves.
void WindowFrontend::show(const SurfaceView& v) {
  const bool isBar = v.hwnd == bar_;
  const frontends::ScreenRect r = onScreen(v.rclDesktop);
  const xcb_window_t w = xcb_generate_id(c_);
  uint32_t events = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                    XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE;
  if (!xi2_)
    events |= XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
              XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_ENTER_WINDOW |
              XCB_EVENT_MASK_LEAVE_WINDOW;
  // In the order of their mask bits: background, border, override-redirect, events.
  const uint32_t values[] = {XCB_BACK_PIXMAP_NONE, 0, isBar ? 0u : 1u, events};
  xcb_create_window(
      c_, XCB_COPY_FROM_PARENT, w, screen_->root, toX16(r.x), toX16(r.y), toXSize(r.w),
      toXSize(r.h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
      XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK,
      values);
  if (xi2_) {
    struct {
      xcb_input_event_mask_t head;
      uint32_t mask;
    } sel = {{XCB_INPUT_DEVICE_ALL_MASTER, 1},
             XCB_INPUT_XI_EVENT_MASK_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_BUTTON_RELEASE |
                 XCB_INPUT_XI_EVENT_MASK_MOTION | XCB_INPUT_XI_EVENT_MASK_ENTER |
                 XCB_INPUT_XI_EVENT_MASK_LEAVE | XCB_INPUT_XI_EVENT_MASK_DEVICE_CHANGED};
    xcb_input_xi_select_events(c_, w, 1, &sel.head);
  }
  char text[64] = "XCenter";
  if (!isBar) WinQueryWindowText(v.hwnd, sizeof text, text);
  const std::string name = windowName(text);
  setText(c_, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, name);
  setText(c_, w, atoms_.netWmName, atoms_.utf8String, name);
  setText(c_, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, std::string("xcenter\0XCenter\0", 16));
  const uint32_t pid = uint32_t(getpid());
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atoms_.netWmPid, XCB_ATOM_CARDINAL, 32, 1,
                      &pid);
  if (isBar) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atoms_.wmProtocols, XCB_ATOM_ATOM, 32, 1,
                        &atoms_.wmDeleteWindow);
    panel::dock(c_, atoms_, w, r, rootCx_, rootCy_, options_.barAtTop, options_.onTop);
  } else {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atoms_.netWmWindowType, XCB_ATOM_ATOM, 32, 1,
                        &atoms_.typePopupMenu);
  }
  Shown& s = shown_[v.hwnd];
  s.window = w;
  s.rcl = v.rclDesktop;
  s.isBar = isBar;
  // The picture is ready before the window shows: its first expose puts it.
  if (makeImage(s)) draw(s, v, {v.rclDesktop});
  xcb_map_window(c_, w);
  if (isBar) {
    panel::dockMapped(c_, atoms_, screen_->root, w);
    // A window manager may have placed it on mapping.
    const uint32_t at[] = {uint32_t(r.x), uint32_t(r.y)};
    xcb_configure_window(c_, w, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, at);
  } else {
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c_, w, XCB_CONFIG_WINDOW_STACK_MODE, &above);
  }
}

bool WindowFrontend::makeImage(Shown& s) {
  // As large as the window X holds, so that every place and size put carries fits its 16 bits.
  const frontends::ScreenRect r = onScreen(s.rcl);
  s.w = toXSize(r.w), s.h = toXSize(r.h);
  s.bytes = size_t(s.w) * size_t(s.h) * 4;
  s.busy = false;
  s.waiting.clear();
  if (shm_) {
    const int fd = memfd_create("xcenter-image", MFD_CLOEXEC);
    void* p = MAP_FAILED;
    if (fd >= 0 && ftruncate(fd, off_t(s.bytes)) == 0)
      p = mmap(nullptr, s.bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p != MAP_FAILED) {
      s.seg = xcb_generate_id(c_);
      // libxcb closes the descriptor once it is sent. A server that cannot map it (across a
      // network) gets its images in the requests from then on.
      if (!window::reply(xcb_request_check(c_, xcb_shm_attach_fd_checked(c_, s.seg, fd, 1)))) {
        s.pixels = static_cast<uint32_t*>(p);
        return true;
      }
      munmap(p, s.bytes);
      s.seg = 0;
      shm_ = false;
    } else if (fd >= 0) {
      close(fd);
    }
  }
  s.pixels = static_cast<uint32_t*>(std::malloc(s.bytes));
  if (!s.pixels) {
    xc::reportProblemf("no memory for a window's picture of %d x %d", s.w, s.h);
    return false;
  }
  return true;
}

void WindowFrontend::freeImage(Shown& s) {
  if (s.seg) {
    xcb_shm_detach(c_, s.seg);
    munmap(s.pixels, s.bytes);
  } else {
    std::free(s.pixels);
  }
  s.pixels = nullptr;
  s.seg = 0;
  s.busy = false;
  s.waiting.clear();
}

// The damaged rectangles of the surface into the image, each PM pixel s x s screen pixels, then
// onto the screen.
void WindowFrontend::draw(Shown& s, const SurfaceView& v, const std::vector<RECTL>& damage) {
  if (!s.pixels) return;
  if (s.busy) {
    s.waiting.insert(s.waiting.end(), damage.begin(), damage.end());
    return;
  }
  std::vector<frontends::ScreenRect> boxes;
  for (const RECTL& d : damage) {
    const frontends::ScreenRect b =
        frontends::blitScaled(v, d, map_.scale, {s.pixels, s.w, s.h}, 0, 0, {0, !lsbImage_});
    if (b.w > 0) boxes.push_back(b);
  }
  // The server says when it has read the image after the last of them.
  for (size_t i = 0; i < boxes.size(); ++i)
    put(s, boxes[i].x, boxes[i].y, boxes[i].w, boxes[i].h, i + 1 == boxes.size());
  if (s.seg && !boxes.empty()) s.busy = true;
}

void WindowFrontend::put(Shown& s, int x, int y, int w, int h, bool notify) {
  if (w <= 0 || h <= 0) return;
  if (s.seg) {
    xcb_shm_put_image(c_, s.window, gc_, uint16_t(s.w), uint16_t(s.h), uint16_t(x), uint16_t(y),
                      uint16_t(w), uint16_t(h), int16_t(x), int16_t(y), screen_->root_depth,
                      XCB_IMAGE_FORMAT_Z_PIXMAP, notify ? 1 : 0, s.seg, 0);
    return;
  }
  // In the requests, as many rows at a time as one request holds.
  const size_t maxBytes = size_t(xcb_get_maximum_request_length(c_)) * 4 - 64;
  const int rowsPer = std::max(1, int(maxBytes / (size_t(w) * 4)));
  std::vector<uint32_t> rows;
  for (int top = y; top < y + h; top += rowsPer) {
    const int n = std::min(rowsPer, y + h - top);
    rows.resize(size_t(w) * size_t(n));
    for (int j = 0; j < n; ++j)
      std::memcpy(rows.data() + size_t(j) * size_t(w),
                  s.pixels + size_t(top + j) * size_t(s.w) + size_t(x), size_t(w) * 4);
    xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, s.window, gc_, uint16_t(w), uint16_t(n),
                  int16_t(x), int16_t(top), 0, screen_->root_depth, uint32_t(rows.size() * 4),
                  reinterpret_cast<const uint8_t*>(rows.data()));
  }
}

void WindowFrontend::putDone(xcb_shm_seg_t seg) {
  for (auto& [hwnd, s] : shown_) {
    if (s.seg != seg) continue;
    s.busy = false;
    if (s.waiting.empty()) return;
    std::vector<RECTL> waiting;
    waiting.swap(s.waiting);
    SurfaceView v;
    if (os2x::pm::surface(hwnd, &v) && v.visible) draw(s, v, waiting);
    return;
  }
}

// What the screen lost of a window comes back from its image, without asking PM.
void WindowFrontend::exposed(xcb_window_t w, int x, int y, int cx, int cy) {
  for (auto& [hwnd, s] : shown_) {
    if (s.window != w || !s.pixels) continue;
    cx = std::min(cx, s.w - x), cy = std::min(cy, s.h - y);
    put(s, x, y, cx, cy, false);  // it only reads the image
    return;
  }
}

void WindowFrontend::destroy(Shown& s) {
  xcb_destroy_window(c_, s.window);
  freeImage(s);
}

void WindowFrontend::hideAll() {
  if (!c_) return;
  for (auto& [hwnd, s] : shown_) destroy(s);
  shown_.clear();
}

}  // namespace xc
