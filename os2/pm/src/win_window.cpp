// win_window.cpp - window classes, the window tree, window words, positions, texts, the
// presentation parameters that windows keep, and the calling thread's last error.
#include "win_state.h"

#include <os2x/pm.h>

#include <algorithm>
#include <cstring>

namespace pm::win {
namespace {

// Keeps the one window tree and the class table, and changes or queries them without sending
// messages or repainting. A window handle is an index into a table of owned windows, and find()
// turns it into a pointer, or null once the window is freed. A window is made, then linked to its
// parent, and at its end dropped, which undoes its links before the memory goes. Linking and
// unlinking bump one serial, which outdates the cached preorder places, and changes of position or
// style bump another. Failing calls leave their error in a per-thread variable.
constexpr HWND kFirstHwnd = 0x100;  // below it: HWND_DESKTOP, HWND_OBJECT and the other specials

struct Tree {
  // A std::map keeps its entries in place, so the class pointers that windows hold survive later
  // registrations.
  std::map<std::string, WindowClass> classes;
  std::vector<std::unique_ptr<Window>> windows;  // index = hwnd - kFirstHwnd; never reused
  // The two roots are members, not table entries, so freeWindow() cannot free them.
  Window desktop;
  Window object;
  bool layoutChanged = false;
  ULONG orderSerial = 1;  // bumped by every link and unlink
  // Starts unequal to orderSerial, so the first preorderIndex() call builds the order.
  ULONG orderBuilt = 0;   // the serial of the windows' order fields
  ULONG geometrySerial = 1;
  Tree() {
    desktop.hwnd = HWND_DESKTOP;
    desktop.pfn = WinDefWindowProc;
    // isShowing() walks up to the desktop and tests its style too: without this bit no window
    // would show.
    desktop.style = WS_VISIBLE;
    desktop.cx = 1024;
    desktop.cy = 768;
    object.hwnd = HWND_OBJECT;
    object.pfn = WinDefWindowProc;
  }
};

Tree& tree() {
  static Tree t;
  return t;
}

thread_local ERRORID tlsError = 0;

Window* parentOf(const Window& w) { return w.parent ? find(w.parent) : nullptr; }

}  // namespace

Window* find(HWND hwnd) {
  Tree& t = tree();
  if (hwnd == HWND_DESKTOP) return &t.desktop;
  if (hwnd == HWND_OBJECT) return &t.object;
  // A freed slot holds null, so an old handle finds nothing rather than a newer window. Handle
  // 0x102 is index 2.
  if (hwnd < kFirstHwnd || hwnd - kFirstHwnd >= t.windows.size()) return nullptr;
  return t.windows[hwnd - kFirstHwnd].get();
}

Window* findOrFail(HWND hwnd) {
  Window* w = find(hwnd);
  if (!w) setLastError(PMERR_INVALID_HWND);
  return w;
}

Window& desktop() { return tree().desktop; }

bool isTopLevel(const Window& w) { return w.parent == HWND_DESKTOP; }

// Null for the desktop itself and for windows below HWND_OBJECT, whose walk ends at a root without
// meeting a child of the desktop.
Window* topLevelOf(HWND hwnd) {
  Window* w = find(hwnd);
  while (w && w->parent && !isTopLevel(*w)) w = find(w->parent);
  return w && isTopLevel(*w) ? w : nullptr;
}

bool isShowing(const Window& w) {
  for (const Window* p = &w; p; p = parentOf(*p)) {
    if (!(p->style & WS_VISIBLE)) return false;
    // Tested by handle as well as by style, so that setting WS_VISIBLE on the object window does
    // not make its descendants show.
    if (p->hwnd == HWND_OBJECT) return false;
  }
  return true;
}

// Sums the positions on the way up: a window at 10, 20 in a top-level window at 100, 50 gives 110,
// 70.
POINTL desktopOrigin(const Window& w) {
  POINTL o{0, 0};
  for (const Window* p = &w; p && p->hwnd != HWND_DESKTOP; p = parentOf(*p)) {
    o.x += p->x;
    o.y += p->y;
  }
  return o;
}

POINTL surfaceOrigin(const Window& w) {
  POINTL o{0, 0};
  // Stops at the top-level window without adding its position, since the surface starts at that
  // window's own corner. The example of desktopOrigin() gives 10, 20 here.
  for (const Window* p = &w; p && p->parent && !isTopLevel(*p); p = parentOf(*p)) {
    o.x += p->x;
    o.y += p->y;
  }
  return o;
}

std::vector<HWND> preorder(HWND root) {
  std::vector<HWND> out;
  // A stack of handles takes the place of recursion. Children are pushed top first and so popped
  // bottom first: with A below B and A1 inside A, the result is root, A, A1, B.
  std::vector<HWND> todo{root};
  while (!todo.empty()) {
    HWND h = todo.back();
    todo.pop_back();
    const Window* w = find(h);
    if (!w) continue;
    out.push_back(h);
    // topmost child last on the stack's bottom: bottom children come out first
    for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) todo.push_back(*it);
  }
  return out;
}

