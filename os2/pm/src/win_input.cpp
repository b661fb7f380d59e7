// win_input.cpp - pointer and keyboard input from the front end, click and motion synthesis,
// capture, focus, the system values, and taking messages off the queue (input finds its window
// only then).
#include "win_state.h"

#include <os2x/pm.h>

#include <cstdlib>

namespace pm::win {
namespace {

// What one button did last. pressButton replaces it as a whole, inputPointer sets moved, and
// releaseButton reads moved to choose between a click and a motion end.
struct Button {
  bool down = false;
  bool moved = false;  // went past the motion-start distance since the press
  POINTL pressAt{0, 0};
  bool armed = false;  // the last press may be the first half of a double click
  ULONG lastPressTime = 0;
  POINTL lastPressAt{0, 0};
};

struct Input {
  HWND capture = 0;
  HWND focus = 0;
  HWND hover = 0;  // the window the pointer was over as of the input taken last (not the desktop)
  ULONG modifiers = 0;
  Button buttons[3];
};

Input& input() {
  static Input in;
  return in;
}

// Messages of button 1..3: down, up, double click, click, motion start, motion end.
struct ButtonMsgs {
  ULONG down, up, dblclk, click, motionStart, motionEnd;
};
// Indexed by button number minus 1. The initialisers are positional, so their order has to follow
// the fields of ButtonMsgs.
constexpr ButtonMsgs kButtonMsgs[3] = {
    {WM_BUTTON1DOWN, WM_BUTTON1UP, WM_BUTTON1DBLCLK, WM_BUTTON1CLICK, WM_BUTTON1MOTIONSTART,
     WM_BUTTON1MOTIONEND},
    {WM_BUTTON2DOWN, WM_BUTTON2UP, WM_BUTTON2DBLCLK, WM_BUTTON2CLICK, WM_BUTTON2MOTIONSTART,
     WM_BUTTON2MOTIONEND},
    {WM_BUTTON3DOWN, WM_BUTTON3UP, WM_BUTTON3DBLCLK, WM_BUTTON3CLICK, WM_BUTTON3MOTIONSTART,
     WM_BUTTON3MOTIONEND},
};

// Input goes to the queue of the thread that reports it; a front end without a queue of its
// own feeds the queue of the first window.
Queue* inputQueue() {
  if (Queue* q = currentQueue()) return q;
  // Takes the first top-level window in child order that has a queue. With none, the result is
  // null and callers drop the input.
  for (HWND h : desktop().children)
    if (Window* w = find(h))
      if (Queue* q = queueOf(w->hmq)) return q;
  return nullptr;
}

void queueInput(ULONG msg, ULONG kc, bool toPointer = false) {
  Queue* q = inputQueue();
  if (!q) return;
  Entry e;
  e.input = true;
  e.toPointer = toPointer;
  e.kc = kc;
  e.qmsg = QMSG{0, msg, nullptr, nullptr, nowMs(), reportedPos(), 0};
  postInput(*q, e);
}

// One axis is enough, and the limit itself still counts as near: with cx = 4, a shift of 4 is not
// beyond and a shift of 5 is.
bool beyond(POINTL a, POINTL b, LONG cx, LONG cy) {
  return std::labs(long(a.x) - b.x) > cx || std::labs(long(a.y) - b.y) > cy;
}

// Wheel steps and WM_CONTEXTMENU count as mouse messages too, so they are aimed by capture or
// pointer position, not by focus.
bool isMouseMessage(ULONG msg) { return msg != WM_CHAR; }

// Keys go to the focus window, then to the capture window, then to the topmost visible top-level
// window. Children are stored bottom to top, hence the reverse walk.
HWND keyTarget() {
  Input& in = input();
  if (find(in.focus)) return in.focus;
  if (find(in.capture)) return in.capture;
  const auto& tops = desktop().children;
  for (auto it = tops.rbegin(); it != tops.rend(); ++it)
    if (Window* w = find(*it); w && (w->style & WS_VISIBLE)) return *it;
  return HWND_DESKTOP;
}

void pressButton(int i, ULONG kc) {
  Button& b = input().buttons[i];
  POINTL at = reportedPos();
  ULONG now = nowMs();
  bool dbl = b.armed && now - b.lastPressTime <= ULONG(sysValue(SV_DBLCLKTIME)) &&
             !beyond(at, b.lastPressAt, sysValue(SV_CXDBLCLK), sysValue(SV_CYDBLCLK));
  b = Button{true, false, at, !dbl, now, at};
  queueInput(dbl ? kButtonMsgs[i].dblclk : kButtonMsgs[i].down, kc);
}

// The up message goes first, then either the motion end or the click. A press that turned into a
// drag therefore yields neither a click nor a context menu.
void releaseButton(int i, ULONG kc) {
  Button& b = input().buttons[i];
  b.down = false;
  queueInput(kButtonMsgs[i].up, kc);
  if (b.moved) {
    queueInput(kButtonMsgs[i].motionEnd, kc);
    return;
  }
  queueInput(kButtonMsgs[i].click, kc);
  // Index 1 is button 2. The context menu is flagged for the window under the pointer, even while
  // another window holds the capture.
  if (i == 1) queueInput(WM_CONTEXTMENU, kc, true);
}

}  // namespace

HWND captureWindow() { return find(input().capture) ? input().capture : 0; }

// Falls back to the desktop instead of 0, because resolveInput dereferences the window that it
// finds for the result.
HWND windowUnder(POINTL pt) {
  HWND h = WinWindowFromPoint(HWND_DESKTOP, &pt, TRUE);
  return h ? h : HWND_DESKTOP;
}

// Completes an input entry at the moment it is taken, so the target reflects the capture, focus
// and window layout of that moment and not those at the time of the event.
void resolveInput(Entry& e) {
  QMSG& m = e.qmsg;
  if (!isMouseMessage(m.msg)) {
    // inputKey has already packed both parameters of a key, so only the window is missing.
    m.hwnd = keyTarget();
    return;
  }
  HWND cap = captureWindow();
  m.hwnd = cap && !e.toPointer ? cap : windowUnder(m.ptl);
  if (m.msg == WM_VSCROLL) {  // a wheel step: kc holds its SB_ command
    // The first parameter names the scrolled control by window id. The second has slider position
    // 0 in its low half and the command in its high half.
    m.mp1 = MPFROMSHORT(USHORT(find(m.hwnd)->id));
    m.mp2 = MPFROM2SHORT(0, USHORT(e.kc));
    return;
  }
  // Turns desktop coordinates into window coordinates: pointer (120, 80) with the window's origin
  // at (100, 50) gives (20, 30). With capture the pointer may lie outside the window, and the
  // values can then be negative.
  POINTL o = desktopOrigin(*find(m.hwnd));
  m.mp1 = MPFROM2SHORT(SHORT(m.ptl.x - o.x), SHORT(m.ptl.y - o.y));
  m.mp2 = m.msg == WM_CONTEXTMENU ? MPFROM2SHORT(0, TRUE) : MPFROM2SHORT(HT_NORMAL, e.kc);
}

// Shared by the click and motion logic here and by WinQuerySysValue. A negative result means an
// unknown index, so a real value must not be negative.
LONG sysValue(LONG sv) {
  switch (sv) {
    case SV_SWAPBUTTON:
      return 0;
    case SV_DBLCLKTIME:
      return 500;
    case SV_CXDBLCLK:
      return 4;
    case SV_CYDBLCLK:
      return 4;
    case SV_CXSCREEN:
      return desktop().cx;
    case SV_CYSCREEN:
      return desktop().cy;
    case SV_CMOUSEBUTTONS:
      return 3;
    case SV_CXMOTIONSTART:
      return 4;
    case SV_CYMOTIONSTART:
      return 4;
    default:
      return -1;
  }
}

}  // namespace pm::win

