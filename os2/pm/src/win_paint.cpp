// win_paint.cpp - update regions, WM_PAINT, presentation spaces of windows, and the surfaces as
// the front end sees them.
#include "win_state.h"

#include <os2x/pm.h>

#include <algorithm>

namespace pm::win {
namespace {

// ---- the PS table: index in the low 16 bits, a generation above, so that a released handle
// is not mistaken for the PS that later takes its slot.
struct PsSlot {
  // Null marks the slot as free for newPS.
  std::unique_ptr<PresSpace> ps;
  // Survives the release of the slot; newPS raises it for each new owner.
  ULONG generation = 0;
  bool fromBeginPaint = false;  // released by WinEndPaint
  int paintDepth = 0;           // WinBeginPaint calls on a PS of WinGetPS
  // Clips replaced by WinBeginPaint, innermost last. Its size goes up and down with paintDepth.
  std::vector<Region> savedClips;
};

constexpr ULONG kIndexBits = 16;

// The vector can move its slots when newPS adds one, so a PsSlot pointer must not be kept across
// that call. The PresSpace itself is on the heap and keeps its address.
std::vector<PsSlot>& psTable() {
  static std::vector<PsSlot> t;
  return t;
}

PsSlot* slotOf(HPS hps) {
  auto& t = psTable();
  // The low half holds the index plus 1: handle 0x00030005 means slot 4, generation 3. Handle 0
  // would wrap to a huge index and is refused below.
  ULONG index = (hps & 0xFFFF) - 1;
  if (!hps || index >= t.size() || !t[index].ps) return nullptr;
  return (hps >> kIndexBits) == t[index].generation ? &t[index] : nullptr;
}

HPS newPS(Window& w, const Region& clip, bool fromBeginPaint) {
  Window* top = topLevelOf(w.hwnd);
  if (!top || !top->surface) {
    setLastError(PMERR_INVALID_HWND);
    return 0;
  }
  auto& t = psTable();
  auto free = std::find_if(t.begin(), t.end(), [](const PsSlot& s) { return !s.ps; });
  // The index plus 1 has to fit in 16 bits, so the table ends at 0xFFFF slots.
  if (free == t.end() && t.size() >= 0xFFFF) {
    setLastError(PMERR_HEAP_OUT_OF_MEMORY);
    return 0;
  }
  if (free == t.end()) free = t.insert(t.end(), PsSlot{});
  ULONG index = ULONG(free - t.begin());
  // Wraps after 0x7FFF. Even generation 0 gives a nonzero handle, as the low half is at least 1;
  // the first PS of the first slot is 0x00010001.
  free->generation = (free->generation + 1) & 0x7FFF;
  free->fromBeginPaint = fromBeginPaint;
  free->paintDepth = 0;
  free->savedClips.clear();
  free->ps = std::make_unique<PresSpace>();
  PresSpace& ps = *free->ps;
  ps.hps = (free->generation << kIndexBits) | (index + 1);
  ps.hwnd = w.hwnd;
  // Windows below a top-level window draw on its surface. The PS only borrows the pointer, while
  // its origin and clip are in that surface's coordinates.
  ps.surface = top->surface.get();
  POINTL o = surfaceOrigin(w);
  ps.xOrigin = o.x;
  ps.yOrigin = o.y;
  ps.clip = clip;
  resetColorState(ps);
  ps.font = fontForName(windowFontName(w.hwnd));
  return ps.hps;
}

// The generation is left alone so that the next newPS in this slot moves on from it and old
// handles fail.
void releaseSlot(PsSlot& s) {
  s.ps.reset();
  s.savedClips.clear();
}

RECTL windowRect(const Window& w) { return RECTL{0, 0, w.cx, w.cy}; }

bool hasArea(const RECTL& r) { return r.xLeft < r.xRight && r.yBottom < r.yTop; }

RECTL offsetRect(RECTL r, LONG dx, LONG dy) {
  return RECTL{r.xLeft + dx, r.yBottom + dy, r.xRight + dx, r.yTop + dy};
}

// Whether no two visible children of p overlap: a sweep over their left edges, kept until the
// tree changes. A bar of many side-by-side widgets then clips each without walking the others.
bool childrenDisjoint(Window& p) {
  // The cached answer holds only while both the order of the tree and the geometry are those it
  // was computed for.
  if (p.disjointOrder == orderSerial() && p.disjointGeometry == geometrySerial())
    return p.childrenDisjoint;
  std::vector<RECTL> rects;
  for (HWND h : p.children)
    if (const Window* c = find(h); c && (c->style & WS_VISIBLE) && c->cx > 0 && c->cy > 0)
      rects.push_back(RECTL{c->x, c->y, c->x + c->cx, c->y + c->cy});
  std::sort(rects.begin(), rects.end(),
            [](const RECTL& a, const RECTL& b) { return a.xLeft < b.xLeft; });
  bool disjoint = true;
  std::vector<RECTL> open;  // those that reach past the current left edge
  for (const RECTL& r : rects) {
    // Right edges are exclusive, so a child that ends at x = 10 does not overlap one that starts
    // at 10.
    open.erase(std::remove_if(open.begin(), open.end(),
                              [&](const RECTL& o) { return o.xRight <= r.xLeft; }),
               open.end());
    // The rectangles still open overlap r horizontally, so only the vertical extents need
    // comparing.
    for (const RECTL& o : open)
      if (o.yBottom < r.yTop && r.yBottom < o.yTop) disjoint = false;
    if (!disjoint) break;
    open.push_back(r);
  }
  p.childrenDisjoint = disjoint;
  p.disjointOrder = orderSerial();
  p.disjointGeometry = geometrySerial();
  return disjoint;
}

void subtractSiblingsAbove(Region& r, const Window& w) {
  Window* p = find(w.parent);
  // Without overlap among the children no sibling can cover w. The linked test comes before the
  // use of w.inParent, the window's place in its parent's list.
  if (!p || !w.linked || childrenDisjoint(*p)) return;
  // Children are stored bottom to top, so only those after w can lie over it.
  for (auto it = std::next(w.inParent); it != p->children.end(); ++it) {
    const Window* s = find(*it);
    if (s && (s->style & WS_VISIBLE)) {
      POINTL o = surfaceOrigin(*s);
      r.subtract(RECTL{o.x, o.y, o.x + s->cx, o.y + s->cy});
    }
  }
}

// Its queue reads the pending set to find the next WM_PAINT.
void markPending(Window& w) {
  // The flag keeps a window from being listed twice; paintPending clears it when it drops the
  // entry.
  if (w.pendingPaint) return;
  Queue* q = queueOf(w.hmq);
  if (!q) return;
  w.pendingPaint = true;
  // A preorder key is comparable only with keys of the same tree order. If the tree has changed
  // since, the window waits without a key until rekeyPending runs.
  if (q->pendingOrder == orderSerial())
    q->pending.emplace(preorderIndex(w), w.hwnd);
  else
    q->pendingUnkeyed.push_back(w.hwnd);
}

void addUpdate(Window& w, const RECTL& rclWindow) {
  Region add = visibleRegion(w);
  POINTL o = surfaceOrigin(w);
  // visibleRegion answers in surface coordinates, while update regions are kept in window
  // coordinates.
  add.offset(-o.x, -o.y);
  add.intersect(rclWindow);
  if (add.empty()) return;
  w.update.add(add);
  // Raised even if the area was already invalid, so that dispatchPaint can tell a new request made
  // during a paint from a region left untouched.
  ++w.updateSerial;
  markPending(w);
}

void sendPaint(HWND hwnd) {
  Window* w = find(hwnd);
  // Checked at the time of sending: an earlier paint in the same batch may have destroyed, hidden
  // or already painted this window.
  if (w && !w->update.empty() && isShowing(*w)) WinSendMsg(hwnd, WM_PAINT, nullptr, nullptr);
}

// Adds rcl to the update regions of w and, where they show through, its children; collects the
// windows reached that paint synchronously, parents before children. A window that does not
// show has none that do below it.
void invalidateTree(Window& w, const RECTL& rcl, bool children, std::vector<HWND>* sync) {
  RECTL r{std::max(rcl.xLeft, 0), std::max(rcl.yBottom, 0), std::min(rcl.xRight, w.cx),
          std::min(rcl.yTop, w.cy)};
  if (!hasArea(r) || !(w.style & WS_VISIBLE)) return;
  addUpdate(w, r);
  // Only collected here. Painting during the recursion would let a handler change the child lists
  // being walked.
  if (w.style & WS_SYNCPAINT) sync->push_back(w.hwnd);
  // children are painted over by their parent unless it clips them
  if (!children && (w.style & WS_CLIPCHILDREN)) return;
  // The rectangle moves into the child's coordinates and is clamped there: {0, 0, 50, 50} for a
  // child at (10, 20) becomes {-10, -20, 40, 30} and then {0, 0, 40, 30} if the child is that
  // large.
  for (HWND k : w.children)
    if (Window* c = find(k)) invalidateTree(*c, offsetRect(r, -c->x, -c->y), children, sync);
}

// Leaves the pending set as it is; paintPending later drops windows whose region has become empty.
void validateTree(Window& w, const RECTL& rcl, bool children) {
  w.update.subtract(rcl);
  if (!children) return;
  for (HWND k : w.children)
    if (Window* c = find(k)) validateTree(*c, offsetRect(rcl, -c->x, -c->y), children);
}

// The pending set keyed again after windows moved in the tree.
void rekeyPending(Queue& q) {
  if (q.pending.empty() && q.pendingUnkeyed.empty()) return;
  if (q.pendingOrder != orderSerial()) {
    // These keys belong to the old tree order, so the entries join the unkeyed ones and all are
    // numbered again. Windows that no longer exist fall out in the loop below.
    for (const auto& [order, h] : q.pending) q.pendingUnkeyed.push_back(h);
    q.pending.clear();
    q.pendingOrder = orderSerial();
  }
  for (HWND h : q.pendingUnkeyed)
    if (Window* w = find(h)) q.pending.emplace(preorderIndex(*w), h);
  q.pendingUnkeyed.clear();
}

}  // namespace

void releasePSsOf(HWND hwnd) {
  for (PsSlot& s : psTable())
    if (s.ps && s.ps->hwnd == hwnd) releaseSlot(s);
}

Region visibleRegion(const Window& w) {
  if (!isShowing(w) || !topLevelOf(w.hwnd)) return {};
  POINTL o = surfaceOrigin(w);
  Region r(RECTL{o.x, o.y, o.x + w.cx, o.y + w.cy});
  // Climbs to the top-level window, taking away what covers each level and clipping to each
  // parent. It stops there because other top-level windows have surfaces of their own and cannot
  // cover this one.
  for (const Window* p = &w; !isTopLevel(*p);) {
    if (p->style & WS_CLIPSIBLINGS) subtractSiblingsAbove(r, *p);
    p = find(p->parent);
    POINTL po = surfaceOrigin(*p);
    r.intersect(RECTL{po.x, po.y, po.x + p->cx, po.y + p->cy});
  }
  if (w.style & WS_CLIPCHILDREN)
    for (HWND k : w.children)
      if (const Window* c = find(k); c && (c->style & WS_VISIBLE))
        r.subtract(RECTL{o.x + c->x, o.y + c->y, o.x + c->x + c->cx, o.y + c->y + c->cy});
  return r;
}

// Windows that paint synchronously are painted as soon as they are invalid.
void invalidate(Window& w, const RECTL* rcl, bool children) {
  std::vector<HWND> sync;
  if (isShowing(w)) invalidateTree(w, rcl ? *rcl : windowRect(w), children, &sync);
  // Runs after the tree walk is complete, since the paint handlers may change the tree.
  for (HWND h : sync) sendPaint(h);
}

// Reports the first showing window with something to paint, or 0. The window stays in the set, so
// it is reported again until its region is empty.
void paintPending(Queue& q, HWND* hwnd) {
  *hwnd = 0;
  rekeyPending(q);
  for (auto it = q.pending.begin(); it != q.pending.end();) {
    Window* w = find(it->second);
    if (w && !w->update.empty() && isShowing(*w)) {
      *hwnd = w->hwnd;
      return;
    }
    if (w && !w->update.empty()) {  // hidden: it paints once it shows again
      ++it;
      continue;
    }
    // Has to go with the erase: with the flag still set, markPending would not list the window
    // again.
    if (w) w->pendingPaint = false;
    it = q.pending.erase(it);
  }
}

}  // namespace pm::win

