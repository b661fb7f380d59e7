// win_queue.cpp - anchor blocks, message queues, sending, posting, dispatch, the default
// window procedure and WinGetLastError.
#include "win_state.h"

#include <os2x/pm.h>

#include <chrono>

namespace pm::win {
namespace {

constexpr HMQ kFirstHmq = 0x10;
constexpr HAB kFirstHab = 0x20;

struct Queues {
  std::mutex lock;                            // guards the table, not the queues in it
  std::vector<std::unique_ptr<Queue>> table;  // index = hmq - kFirstHmq; never reused
  std::function<void()> wakeHook;
  HAB nextHab = kFirstHab;
};

Queues& queues() {
  static Queues q;
  return q;
}

thread_local Queue* tlsQueue = nullptr;
thread_local HAB tlsHab = 0;
thread_local ERRORID tlsError = 0;
thread_local HWND tlsDispatching = 0;  // the window whose procedure runs now

void wakeUp(Queue& q) {
  q.wake.notify_all();
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> g(queues().lock);
    hook = queues().wakeHook;
  }
  if (hook) hook();
}

bool inRange(ULONG msg, ULONG first, ULONG last) {
  return (first == 0 && last == 0) || (msg >= first && msg <= last);
}

bool isDescendantOrSelf(HWND hwnd, HWND ancestor) {
  for (Window* w = find(hwnd); w; w = w->parent ? find(w->parent) : nullptr)
    if (w->hwnd == ancestor) return true;
  return false;
}

bool matches(const QMSG& m, HWND hwndFilter, ULONG first, ULONG last) {
  return inRange(m.msg, first, last) && (!hwndFilter || isDescendantOrSelf(m.hwnd, hwndFilter));
}

// Takes (or, without remove, copies) the first message of the queue that passes the filter:
// posted messages, then input, then WM_PAINT.
bool take(Queue& q, QMSG* out, HWND hwndFilter, ULONG first, ULONG last, bool remove) {
  std::unique_lock<std::mutex> g(q.lock);
  for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
    if (!matches(it->qmsg, hwndFilter, first, last)) continue;
    *out = it->qmsg;
    if (remove) q.posted.erase(it);
    return true;
  }
  for (auto it = q.input.begin(); it != q.input.end(); ++it) {
    Entry e = *it;
    resolveInput(e);
    if (!matches(e.qmsg, hwndFilter, first, last)) continue;
    *out = e.qmsg;
    if (remove) q.input.erase(it);
    return true;
  }
  g.unlock();
  HWND paint = 0;
  paintPending(q, &paint);
  if (!paint) return false;
  QMSG m{paint, WM_PAINT, nullptr, nullptr, nowMs(), pointerPos(), 0};
  if (!matches(m, hwndFilter, first, last)) return false;
  *out = m;
  return true;
}

Queue* checkedQueue(HAB hab) {
  Queue* q = tlsQueue;
  if (!q) setLastError(PMERR_NO_MSG_QUEUE);
  return q;
}

void destroyWindowsOf(HMQ hmq) {
  for (HWND root : {HWND_DESKTOP, HWND_OBJECT}) {
    std::vector<HWND> tops = find(root)->children;
    for (HWND h : tops)
      if (Window* w = find(h); w && w->hmq == hmq) WinDestroyWindow(h);
  }
}

}  // namespace

Queue* currentQueue() { return tlsQueue; }

Queue* queueOf(HMQ hmq) {
  std::lock_guard<std::mutex> g(queues().lock);
  auto& t = queues().table;
  if (hmq < kFirstHmq || hmq - kFirstHmq >= t.size()) return nullptr;
  return t[hmq - kFirstHmq].get();
}

ULONG nowMs() {
  using namespace std::chrono;
  static const auto start = steady_clock::now();
  return ULONG(duration_cast<milliseconds>(steady_clock::now() - start).count());
}

void postInput(Queue& q, Entry e) {
  {
    std::lock_guard<std::mutex> g(q.lock);
    if (e.qmsg.msg == WM_MOUSEMOVE)
      for (auto it = q.input.begin(); it != q.input.end(); ++it)
        if (it->qmsg.msg == WM_MOUSEMOVE) {
          q.input.erase(it);
          break;
        }
    q.input.push_back(e);
  }
  wakeUp(q);
}

}  // namespace pm::win