ULONG orderSerial() { return tree().orderSerial; }
ULONG geometrySerial() { return tree().geometrySerial; }
void noteGeometryChange() { ++tree().geometrySerial; }

ULONG preorderIndex(Window& w) {
  Tree& t = tree();
  // The whole desktop tree is numbered again on the first question after a link or unlink; until
  // the next one, a call costs a comparison.
  if (t.orderBuilt != t.orderSerial) {
    ULONG i = 0;
    for (HWND h : preorder(HWND_DESKTOP)) {
      Window* p = find(h);
      p->order = i++;
      p->orderBuilt = t.orderSerial;
    }
    t.orderBuilt = t.orderSerial;
  }
  // A window that the walk did not reach, being unlinked or below HWND_OBJECT, has an older serial
  // and so no place.
  return w.orderBuilt == t.orderSerial ? w.order : ULONG(-1);
}

void noteLayoutChange() { tree().layoutChanged = true; }

// Several changes between two calls are reported as one.
bool takeLayoutChange() {
  bool was = tree().layoutChanged;
  tree().layoutChanged = false;
  return was;
}

std::vector<HWND> topLevelWindows() {
  const auto& c = tree().desktop.children;
  // A copy, so the caller may create or destroy windows while going through it.
  return std::vector<HWND>(c.begin(), c.end());
}

const WindowClass* findClass(PCSZ name) {
  if (!name) return nullptr;
  auto& cls = tree().classes;
  auto it = cls.find(name);
  return it == cls.end() ? nullptr : &it->second;
}

namespace {

void unlinkFromParent(Window& w) {
  Window* p = parentOf(w);
  // inParent is valid only while linked is set, so an unlinked window must not get as far as the
  // erase.
  if (!p || !w.linked) return;
  p->children.erase(w.inParent);
  w.linked = false;
  ++tree().orderSerial;
}

void linkToOwner(Window& w, HWND hwndOwner) {
  Window* o = find(hwndOwner);
  // An unknown owner or the desktop is no error: the window just has no owner.
  if (!o || hwndOwner == HWND_DESKTOP) return;
  w.owner = hwndOwner;
  w.inOwner = o->owned.insert(o->owned.end(), w.hwnd);
}

// The windows it owned have no owner now, and it leaves its owner's list.
void unlinkOwners(Window& w) {
  for (HWND h : w.owned)
    if (Window* o = find(h)) o->owner = 0;
  w.owned.clear();
  // An owner that goes first has zeroed this window's owner in the loop above, so inOwner is used
  // only while the list it points into exists.
  if (Window* o = w.owner ? find(w.owner) : nullptr) o->owned.erase(w.inOwner);
  w.owner = 0;
}

}  // namespace

// Places w among its parent's children: behind = HWND_TOP, HWND_BOTTOM or a sibling, which w
// then lies just below.
void linkToParent(Window& w, HWND behind) {
  Window* p = parentOf(w);
  if (!p) return;
  // Unlinking first lets the same call restack a linked window. It must come before the place is
  // chosen: if w were the bottom child, c.begin() would be its own entry, and the erase would
  // invalidate it.
  unlinkFromParent(w);
  auto& c = p->children;
  // The end of the list is the top. HWND_TOP lands here, and so does a sibling that is unknown,
  // unlinked, under another parent or w itself.
  auto at = c.end();
  Window* sib = behind == HWND_BOTTOM || behind == HWND_TOP ? nullptr : find(behind);
  if (behind == HWND_BOTTOM)
    at = c.begin();
  else if (sib && sib != &w && sib->parent == w.parent && sib->linked)
    at = sib->inParent;
  // Inserting before the sibling puts w just below it: with A, B, C from the bottom, behind = C
  // gives A, B, w, C.
  w.inParent = c.insert(at, w.hwnd);
  w.linked = true;
  ++tree().orderSerial;
}