using namespace pm::win;
using pm::setLastError;

namespace pm {

PresSpace* psFromHandle(HPS hps) {
  PsSlot* s = slotOf(hps);
  return s ? s->ps.get() : nullptr;
}

}  // namespace pm

// ---- update regions ------------------------------------------------------------------------
BOOL APIENTRY WinInvalidateRect(HWND hwnd, PRECTL prcl, BOOL fIncludeChildren) {
  OS2X_TRACE("pm", "WinInvalidateRect(%u, %s, %d)", hwnd, prcl ? "rect" : "NULL", fIncludeChildren);
  Window* w = findOrFail(hwnd);
  if (w) invalidate(*w, prcl, fIncludeChildren != FALSE);
  return w != nullptr;
}

BOOL APIENTRY WinValidateRect(HWND hwnd, PRECTL prcl, BOOL fIncludeChildren) {
  OS2X_TRACE("pm", "WinValidateRect(%u, %s, %d)", hwnd, prcl ? "rect" : "NULL", fIncludeChildren);
  Window* w = findOrFail(hwnd);
  if (w) validateTree(*w, prcl ? *prcl : windowRect(*w), fIncludeChildren != FALSE);
  return w != nullptr;
}

BOOL APIENTRY WinUpdateWindow(HWND hwnd) {
  OS2X_TRACE("pm", "WinUpdateWindow(%u)", hwnd);
  if (!findOrFail(hwnd)) return FALSE;
  // Works through a list of handles made beforehand, parents before children; sendPaint skips
  // those with nothing left to paint.
  for (HWND h : preorder(hwnd)) sendPaint(h);
  return TRUE;
}

