// win_tree.cpp - the window tree's changes: creating, destroying, moving and showing windows,
// with what they send and repaint, a queue's windows at its end, and the default window
// procedure.
#include "win_state.h"

#include <os2x/pm.h>

#include <vector>

using namespace pm::win;
using pm::setLastError;

// ---- creation, destruction, position: what they send and repaint -------------------------
HWND APIENTRY WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x,
                              LONG y, LONG cx, LONG cy, HWND hwndOwner, HWND hwndInsertBehind,
                              ULONG id, PVOID pCtlData, PVOID pPresParams) {
  const WindowClass* cls = findClass(pszClass);
  Queue* q = currentQueue();
  HWND hwnd = 0;
  if (!find(hwndParent))
    setLastError(PMERR_INVALID_HWND);
  else if (!cls)
    setLastError(PMERR_INVALID_PARAMETERS);
  else if (!q)
    setLastError(PMERR_NO_MSG_QUEUE);
  else {
    // The window belongs to the calling thread's queue, which is why creation needs one.
    Window* w = makeWindow(hwndParent, *cls, pszName, flStyle, x, y, cx, cy, hwndOwner, id, q->hmq,
                           pPresParams);
    if (w) {
      hwnd = w->hwnd;
      // Linked before WM_CREATE goes out, so that the procedure already finds the window in the
      // tree and can create children in it.
      linkToParent(*w, hwndInsertBehind);
      if (isTopLevel(*w)) noteLayoutChange();
      // A non-null answer to WM_CREATE refuses the window.
      if (WinSendMsg(hwnd, WM_CREATE, pCtlData, nullptr)) {
        WinDestroyWindow(hwnd);
        // Set after the destruction, because the WM_DESTROY handlers run in there may leave errors
        // of their own.
        setLastError(PMERR_INVALID_PARAMETERS);
        hwnd = 0;
      } else if (Window* made = find(hwnd); made && isShowing(*made)) {
        // The handle is looked up again after WM_CREATE because the procedure may have destroyed
        // the window, which would leave w dangling.
        invalidate(*made, nullptr, true);
      }
    }
  }
  OS2X_TRACE("pm", "WinCreateWindow(%u, %s, %s, 0x%x, %d, %d, %d, %d, %u, %u, %u) = %u", hwndParent,
             pszClass ? pszClass : "(null)", pszName ? pszName : "(null)", flStyle, x, y, cx, cy,
             hwndOwner, hwndInsertBehind, id, hwnd);
  return hwnd;
}

namespace {

void destroyTree(HWND hwnd) {
  Window* w = find(hwnd);
  if (!w || w->destroying) return;
  // Marked before anything is sent, so a WM_DESTROY handler that destroys this window again, or an
  // ancestor already going down, returns at once instead of recursing.
  w->destroying = true;
  // A copy of the handles, since each nested call takes a child out of the list. A child that a
  // handler destroyed meanwhile is no longer found and is skipped.
  std::vector<HWND> kids(w->children.begin(), w->children.end());
  for (HWND k : kids) destroyTree(k);
  // The children are gone by now, but the window itself can still be found and used by its
  // procedure. Its memory is freed last.
  WinSendMsg(hwnd, WM_DESTROY, nullptr, nullptr);
  releasePSsOf(hwnd);
  dropWindow(hwnd);
}

}  // namespace

BOOL APIENTRY WinDestroyWindow(HWND hwnd) {
  Window* w = find(hwnd);
  bool ok = w && hwnd != HWND_DESKTOP && hwnd != HWND_OBJECT;
  if (!ok) {
    setLastError(PMERR_INVALID_HWND);
  } else {
    // what it covered in its parent shows again
    Window* p = find(w->parent);
    // Visibility and rectangle are read now, because w is freed by destroyTree. The parent is
    // looked up again afterwards, as a handler may have destroyed it.
    bool exposes = p && !isTopLevel(*w) && isShowing(*w);
    RECTL rcl{w->x, w->y, w->x + w->cx, w->y + w->cy};
    HWND parent = w->parent;
    destroyTree(hwnd);
    if (exposes && (p = find(parent))) invalidate(*p, &rcl, true);
  }
  OS2X_TRACE("pm", "WinDestroyWindow(%u) = %d", hwnd, ok);
  return ok;
}

namespace {

// What changed on screen: the parent shows again where the window was, the window is drawn
// where it is now. A top-level window has its own surface, so its moves expose nothing.
void repaintAfter(HWND hwnd, const Placement& before, ULONG fl) {
  // Works from the handle, since the WM_SHOW and WM_SIZE handlers have run since the change. The
  // placement is read afresh too, so a move made inside a handler is counted.
  Window* w = find(hwnd);
  if (!w || (fl & SWP_NOREDRAW)) return;
  Placement now = placementOf(*w);
  bool changed = before.x != now.x || before.y != now.y || before.cx != now.cx ||
                 before.cy != now.cy || before.visible != now.visible || (fl & SWP_ZORDER);
  if (!changed) return;
  Window* p = find(w->parent);
  if (before.visible && p && !isTopLevel(*w) && p->hwnd != HWND_DESKTOP) {
    RECTL old{before.x, before.y, before.x + before.cx, before.y + before.cy};
    invalidate(*p, &old, true);
  }
  // A top-level window that was only moved or restacked keeps the contents of its surface and
  // needs no drawing.
  bool redraw = !isTopLevel(*w) || before.cx != now.cx || before.cy != now.cy ||
                before.visible != now.visible;
  if (now.visible && redraw) invalidate(*w, nullptr, true);
}

}  // namespace