using namespace pm::win;
using pm::setLastError;

// ---- pointer, capture, focus ---------------------------------------------------------------
BOOL APIENTRY WinQueryPointerPos(HWND hwndDesktop, PPOINTL pptl) {
  bool ok = pptl != nullptr;
  if (ok)
    *pptl = pointerPos();
  else
    setLastError(PMERR_INVALID_PARAMETERS);
  OS2X_TRACE("pm", "WinQueryPointerPos(%u) = %d (%d, %d)", hwndDesktop, ok, pointerPos().x,
             pointerPos().y);
  return ok;
}

BOOL APIENTRY WinSetCapture(HWND hwndDesktop, HWND hwnd) {
  bool release = hwnd == NULLHANDLE || hwnd == HWND_DESKTOP;
  bool ok = release || find(hwnd);
  if (!ok)
    setLastError(PMERR_INVALID_HWND);
  else if (release) {
    // Has to be read before the capture is cleared. Releasing when no live window had the capture
    // queues no extra move.
    bool had = captureWindow() != 0;
    input().capture = 0;
    // the window under the pointer learns that it has the pointer again
    if (had) queueInput(WM_MOUSEMOVE, input().modifiers);
  } else {
    input().capture = hwnd;
  }
  OS2X_TRACE("pm", "WinSetCapture(%u, %u) = %d", hwndDesktop, hwnd, ok);
  return ok;
}