BOOL APIENTRY WinQueryUpdateRect(HWND hwnd, PRECTL prcl) {
  Window* w = findOrFail(hwnd);
  BOOL r = w && !w->update.empty();
  if (w && prcl) *prcl = w->update.bounds();
  OS2X_TRACE("pm", "WinQueryUpdateRect(%u) = %d", hwnd, r);
  return r;
}

// ---- presentation spaces -------------------------------------------------------------------
HPS APIENTRY WinBeginPaint(HWND hwnd, HPS hps, PRECTL prclPaint) {
  Window* w = findOrFail(hwnd);
  HPS r = 0;
  PsSlot* given = hps ? slotOf(hps) : nullptr;
  if (w && hps && !given)
    setLastError(PMERR_INVALID_HPS);
  else if (w) {
    pm::Region clip = visibleRegion(*w);
    pm::Region update = w->update;
    POINTL o = surfaceOrigin(*w);
    update.offset(o.x, o.y);
    clip.intersect(update);
    // Cleared before the caller draws, so an area invalidated during the painting stays for the
    // next WM_PAINT.
    w->update.clear();
    if (prclPaint) {
      *prclPaint = clip.bounds();
      // The clip is in surface coordinates and the caller gets window coordinates. The bounds of
      // an empty clip are passed on without a shift.
      if (!clip.empty()) *prclPaint = offsetRect(*prclPaint, -o.x, -o.y);
    }
    if (given) {
      // A PS supplied by the caller is only narrowed for the painting. Its old clip is stacked so
      // that WinEndPaint can put it back, also when calls are nested.
      given->savedClips.push_back(given->ps->clip);
      given->ps->clip = clip;
      ++given->paintDepth;
      r = hps;
    } else {
      r = newPS(*w, clip, true);
    }
  }
  OS2X_TRACE("pm", "WinBeginPaint(%u, %u) = %u", hwnd, hps, r);
  return r;
}