BOOL APIENTRY WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy,
                              ULONG fl) {
  Window* w = find(hwnd);
  bool ok = w && hwnd != HWND_DESKTOP && hwnd != HWND_OBJECT;
  if (!ok)
    setLastError(PMERR_INVALID_HWND);
  else {
    // The messages follow from what differs, not from the flags: SWP_SIZE with the size it already
    // has sends no WM_SIZE.
    Placement before = placementOf(*w);
    applyPlacement(*w, hwndInsertBehind, x, y, cx, cy, fl);
    Placement now = placementOf(*w);
    if (isTopLevel(*w) && fl & (SWP_MOVE | SWP_SIZE | SWP_ZORDER | SWP_SHOW | SWP_HIDE))
      noteLayoutChange();
    if (before.visible != now.visible) WinSendMsg(hwnd, WM_SHOW, MPFROMLONG(now.visible), 0);
    if (before.cx != now.cx || before.cy != now.cy)
      WinSendMsg(hwnd, WM_SIZE, MPFROM2SHORT(before.cx, before.cy), MPFROM2SHORT(now.cx, now.cy));
    repaintAfter(hwnd, before, fl);
  }
  OS2X_TRACE("pm", "WinSetWindowPos(%u, %u, %d, %d, %d, %d, 0x%x) = %d", hwnd, hwndInsertBehind, x,
             y, cx, cy, fl, ok);
  return ok;
}

BOOL APIENTRY WinShowWindow(HWND hwnd, BOOL fShow) {
  OS2X_TRACE("pm", "WinShowWindow(%u, %d)", hwnd, fShow);
  // The zero position and size are ignored, since neither SWP_MOVE nor SWP_SIZE is given.
  return WinSetWindowPos(hwnd, 0, 0, 0, 0, 0, fShow ? SWP_SHOW : SWP_HIDE);
}

namespace {

void destroyWindowsOf(HMQ hmq) {
  for (HWND root : {HWND_DESKTOP, HWND_OBJECT}) {
    const auto& children = find(root)->children;
    // Copied because destroying windows changes the list. One window's handlers may also destroy
    // another in it, hence the lookup of each handle.
    std::vector<HWND> tops(children.begin(), children.end());
    for (HWND h : tops)
      if (Window* w = find(h); w && w->hmq == hmq) WinDestroyWindow(h);
  }
}

}  // namespace

BOOL APIENTRY WinDestroyMsgQueue(HMQ hmq) {
  Queue* q = queueOf(hmq);
  // A queue can be ended only by the thread that has it.
  bool ok = q && q == currentQueue();
  if (!ok)
    setLastError(PMERR_INVALID_HMQ);
  else {
    // The windows go first: their WM_DESTROY handlers may still post to this queue, and
    // detachQueue then throws away what they posted.
    destroyWindowsOf(hmq);
    detachQueue(*q);
  }
  OS2X_TRACE("pm", "WinDestroyMsgQueue(%u) = %d", hmq, ok);
  return ok;
}

// ---- the default window procedure ------------------------------------------------------------
namespace {

bool passedToOwner(ULONG msg) {
  switch (msg) {
    case WM_BUTTON1CLICK:
    case WM_BUTTON2CLICK:
    case WM_BUTTON3CLICK:
    case WM_BUTTON1DBLCLK:
    case WM_BUTTON2DBLCLK:
    case WM_BUTTON3DBLCLK:
    case WM_BUTTON1MOTIONSTART:
    case WM_BUTTON2MOTIONSTART:
    case WM_BUTTON3MOTIONSTART:
    case WM_BUTTON1MOTIONEND:
    case WM_BUTTON2MOTIONEND:
    case WM_BUTTON3MOTIONEND:
    case WM_CONTEXTMENU:
    case WM_BEGINDRAG:
    case WM_ENDDRAG:
    case WM_CHAR:
      return true;
    default:
      return false;
  }
}

}  // namespace

MRESULT APIENTRY WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  OS2X_TRACE("pm", "WinDefWindowProc(%u, 0x%x, %p, %p)", hwnd, msg, mp1, mp2);
  Window* w = findOrFail(hwnd);
  if (!w) return nullptr;
  if (msg == WM_PAINT) {
    RECTL rcl;
    // Begins and ends painting without drawing, so that the update region is validated and
    // WM_PAINT does not keep coming back.
    WinEndPaint(WinBeginPaint(hwnd, NULLHANDLE, &rcl));
    return nullptr;
  }
  if (msg == WM_CLOSE) {
    // The window itself stays; what follows is left to the loop that takes WM_QUIT.
    WinPostMsg(hwnd, WM_QUIT, nullptr, nullptr);
    return nullptr;
  }
  // If the owner's procedure also ends up here, the message climbs from owner to owner until a
  // window handles it or has no owner. Parents are not tried.
  if (passedToOwner(msg) && w->owner) return WinSendMsg(w->owner, msg, mp1, mp2);
  return nullptr;
}