namespace {

// The table holds pointers, so its growth leaves existing Window objects where they are. The first
// handle given out is 0x100.
Window& newWindow() {
  auto& ws = tree().windows;
  ws.push_back(std::make_unique<Window>());
  Window& w = *ws.back();
  w.hwnd = kFirstHwnd + HWND(ws.size() - 1);
  return w;
}

void freeWindow(HWND hwnd) {
  auto& ws = tree().windows;
  // Only the slot's content goes. Erasing the slot would shift the later windows to other handles.
  if (hwnd >= kFirstHwnd && hwnd - kFirstHwnd < ws.size()) ws[hwnd - kFirstHwnd].reset();
}

// The slot of a non-negative window-word index, or null (with the error set).
uintptr_t* wordSlot(Window* w, LONG index) {
  if (!w) return nullptr;
  // The index counts OS/2 bytes, four to a slot, however wide a slot really is. With 8 bytes of
  // window data, 0 and 4 are valid while 6 and 8 are refused. Callers must handle the special
  // negative indexes first.
  if (index < 0 || index % 4 != 0 || size_t(index / 4) >= w->words.size()) {
    setLastError(PMERR_PARAMETER_OUT_OF_RANGE);
    return nullptr;
  }
  return &w->words[size_t(index / 4)];
}

}  // namespace
}  // namespace pm::win

namespace pm {

void setLastError(ERRORID err) { pm::win::tlsError = err; }

}  // namespace pm

using namespace pm::win;
using pm::setLastError;

ERRORID APIENTRY WinGetLastError(HAB hab) {
  // Reading the error clears it. Successful calls do not reset it, so what is read may stem from
  // an earlier call.
  ERRORID e = pm::win::tlsError;
  pm::win::tlsError = 0;
  OS2X_TRACE("pm", "WinGetLastError(%u) = 0x%x", hab, e);
  return e;
}

// ---- classes ------------------------------------------------------------------------------
BOOL APIENTRY WinRegisterClass(HAB hab, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle,
                               ULONG cbWindowData) {
  bool ok = pszClassName && *pszClassName;
  if (ok) {
    // Registering a name again overwrites the entry in place. Existing windows see the new class
    // through cls but keep the procedure they copied when they were made.
    WindowClass& c = tree().classes[pszClassName];
    c = WindowClass{pszClassName, pfnWndProc ? pfnWndProc : WinDefWindowProc, flStyle,
                    cbWindowData};
  } else {
    setLastError(PMERR_INVALID_PARAMETERS);
  }
  OS2X_TRACE("pm", "WinRegisterClass(%u, %s, %p, 0x%x, %u) = %d", hab,
             pszClassName ? pszClassName : "(null)", (void*)pfnWndProc, flStyle, cbWindowData, ok);
  return ok;
}

// ---- creation and destruction ------------------------------------------------------------
namespace pm::win {

// Copies the class's clip and paint styles into the window style, as PM does.
constexpr ULONG kClassStylesCopied =
    CS_CLIPCHILDREN | CS_CLIPSIBLINGS | CS_PARENTCLIP | CS_SAVEBITS | CS_SYNCPAINT;

Window* makeWindow(HWND hwndParent, const WindowClass& cls, PCSZ pszName, ULONG flStyle, LONG x,
                   LONG y, LONG cx, LONG cy, HWND hwndOwner, ULONG id, HMQ hmq,
                   const void* pPresParams) {
  Window& w = newWindow();
  w.cls = &cls;
  // Each window has its own copy, so WinSetWindowPtr can replace the procedure of one window
  // without touching its class.
  w.pfn = cls.pfn;
  w.style = (flStyle | (cls.style & kClassStylesCopied));
  w.id = id;
  w.parent = hwndParent;
  w.x = x;
  w.y = y;
  w.cx = std::max<LONG>(cx, 0);
  w.cy = std::max<LONG>(cy, 0);
  // Rounds up to whole slots: 5 bytes give (5 + 3) / 4 = 2 slots, and 0 bytes give none.
  w.words.assign((cls.cbWindowData + 3) / 4, 0);
  w.text = pszName ? pszName : "";
  w.hmq = hmq;
  // Parsed before the surface and the owner link are made, so a failure has only the window itself
  // to free.
  if (!parsePresParams(w, pPresParams)) {
    freeWindow(w.hwnd);  // its handle is spent all the same
    return nullptr;
  }
  if (isTopLevel(w)) {
    w.surface = std::make_unique<pm::Surface>();
    w.surface->resize(w.cx, w.cy, 0);
  }
  linkToOwner(w, hwndOwner);
  return &w;
}

void dropWindow(HWND hwnd) {
  if (Window* w = find(hwnd)) {
    // The links are undone while the window and its list iterators still exist, then the memory
    // goes. The children are not handled here: destroyTree() drops them first.
    unlinkOwners(*w);
    if (isTopLevel(*w)) noteLayoutChange();
    unlinkFromParent(*w);
  }
  freeWindow(hwnd);
}

}  // namespace pm::win