// Open paints on the PS are undone first, one for each call, and only then is a PS made by
// WinBeginPaint released. One from WinGetPS stays valid until WinReleasePS.
BOOL APIENTRY WinEndPaint(HPS hps) {
  PsSlot* s = slotOf(hps);
  if (!s)
    setLastError(PMERR_INVALID_HPS);
  else if (s->paintDepth > 0) {
    s->ps->clip = s->savedClips.back();
    s->savedClips.pop_back();
    --s->paintDepth;
  } else if (s->fromBeginPaint) {
    releaseSlot(*s);
  }
  OS2X_TRACE("pm", "WinEndPaint(%u) = %d", hps, s != nullptr);
  return s != nullptr;
}

// The clip is computed once, from what is visible at this moment.
HPS APIENTRY WinGetPS(HWND hwnd) {
  Window* w = findOrFail(hwnd);
  HPS r = w ? newPS(*w, visibleRegion(*w), false) : 0;
  OS2X_TRACE("pm", "WinGetPS(%u) = %u", hwnd, r);
  return r;
}

BOOL APIENTRY WinReleasePS(HPS hps) {
  PsSlot* s = slotOf(hps);
  if (s)
    releaseSlot(*s);
  else
    setLastError(PMERR_INVALID_HPS);
  OS2X_TRACE("pm", "WinReleasePS(%u) = %d", hps, s != nullptr);
  return s != nullptr;
}