using namespace pm::win;

namespace pm {

void setLastError(ERRORID err) { tlsError = err; }

}  // namespace pm

using pm::setLastError;

// ---- anchor block and queue -----------------------------------------------------------------
HAB APIENTRY WinInitialize(ULONG flOptions) {
  if (!tlsHab) {
    std::lock_guard<std::mutex> g(queues().lock);
    tlsHab = queues().nextHab++;
  }
  OS2X_TRACE("pm", "WinInitialize(0x%x) = %u", flOptions, tlsHab);
  return tlsHab;
}

BOOL APIENTRY WinTerminate(HAB hab) {
  bool ok = hab && hab == tlsHab;
  if (ok)
    tlsHab = 0;
  else
    setLastError(PMERR_INVALID_HAB);
  OS2X_TRACE("pm", "WinTerminate(%u) = %d", hab, ok);
  return ok;
}

ERRORID APIENTRY WinGetLastError(HAB hab) {
  ERRORID e = tlsError;
  tlsError = 0;
  OS2X_TRACE("pm", "WinGetLastError(%u) = 0x%x", hab, e);
  return e;
}

// A thread has one queue: asking again gives the queue that it already has.
HMQ APIENTRY WinCreateMsgQueue(HAB hab, LONG cmsg) {
  if (!tlsQueue) {
    std::lock_guard<std::mutex> g(queues().lock);
    auto& t = queues().table;
    t.push_back(std::make_unique<Queue>());
    tlsQueue = t.back().get();
    tlsQueue->hmq = kFirstHmq + HMQ(t.size() - 1);
  }
  OS2X_TRACE("pm", "WinCreateMsgQueue(%u, %d) = %u", hab, cmsg, tlsQueue->hmq);
  return tlsQueue->hmq;
}

BOOL APIENTRY WinDestroyMsgQueue(HMQ hmq) {
  Queue* q = queueOf(hmq);
  bool ok = q && q == tlsQueue;
  if (!ok)
    setLastError(PMERR_INVALID_HMQ);
  else {
    destroyWindowsOf(hmq);
    {
      std::lock_guard<std::mutex> g(q->lock);
      q->posted.clear();
      q->input.clear();
    }
    tlsQueue = nullptr;  // the entry stays, so that the handle is never reused
  }
  OS2X_TRACE("pm", "WinDestroyMsgQueue(%u) = %d", hmq, ok);
  return ok;
}

HAB APIENTRY WinQueryAnchorBlock(HWND hwnd) {
  HAB r = find(hwnd) ? tlsHab : 0;
  if (!r) setLastError(PMERR_INVALID_HWND);
  OS2X_TRACE("pm", "WinQueryAnchorBlock(%u) = %u", hwnd, r);
  return r;
}

BOOL APIENTRY WinGetMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst,
                        ULONG msgFilterLast) {
  Queue* q = checkedQueue(hab);
  bool got = false;
  while (q && pqmsg && !got) {
    got = take(*q, pqmsg, hwndFilter, msgFilterFirst, msgFilterLast, true);
    if (!got) {
      std::unique_lock<std::mutex> g(q->lock);
      q->wake.wait_for(g, std::chrono::milliseconds(50));
    }
  }
  BOOL r = got && pqmsg->msg != WM_QUIT;
  OS2X_TRACE("pm", "WinGetMsg(%u) = %d (hwnd %u msg 0x%x)", hab, r, got ? pqmsg->hwnd : 0,
             got ? pqmsg->msg : 0);
  return r;
}

BOOL APIENTRY WinPeekMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst,
                         ULONG msgFilterLast, ULONG fl) {
  Queue* q = checkedQueue(hab);
  bool got = q && pqmsg &&
             take(*q, pqmsg, hwndFilter, msgFilterFirst, msgFilterLast, (fl & PM_REMOVE) != 0);
  OS2X_TRACE("pm", "WinPeekMsg(%u, 0x%x) = %d (hwnd %u msg 0x%x)", hab, fl, got,
             got ? pqmsg->hwnd : 0, got ? pqmsg->msg : 0);
  return got;
}