BOOL APIENTRY WinIsWindow(HAB hab, HWND hwnd) {
  BOOL ok = find(hwnd) != nullptr;
  OS2X_TRACE("pm", "WinIsWindow(%u, %u) = %d", hab, hwnd, ok);
  return ok;
}

// ---- relations -----------------------------------------------------------------------------
namespace {

// The sibling just below (step -1) or above (+1) it.
HWND sibling(const Window& w, int step) {
  const Window* p = parentOf(w);
  if (!p || !w.linked) return 0;
  auto it = w.inParent;
  // Either end of the list gives 0. The test for begin() must come first, as nothing may be read
  // before it.
  if (step < 0) return it == p->children.begin() ? 0 : *std::prev(it);
  return ++it == p->children.end() ? 0 : *it;
}

HWND related(const Window& w, LONG cmd) {
  switch (cmd) {
    case QW_NEXT:
      return sibling(w, -1);  // the next lower window
    case QW_PREV:
      return sibling(w, +1);
    case QW_TOP:
      return w.children.empty() ? 0 : w.children.back();
    case QW_BOTTOM:
      return w.children.empty() ? 0 : w.children.front();
    case QW_OWNER:
      return w.owner;
    case QW_PARENT:
      return w.parent;
    case QW_FRAMEOWNER:
      return w.owner;
    default:
      // Marks a relation that is not supported; 0 would mean that there is no such window.
      return HWND(-1);
  }
}

}  // namespace

HWND APIENTRY WinQueryWindow(HWND hwnd, LONG cmd) {
  Window* w = findOrFail(hwnd);
  HWND r = 0;
  if (w) {
    r = related(*w, cmd);
    if (r == HWND(-1)) {
      os2x::unsupported("pm", "WinQueryWindow",
                        "this relation (QW_NEXTTOP, QW_PREVTOP or unknown)");
      setLastError(PMERR_PARAMETER_OUT_OF_RANGE);
      r = 0;
    }
  }
  OS2X_TRACE("pm", "WinQueryWindow(%u, %d) = %u", hwnd, cmd, r);
  return r;
}

HWND APIENTRY WinWindowFromID(HWND hwndParent, ULONG id) {
  Window* p = findOrFail(hwndParent);
  HWND r = 0;
  // The loop does not stop at a match, so among children with the same id the topmost wins. Only
  // direct children are searched. The result of find(c) needs no test, because a window leaves
  // this list before it is freed.
  if (p)
    for (HWND c : p->children)
      if (find(c)->id == id) r = c;
  OS2X_TRACE("pm", "WinWindowFromID(%u, %u) = %u", hwndParent, id, r);
  return r;
}

// ---- window words --------------------------------------------------------------------------
PVOID APIENTRY WinQueryWindowPtr(HWND hwnd, LONG index) {
  Window* w = findOrFail(hwnd);
  PVOID r = nullptr;
  // Tested before wordSlot(), which would refuse the negative index and set an error.
  if (w && index == QWP_PFNWP)
    r = (PVOID)w->pfn;
  else if (uintptr_t* slot = wordSlot(w, index))
    r = (PVOID)*slot;
  OS2X_TRACE("pm", "WinQueryWindowPtr(%u, %d) = %p", hwnd, index, r);
  return r;
}