HWND APIENTRY WinQueryCapture(HWND hwndDesktop) {
  HWND r = captureWindow();
  OS2X_TRACE("pm", "WinQueryCapture(%u) = %u", hwndDesktop, r);
  return r;
}

BOOL APIENTRY WinSetFocus(HWND hwndDesktop, HWND hwndSetFocus) {
  bool clear = hwndSetFocus == NULLHANDLE || hwndSetFocus == HWND_DESKTOP;
  bool ok = clear || find(hwndSetFocus);
  if (!ok) setLastError(PMERR_INVALID_HWND);
  // A focus window that no longer exists counts as no focus, so no message is sent to it.
  HWND old = find(input().focus) ? input().focus : 0;
  HWND now = clear ? 0 : hwndSetFocus;
  if (ok && old != now) {
    // Stored before the messages go out, so a handler that asks for the focus already gets the new
    // window. The loser is told first, then the winner; each gets the other's handle.
    input().focus = now;
    if (old) WinSendMsg(old, WM_SETFOCUS, MPFROMHWND(now), MPFROMLONG(FALSE));
    if (now) WinSendMsg(now, WM_SETFOCUS, MPFROMHWND(old), MPFROMLONG(TRUE));
  }
  OS2X_TRACE("pm", "WinSetFocus(%u, %u) = %d", hwndDesktop, hwndSetFocus, ok);
  return ok;
}

HWND APIENTRY WinQueryFocus(HWND hwndDesktop) {
  HWND r = find(input().focus) ? input().focus : 0;
  OS2X_TRACE("pm", "WinQueryFocus(%u) = %u", hwndDesktop, r);
  return r;
}

LONG APIENTRY WinQuerySysValue(HWND hwndDesktop, LONG iSysValue) {
  LONG v = sysValue(iSysValue);
  // An unknown index gives 0 and sets the error; the internal -1 does not reach the caller.
  if (v < 0) {
    setLastError(PMERR_PARAMETER_OUT_OF_RANGE);
    v = 0;
  }
  OS2X_TRACE("pm", "WinQuerySysValue(%u, %d) = %d", hwndDesktop, iSysValue, v);
  return v;
}