MRESULT APIENTRY WinDispatchMsg(HAB hab, PQMSG pqmsg) {
  MRESULT r = nullptr;
  if (!pqmsg)
    setLastError(PMERR_INVALID_PARAMETERS);
  else if (pqmsg->hwnd)
    r = WinSendMsg(pqmsg->hwnd, pqmsg->msg, pqmsg->mp1, pqmsg->mp2);
  OS2X_TRACE("pm", "WinDispatchMsg(%u) = %p", hab, r);
  return r;
}

BOOL APIENTRY WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  Queue* q = nullptr;
  if (!hwnd)
    q = tlsQueue;
  else if (Window* w = find(hwnd))
    q = queueOf(w->hmq ? w->hmq : (tlsQueue ? tlsQueue->hmq : 0));
  if (q) {
    Entry e;
    e.qmsg = QMSG{hwnd, msg, mp1, mp2, nowMs(), pointerPos(), 0};
    {
      std::lock_guard<std::mutex> g(q->lock);
      q->posted.push_back(e);
    }
    wakeUp(*q);
  } else {
    setLastError(hwnd ? PMERR_INVALID_HWND : PMERR_NO_MSG_QUEUE);
  }
  OS2X_TRACE("pm", "WinPostMsg(%u, 0x%x, %p, %p) = %d", hwnd, msg, mp1, mp2, q != nullptr);
  return q != nullptr;
}

MRESULT APIENTRY WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  OS2X_TRACE("pm", "WinSendMsg(%u, 0x%x, %p, %p)", hwnd, msg, mp1, mp2);
  Window* w = findOrFail(hwnd);
  if (!w) return nullptr;
  PFNWP pfn = w->pfn;  // w may be gone once the procedure returns
  HWND outer = tlsDispatching;
  tlsDispatching = hwnd;
  MRESULT r = pfn(hwnd, msg, mp1, mp2);
  tlsDispatching = outer;
  return r;
}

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
    WinEndPaint(WinBeginPaint(hwnd, NULLHANDLE, &rcl));
    return nullptr;
  }
  if (msg == WM_CLOSE) {
    WinPostMsg(hwnd, WM_QUIT, nullptr, nullptr);
    return nullptr;
  }
  if (passedToOwner(msg) && w->owner) return WinSendMsg(w->owner, msg, mp1, mp2);
  return nullptr;
}

// ---- the front end's loop ------------------------------------------------------------------
namespace os2x::pm {

namespace {

// A WM_PAINT that left the update region as it was would come back forever: such a window's
// region is validated, so that draining the queue ends.
void dispatchPaint(HAB hab, QMSG& m) {
  Window* w = find(m.hwnd);
  ULONG serial = w ? w->updateSerial : 0;
  WinDispatchMsg(hab, &m);
  w = find(m.hwnd);
  if (w && w->updateSerial == serial && !w->update.empty()) w->update.clear();
}

}  // namespace

bool pumpMessages(HAB hab) {
  QMSG m;
  while (WinPeekMsg(hab, &m, 0, 0, 0, PM_REMOVE)) {
    if (m.msg == WM_QUIT) return false;
    if (m.msg == WM_PAINT)
      dispatchPaint(hab, m);
    else
      WinDispatchMsg(hab, &m);
  }
  return true;
}

HWND dispatchingWindow() { return tlsDispatching; }

bool postQueueMsg(HMQ hmq, HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  Queue* q = queueOf(hmq);
  if (q) {
    Entry e;
    e.qmsg = QMSG{hwnd, msg, mp1, mp2, nowMs(), POINTL{0, 0}, 0};
    {
      std::lock_guard<std::mutex> g(q->lock);
      q->posted.push_back(e);
    }
    wakeUp(*q);
  }
  OS2X_TRACE("pm", "postQueueMsg(%u, %u, 0x%x, %p, %p) = %d", hmq, hwnd, msg, mp1, mp2,
             q != nullptr);
  return q != nullptr;
}

void setWakeHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> g(queues().lock);
  queues().wakeHook = std::move(hook);
}

}  // namespace os2x::pm