BOOL APIENTRY WinSetWindowPtr(HWND hwnd, LONG index, PVOID p) {
  Window* w = findOrFail(hwnd);
  uintptr_t* slot = w && index != QWP_PFNWP ? wordSlot(w, index) : nullptr;
  // A null pointer brings back the default procedure. The change counts from the next send, since
  // WinSendMsg reads pfn on each call.
  if (w && index == QWP_PFNWP)
    w->pfn = p ? (PFNWP)p : WinDefWindowProc;
  else if (slot)
    *slot = uintptr_t(p);
  bool ok = w && (index == QWP_PFNWP || slot);
  OS2X_TRACE("pm", "WinSetWindowPtr(%u, %d, %p) = %d", hwnd, index, p, ok);
  return ok;
}

// The ULONG words below 0 that windows keep outside their window data.
static ULONG* ulongWord(Window* w, LONG index) {
  if (!w) return nullptr;
  if (index == QWL_STYLE) return &w->style;
  if (index == QWS_ID) return &w->id;
  return nullptr;
}

// A slot that WinSetWindowPtr filled comes back cut to the width of a ULONG.
ULONG APIENTRY WinQueryWindowULong(HWND hwnd, LONG index) {
  Window* w = findOrFail(hwnd);
  ULONG r = 0;
  if (ULONG* special = ulongWord(w, index))
    r = *special;
  else if (w && index == QWL_HMQ)
    r = w->hmq;
  else if (uintptr_t* slot = wordSlot(w, index))
    r = ULONG(*slot);
  OS2X_TRACE("pm", "WinQueryWindowULong(%u, %d) = 0x%x", hwnd, index, r);
  return r;
}

// QWL_HMQ can be read but not set: it falls through to wordSlot(), which refuses it with an error.
// Setting the style this way sends no WM_SHOW and repaints nothing, unlike WinSetWindowPos.
BOOL APIENTRY WinSetWindowULong(HWND hwnd, LONG index, ULONG ul) {
  Window* w = findOrFail(hwnd);
  ULONG* special = ulongWord(w, index);
  uintptr_t* slot = w && !special ? wordSlot(w, index) : nullptr;
  if (special) {
    *special = ul;
    pm::win::noteGeometryChange();  // the style may show or hide it
  } else if (slot)
    *slot = ul;
  OS2X_TRACE("pm", "WinSetWindowULong(%u, %d, 0x%x) = %d", hwnd, index, ul, special || slot);
  return special || slot;
}

// ---- position and size ---------------------------------------------------------------------
namespace pm::win {

Placement placementOf(const Window& w) {
  // Visible here means the window's own style bit, whatever its ancestors are.
  return {w.x, w.y, w.cx, w.cy, (w.style & WS_VISIBLE) != 0};
}

// Only the parts named in fl are used, and nothing is sent or drawn. Callers that must react
// compare placementOf() before and after.
void applyPlacement(Window& w, HWND behind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl) {
  noteGeometryChange();
  if (fl & SWP_MOVE) {
    w.x = x;
    w.y = y;
  }
  if (fl & SWP_SIZE) {
    w.cx = std::max<LONG>(cx, 0);
    w.cy = std::max<LONG>(cy, 0);
    // Only top-level windows have a surface, and it must keep the window's size.
    if (w.surface) w.surface->resize(w.cx, w.cy, 0);
  }
  if (fl & SWP_ZORDER) linkToParent(w, behind);
  if (fl & SWP_SHOW) w.style |= WS_VISIBLE;
  // Applied after SWP_SHOW, so hiding wins when both flags are given.
  if (fl & SWP_HIDE) w.style &= ~WS_VISIBLE;
}

}  // namespace pm::win

BOOL APIENTRY WinQueryWindowPos(HWND hwnd, PSWP pswp) {
  Window* w = findOrFail(hwnd);
  bool ok = w && pswp;
  if (w && !pswp) setLastError(PMERR_INVALID_PARAMETERS);
  if (ok) {
    // linkToParent() puts a window just below the one named, so the sibling above is what would
    // bring this window back to its present place. The topmost window reports HWND_TOP.
    HWND above = sibling(*w, +1);
    *pswp = SWP{};
    pswp->fl = (w->style & WS_VISIBLE) ? SWP_SHOW : SWP_HIDE;
    pswp->cx = w->cx;
    pswp->cy = w->cy;
    pswp->x = w->x;
    pswp->y = w->y;
    pswp->hwndInsertBehind = above ? above : HWND_TOP;
    pswp->hwnd = hwnd;
  }
  OS2X_TRACE("pm", "WinQueryWindowPos(%u) = %d", hwnd, ok);
  return ok;
}