// ---- taking messages from the queue ---------------------------------------------------------
namespace pm::win {
namespace {

// The pair 0, 0 means no filter; other pairs are a range that includes both ends.
bool inRange(ULONG msg, ULONG first, ULONG last) {
  return (first == 0 && last == 0) || (msg >= first && msg <= last);
}

// Climbs the parent links from hwnd. A window that no longer exists has no ancestors and does not
// even match itself.
bool isDescendantOrSelf(HWND hwnd, HWND ancestor) {
  for (Window* w = find(hwnd); w; w = w->parent ? find(w->parent) : nullptr)
    if (w->hwnd == ancestor) return true;
  return false;
}

bool matches(const QMSG& m, HWND hwndFilter, ULONG first, ULONG last) {
  return inRange(m.msg, first, last) && (!hwndFilter || isDescendantOrSelf(m.hwnd, hwndFilter));
}

// Takes (or, without remove, copies) the first message of the queue that passes the filter:
// posted messages, then input, then WM_PAINT, then WM_TIMER of a timer due by timersBy.
bool takeAny(Queue& q, QMSG* out, HWND hwndFilter, ULONG first, ULONG last, bool remove,
             Clock::time_point timersBy) {
  std::unique_lock<std::mutex> g(q.lock);
  // Many windows may each have a message queued (one notice for each): a window without
  // children and without posted messages of its own is answered without walking them.
  const Window* filter = hwndFilter && !q.postedTo.count(hwndFilter) ? find(hwndFilter) : nullptr;
  if (!filter || !filter->children.empty()) {
    for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
      if (!matches(it->qmsg, hwndFilter, first, last)) continue;
      *out = it->qmsg;
      if (remove) q.unpost(it);
      return true;
    }
  }
  for (auto it = q.input.begin(); it != q.input.end();) {
    // The pointer going from one window to another: WM_MOUSELEAVE for the one it left first.
    const ULONG kind = it->qmsg.msg;
    if (kind == WM_MOUSEMOVE || kind == WM_MOUSELEAVE) {
      // Found only when asked: a peek for other windows or messages (each of many widgets
      // dropping its queued notices) must not walk the window tree.
      HWND now = 0;
      bool known = kind == WM_MOUSELEAVE;
      auto under = [&] {
        if (!known) {
          const HWND h = windowUnder(it->qmsg.ptl);
          now = h == HWND_DESKTOP ? 0 : h;
          known = true;
        }
        return now;
      };
      HWND was = find(input().hover) ? input().hover : 0;
      QMSG m{was, WM_MOUSELEAVE, MPFROMHWND(was), nullptr, it->qmsg.time, it->qmsg.ptl, 0};
      if (was && matches(m, hwndFilter, first, last) && was != under()) {
        m.mp2 = MPFROMHWND(now);
        *out = m;
        if (remove) {
          input().hover = now;
          if (kind == WM_MOUSELEAVE) q.input.erase(it);
        }
        return true;
      }
      if (kind == WM_MOUSELEAVE) {  // nothing (more) to tell
        if (remove) input().hover = 0;
        it = remove ? q.input.erase(it) : std::next(it);
        continue;
      }
      if (remove && inRange(kind, first, last)) input().hover = under();
    }
    if (!inRange(it->qmsg.msg, first, last)) {  // its target is not looked for
      ++it;
      continue;
    }
    Entry e = *it;
    resolveInput(e);
    if (!matches(e.qmsg, hwndFilter, first, last)) {
      ++it;
      continue;
    }
    *out = e.qmsg;
    if (remove) {
      q.input.erase(it);
      setPointerPos(e.qmsg.ptl);  // what the handler asks WinQueryPointerPos
    }
    return true;
  }
  g.unlock();
  HWND paint = 0;
  paintPending(q, &paint);
  if (paint) {
    QMSG m{paint, WM_PAINT, nullptr, nullptr, nowMs(), pointerPos(), 0};
    if (matches(m, hwndFilter, first, last)) {
      *out = m;
      return true;
    }
  }
  g.lock();
  return takeTimer(q, out, hwndFilter, first, last, remove, timersBy);
}

bool take(Queue& q, QMSG* out, HWND hwndFilter, ULONG first, ULONG last, bool remove,
          Clock::time_point timersBy) {
  if (!takeAny(q, out, hwndFilter, first, last, remove, timersBy)) return false;
  if (remove) {
    std::lock_guard<std::mutex> g(q.lock);
    q.last = *out;
  }
  return true;
}

// The queue is that of the calling thread; hab does not choose it.
Queue* checkedQueue(HAB hab) {
  Queue* q = currentQueue();
  if (!q) setLastError(PMERR_NO_MSG_QUEUE);
  return q;
}

}  // namespace
}  // namespace pm::win