// ---- surfaces for the front end ------------------------------------------------------------
namespace os2x::pm {

namespace {

// Needs a window with a surface, which callers check. The view points into the surface's own
// pixels instead of copying them.
SurfaceView viewOf(const Window& w) {
  const ::pm::Surface& s = *w.surface;
  return SurfaceView{w.hwnd,
                     RECTL{w.x, w.y, w.x + w.cx, w.y + w.cy},
                     s.cx,
                     s.cy,
                     s.px.empty() ? nullptr : s.px.data(),
                     s.cx,
                     (w.style & WS_VISIBLE) != 0};
}

}  // namespace

std::vector<SurfaceView> surfaces() {
  std::vector<SurfaceView> out;
  for (HWND h : topLevelWindows())
    if (Window* w = find(h); w && w->surface) out.push_back(viewOf(*w));
  return out;
}

bool surface(HWND hwndTop, SurfaceView* out) {
  Window* w = find(hwndTop);
  if (!w || !w->surface || !out) return false;
  *out = viewOf(*w);
  return true;
}

// Hands over the damage and clears it, so each call reports only what is new. Rectangles are moved
// from surface to desktop coordinates by the window's position.
Changes takeChanges() {
  Changes c;
  for (HWND h : topLevelWindows()) {
    Window* w = find(h);
    if (!w || !w->surface) continue;
    for (RECTL r : w->surface->damage.rects())
      c.damage.push_back(RECTL{r.xLeft + w->x, r.yBottom + w->y, r.xRight + w->x, r.yTop + w->y});
    w->surface->damage.clear();
  }
  c.layoutChanged = takeLayoutChange();
  return c;
}

bool windowPixels(HWND hwnd, std::vector<uint32_t>* pixels, LONG* cx, LONG* cy) {
  Window* w = find(hwnd);
  Window* top = topLevelOf(hwnd);
  if (!w || !top || !top->surface || !pixels) return false;
  const ::pm::Surface& s = *top->surface;
  POINTL o = surfaceOrigin(*w);
  // Pixels of the window that lie outside the surface keep this 0.
  pixels->assign(size_t(w->cx) * size_t(w->cy), 0);
  for (LONG row = 0; row < w->cy; ++row) {
    // Window coordinates count from the bottom, but row 0 of the result is the top line. With o.y
    // = 5 and a height of 10, row 0 reads y = 14 and row 9 reads y = 5.
    LONG sy = o.y + w->cy - 1 - row;
    for (LONG col = 0; col < w->cx; ++col) {
      LONG sx = o.x + col;
      if (sx >= 0 && sy >= 0 && sx < s.cx && sy < s.cy)
        (*pixels)[size_t(row) * size_t(w->cx) + size_t(col)] =
            s.px[size_t(s.cy - 1 - sy) * size_t(s.cx) + size_t(sx)];
    }
  }
  if (cx) *cx = w->cx;
  if (cy) *cy = w->cy;
  return true;
}

bool writeWindowPng(HWND hwnd, const std::string& path, int scale, std::string* error) {
  std::vector<uint32_t> px;
  LONG cx = 0, cy = 0;
  // Also fails for a window whose top-level window has no surface, with the same error text.
  if (!windowPixels(hwnd, &px, &cx, &cy)) {
    if (error) *error = "no such window";
    return false;
  }
  return writePng(path, px.data(), cx, cy, cx, scale, error);
}

}  // namespace os2x::pm