BOOL APIENTRY WinIsWindowVisible(HWND hwnd) {
  // An unknown window is simply not visible: no error is set.
  Window* w = find(hwnd);
  BOOL r = w && isShowing(*w);
  OS2X_TRACE("pm", "WinIsWindowVisible(%u) = %d", hwnd, r);
  return r;
}

BOOL APIENTRY WinQueryWindowRect(HWND hwnd, PRECTL prclDest) {
  Window* w = findOrFail(hwnd);
  bool ok = w && prclDest;
  if (w && !prclDest) setLastError(PMERR_INVALID_PARAMETERS);
  if (ok) *prclDest = RECTL{0, 0, w->cx, w->cy};
  OS2X_TRACE("pm", "WinQueryWindowRect(%u) = %d", hwnd, ok);
  return ok;
}

namespace {

// The visible child of w (in z-order, top first) that contains pt (w's coordinates).
HWND childAt(const Window& w, POINTL pt) {
  // Runs from the top down, so where children overlap the upper one gets the point. Left and
  // bottom edges belong to a child, right and top edges do not.
  for (auto it = w.children.rbegin(); it != w.children.rend(); ++it) {
    const Window* c = find(*it);
    if (c && (c->style & WS_VISIBLE) && pt.x >= c->x && pt.x < c->x + c->cx && pt.y >= c->y &&
        pt.y < c->y + c->cy)
      return *it;
  }
  return 0;
}

}  // namespace

HWND APIENTRY WinWindowFromPoint(HWND hwnd, PPOINTL pptl, BOOL fChildren) {
  Window* w = findOrFail(hwnd);
  HWND r = 0;
  if (w && pptl && pptl->x >= 0 && pptl->y >= 0 && pptl->x < w->cx && pptl->y < w->cy) {
    POINTL pt = *pptl;
    r = hwnd;
    // Goes down one level at a time, turning pt into the child's coordinates: 30, 40 in a child at
    // 10, 10 becomes 20, 30. Without fChildren it stops after the first level. If no child holds
    // the point, the window reached so far is the answer.
    for (HWND c; (c = childAt(*find(r), pt));) {
      const Window* cw = find(c);
      pt.x -= cw->x;
      pt.y -= cw->y;
      r = c;
      if (!fChildren) break;
    }
  }
  OS2X_TRACE("pm", "WinWindowFromPoint(%u, %d, %d, %d) = %u", hwnd, pptl ? pptl->x : 0,
             pptl ? pptl->y : 0, fChildren, r);
  return r;
}

BOOL APIENTRY WinMapWindowPoints(HWND hwndFrom, HWND hwndTo, PPOINTL prgptl, LONG cwpt) {
  // A handle of 0 stands for the desktop, on either side.
  Window* from = findOrFail(hwndFrom ? hwndFrom : HWND_DESKTOP);
  Window* to = findOrFail(hwndTo ? hwndTo : HWND_DESKTOP);
  bool ok = from && to && (prgptl || cwpt == 0) && cwpt >= 0;
  if (from && to && !ok) setLastError(PMERR_INVALID_PARAMETERS);
  if (ok) {
    // Points shift by the difference of the two origins: from a window at 100, 50 to one at 30,
    // 20, the point 5, 5 becomes 75, 35.
    POINTL a = desktopOrigin(*from), b = desktopOrigin(*to);
    for (LONG i = 0; i < cwpt; ++i) {
      prgptl[i].x += a.x - b.x;
      prgptl[i].y += a.y - b.y;
    }
  }
  OS2X_TRACE("pm", "WinMapWindowPoints(%u, %u, %d) = %d", hwndFrom, hwndTo, cwpt, ok);
  return ok;
}

// ---- texts and anchor block ----------------------------------------------------------------
BOOL APIENTRY WinSetWindowText(HWND hwnd, PCSZ pszText) {
  Window* w = findOrFail(hwnd);
  if (w) w->text = pszText ? pszText : "";
  OS2X_TRACE("pm", "WinSetWindowText(%u, %s) = %d", hwnd, pszText ? pszText : "(null)",
             w != nullptr);
  return w != nullptr;
}