BOOL APIENTRY WinGetMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst,
                        ULONG msgFilterLast) {
  Queue* q = checkedQueue(hab);
  bool got = false;
  while (q && pqmsg && !got) {
    unsigned long seen = 0;
    {
      std::lock_guard<std::mutex> g(q->lock);
      seen = q->changes;
    }
    const Clock::time_point at = Clock::now();
    got = take(*q, pqmsg, hwndFilter, msgFilterFirst, msgFilterLast, true, at);
    if (!got) {
      // Until a post, input or a timer's start or due time, even one that came while the queue
      // was read; WM_PAINT comes only from this thread's own calls.
      std::unique_lock<std::mutex> g(q->lock);
      const Clock::time_point due = nextTimerDue(*q);
      auto changed = [&] { return q->changes != seen; };
      if (due == Clock::time_point::max() || due <= at)  // none, or one the filter left
        q->wake.wait(g, changed);
      else
        q->wake.wait_until(g, due, changed);
    }
  }
  BOOL r = got && pqmsg->msg != WM_QUIT;
  OS2X_TRACE("pm", "WinGetMsg(%u) = %d (hwnd %u msg 0x%x)", hab, r, got ? pqmsg->hwnd : 0,
             got ? pqmsg->msg : 0);
  return r;
}

namespace {

BOOL peekMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst, ULONG msgFilterLast,
             ULONG fl, Clock::time_point timersBy) {
  Queue* q = checkedQueue(hab);
  bool got =
      q && pqmsg &&
      take(*q, pqmsg, hwndFilter, msgFilterFirst, msgFilterLast, (fl & PM_REMOVE) != 0, timersBy);
  OS2X_TRACE("pm", "WinPeekMsg(%u, 0x%x) = %d (hwnd %u msg 0x%x)", hab, fl, got,
             got ? pqmsg->hwnd : 0, got ? pqmsg->msg : 0);
  return got;
}

}  // namespace

BOOL APIENTRY WinPeekMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst,
                         ULONG msgFilterLast, ULONG fl) {
  return peekMsg(hab, pqmsg, hwndFilter, msgFilterFirst, msgFilterLast, fl, Clock::now());
}

BOOL APIENTRY WinQueryMsgPos(HAB hab, PPOINTL pptl) {
  Queue* q = checkedQueue(hab);
  bool ok = q && pptl;
  if (q && !pptl) setLastError(PMERR_INVALID_PARAMETERS);
  if (ok) {
    std::lock_guard<std::mutex> g(q->lock);
    *pptl = q->last.ptl;
  }
  OS2X_TRACE("pm", "WinQueryMsgPos(%u) = %d (%d, %d)", hab, ok, ok ? pptl->x : 0, ok ? pptl->y : 0);
  return ok;
}

ULONG APIENTRY WinQueryMsgTime(HAB hab) {
  Queue* q = checkedQueue(hab);
  ULONG t = 0;
  if (q) {
    std::lock_guard<std::mutex> g(q->lock);
    t = q->last.time;
  }
  OS2X_TRACE("pm", "WinQueryMsgTime(%u) = %u", hab, t);
  return t;
}

namespace os2x::pm {

namespace {

// A WM_PAINT that left the update region as it was would come back forever: such a window's
// region is validated, so that draining the queue ends.
void dispatchPaint(HAB hab, QMSG& m) {
  Window* w = find(m.hwnd);
  ULONG serial = w ? w->updateSerial : 0;
  WinDispatchMsg(hab, &m);
  // The handler may have destroyed the window, so the earlier pointer cannot be reused.
  w = find(m.hwnd);
  // An equal serial means that nothing was invalidated during the dispatch. If it was 7 and is
  // still 7 with a region left, the paint was ignored and the region is dropped; at 8 there is new
  // damage, which stays for another WM_PAINT.
  if (w && w->updateSerial == serial && !w->update.empty()) w->update.clear();
}

}  // namespace

bool pumpMessages(HAB hab) {
  QMSG m;
  // A timer fires at most once a drain, however short its period, so that draining ends.
  const Clock::time_point start = Clock::now();
  while (peekMsg(hab, &m, 0, 0, 0, PM_REMOVE, start)) {
    if (m.msg == WM_QUIT) return false;
    if (m.msg == WM_PAINT)
      dispatchPaint(hab, m);
    else
      WinDispatchMsg(hab, &m);
  }
  return true;
}

}  // namespace os2x::pm

// ---- input from the front end --------------------------------------------------------------
namespace os2x::pm {

void inputPointer(LONG x, LONG y) {
  OS2X_TRACE("pm", "inputPointer(%d, %d)", x, y);
  Input& in = input();
  // A report of where the pointer already is (a button's report repeats it) is no motion.
  if (reportedPos().x == x && reportedPos().y == y) return;
  setReportedPos(POINTL{x, y});
  queueInput(WM_MOUSEMOVE, in.modifiers);
  LONG cx = sysValue(SV_CXMOTIONSTART), cy = sysValue(SV_CYMOTIONSTART);
  for (int i = 0; i < 3; ++i) {
    Button& b = in.buttons[i];
    if (b.down && !b.moved && beyond(reportedPos(), b.pressAt, cx, cy)) {
      b.moved = true;
      queueInput(kButtonMsgs[i].motionStart, in.modifiers);
    }
  }
}

// Queues one message for each step: -3 gives three SB_LINEDOWN, and 0 gives nothing.
void inputWheel(int steps) {
  OS2X_TRACE("pm", "inputWheel(%d)", steps);
  for (int i = 0; i < std::abs(steps); ++i)
    queueInput(WM_VSCROLL, steps > 0 ? SB_LINEUP : SB_LINEDOWN);
}

void inputButton(int button, bool down, ULONG kcFlags) {
  OS2X_TRACE("pm", "inputButton(%d, %d, 0x%x)", button, down, kcFlags);
  if (button < 1 || button > 3) {
    os2x::unsupported("pm", "inputButton", "a button other than 1, 2 or 3");
    return;
  }
  int i = button - 1;
  ULONG kc = (kcFlags | input().modifiers) & (KC_SHIFT | KC_CTRL | KC_ALT);
  // A repeated press or a release without a press is ignored, so downs and ups alternate for each
  // button.
  if (down && !input().buttons[i].down)
    pressButton(i, kc);
  else if (!down && input().buttons[i].down)
    releaseButton(i, kc);
}

void inputKey(USHORT vk, USHORT ch, ULONG kcFlags) {
  OS2X_TRACE("pm", "inputKey(0x%x, 0x%x, 0x%x)", vk, ch, kcFlags);
  Queue* q = inputQueue();
  if (!q) return;
  USHORT fs = USHORT(kcFlags | (ch ? KC_CHAR : 0) | (vk ? KC_VIRTUALKEY : 0));
  Entry e;
  e.input = true;
  e.qmsg = QMSG{0, WM_CHAR, MPFROMSH2CH(fs, 1, 0), MPFROM2SHORT(ch, vk), nowMs(), reportedPos(), 0};
  postInput(*q, e);
}

void inputPointerLeft() {
  OS2X_TRACE("pm", "inputPointerLeft()");
  Queue* q = inputQueue();
  if (!q) return;
  Entry e;
  e.input = true;
  e.qmsg = QMSG{0, WM_MOUSELEAVE, nullptr, nullptr, nowMs(), reportedPos(), 0};
  postInput(*q, e);
}

// Replaces the whole stored set. Pointer moves use it as it is, and inputButton adds it to the
// flags of its own event.
void inputModifiers(ULONG kcFlags) {
  OS2X_TRACE("pm", "inputModifiers(0x%x)", kcFlags);
  input().modifiers = kcFlags & (KC_SHIFT | KC_CTRL | KC_ALT);
}

}  // namespace os2x::pm