LONG APIENTRY WinQueryWindowText(HWND hwnd, LONG cchBufferMax, PCH pchBuffer) {
  Window* w = findOrFail(hwnd);
  LONG n = 0;
  if (w && pchBuffer && cchBufferMax > 0) {
    // One byte is kept for the terminator: "hello" into a buffer of 4 gives "hel" and returns 3. A
    // null or empty buffer gives 0 and sets no error.
    n = LONG(std::min<size_t>(w->text.size(), size_t(cchBufferMax - 1)));
    std::memcpy(pchBuffer, w->text.data(), size_t(n));
    pchBuffer[n] = 0;
  }
  OS2X_TRACE("pm", "WinQueryWindowText(%u, %d) = %d", hwnd, cchBufferMax, n);
  return n;
}

// ---- presentation parameters as windows keep them -------------------------------------------
namespace pm::win {

ULONG readUlong(const BYTE* p) {
  ULONG v;
  // Copied bytewise because an entry whose length is no multiple of 4 leaves the next one
  // unaligned.
  std::memcpy(&v, p, sizeof v);
  return v;
}

namespace {

Window* inheritFrom(const Window& w) {
  // The owner comes before the parent, and the climb ends below the desktop and the object window.
  HWND next = w.owner ? w.owner : w.parent;
  return next && next != HWND_DESKTOP && next != HWND_OBJECT ? find(next) : nullptr;
}

}  // namespace

// The first window from w up its owners/parents that has id1 or id2 (id1 first at each step).
const std::vector<BYTE>* lookUpPresParam(const Window& w, ULONG id1, ULONG id2, bool inherit,
                                         ULONG* found) {
  for (const Window* p = &w; p; p = inherit ? inheritFrom(*p) : nullptr) {
    // Both ids are tried on one window before the next is looked at, so id2 on w itself beats id1
    // on its owner. An id of 0 is skipped, which lets a caller ask for one only.
    for (ULONG id : {id1, id2}) {
      if (!id) continue;
      auto it = p->presParams.find(id);
      if (it == p->presParams.end()) continue;
      *found = id;
      return &it->second;
    }
  }
  return nullptr;
}

// PRESPARAMS: ULONG cb (the bytes that follow), then entries of ULONG id, ULONG cb, BYTE ab[cb].
bool parsePresParams(Window& w, const void* pPresParams) {
  if (!pPresParams) return true;
  const BYTE* p = static_cast<const BYTE*>(pPresParams);
  ULONG total = readUlong(p);
  const BYTE* at = p + 4;
  const BYTE* end = at + total;
  while (at < end) {
    // The 8 bytes of id and length must be there before the length is read. It is then compared
    // with what remains, not added to at, so a huge value cannot wrap. With 20 bytes left, a
    // length of 12 just fits.
    if (end - at < 8 || ULONG(end - at - 8) < readUlong(at + 4)) {
      os2x::unsupported("pm", "WinCreateWindow", "a malformed PRESPARAMS block");
      setLastError(PMERR_INVALID_PARAMETERS);
      return false;
    }
    ULONG id = readUlong(at), cb = readUlong(at + 4);
    // An id that occurs twice keeps its last value. Entries stored before a malformed one stay,
    // but makeWindow() frees the whole window then.
    w.presParams[id].assign(at + 8, at + 8 + cb);
    at += 8 + cb;
  }
  return true;
}

}  // namespace pm::win

namespace pm {

std::string windowFontName(HWND hwnd) {
  Window* w = find(hwnd);
  ULONG found = 0;
  const std::vector<BYTE>* v = w ? lookUpPresParam(*w, PP_FONTNAMESIZE, 0, true, &found) : nullptr;
  if (!v) return {};
  std::string s(v->begin(), v->end());
  // Cuts at the first zero byte; a value without one is taken whole.
  return s.substr(0, s.find('\0'));
}

}  // namespace pm

// ---- desktop -------------------------------------------------------------------------------
namespace os2x::pm {

void setDesktopSize(LONG cx, LONG cy) {
  OS2X_TRACE("pm", "setDesktopSize(%d, %d)", cx, cy);
  desktop().cx = std::max<LONG>(cx, 0);
  desktop().cy = std::max<LONG>(cy, 0);
  // Lets the next takeLayoutChange() report the new size.
  noteLayoutChange();
}

SIZEL desktopSize() { return SIZEL{desktop().cx, desktop().cy}; }

}  // namespace os2x::pm
