// win_queue.cpp - anchor blocks, message queues, sending, posting and dispatch.
#include "win_state.h"

#include <os2x/pm.h>

#include <chrono>

namespace pm::win {
namespace {

// Gives a thread its anchor block handle and its message queue, and carries messages to window
// procedures in two ways. Posting finds the target queue, appends an entry under that queue's own
// lock and then wakes its waiters; sending calls the procedure at once on the caller's stack, and
// dispatching is a send of a message already taken out. The table of queues is shared by all
// threads under one lock, while the current queue and the window being dispatched are kept per
// thread. A thread must create its queue before it can post a message that names no window.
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
POINTL gPointer{0, 0};                 // as delivered
POINTL gReported{0, 0};                // as reported
thread_local HWND tlsDispatching = 0;  // the window whose procedure runs now

}  // namespace

// The hook is copied under the table lock but called after its release, so a hook that posts a
// message itself does not deadlock on the non-recursive mutex. Callers have let go of the queue's
// lock by then too.
void wakeUp(Queue& q) {
  q.wake.notify_all();
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> g(queues().lock);
    hook = queues().wakeHook;
  }
  if (hook) hook();
}

Queue* currentQueue() { return tlsQueue; }

void detachQueue(Queue& q) {
  {
    std::lock_guard<std::mutex> g(q.lock);
    q.posted.clear();
    q.postedTo.clear();
    q.input.clear();
    q.timers.clear();
  }
  if (tlsQueue == &q) tlsQueue = nullptr;  // the entry stays, so that the handle is never reused
}

// The lock covers only the lookup. The pointer stays good afterwards because the table owns each
// queue through a unique_ptr and drops none; growth moves the pointers, not the queues. Handle
// 0x12 is index 2.
Queue* queueOf(HMQ hmq) {
  std::lock_guard<std::mutex> g(queues().lock);
  auto& t = queues().table;
  if (hmq < kFirstHmq || hmq - kFirstHmq >= t.size()) return nullptr;
  return t[hmq - kFirstHmq].get();
}

POINTL pointerPos() { return gPointer; }
void setPointerPos(POINTL ptl) { gPointer = ptl; }
POINTL reportedPos() { return gReported; }
void setReportedPos(POINTL ptl) { gReported = ptl; }

ULONG nowMs() {
  using namespace std::chrono;
  static const auto start = steady_clock::now();
  return ULONG(duration_cast<milliseconds>(steady_clock::now() - start).count());
}

void postInput(Queue& q, Entry e) {
  {
    std::lock_guard<std::mutex> g(q.lock);
    ++q.changes;
    // As a window system's queue does: moves in a row are one move to the newest position, and
    // a move never passes a button or key queued after it.
    if (e.qmsg.msg == WM_MOUSEMOVE && !q.input.empty() && q.input.back().qmsg.msg == WM_MOUSEMOVE)
      q.input.back() = e;
    else
      q.input.push_back(e);
  }
  wakeUp(q);
}

}  // namespace pm::win

using namespace pm::win;

using pm::setLastError;

// ---- anchor block and queue -----------------------------------------------------------------
HAB APIENTRY WinInitialize(ULONG flOptions) {
  // Asking again gives the same handle. After WinTerminate the thread gets a new number, since
  // nextHab only grows.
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

HAB APIENTRY WinQueryAnchorBlock(HWND hwnd) {
  HAB r = find(hwnd) ? tlsHab : 0;
  if (!r) setLastError(PMERR_INVALID_HWND);
  OS2X_TRACE("pm", "WinQueryAnchorBlock(%u) = %u", hwnd, r);
  return r;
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
  // No window means the caller's own queue. A window with no queue of its own, such as the
  // desktop, falls back to it as well.
  if (!hwnd)
    q = tlsQueue;
  else if (Window* w = find(hwnd))
    q = queueOf(w->hmq ? w->hmq : (tlsQueue ? tlsQueue->hmq : 0));
  if (q) {
    Entry e;
    e.qmsg = QMSG{hwnd, msg, mp1, mp2, nowMs(), pointerPos(), 0};
    {
      std::lock_guard<std::mutex> g(q->lock);
      q->post(e);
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
  // Procedures may send again, so the outer value is kept on the stack: when A's procedure sends
  // to B, the value goes A, B and back to A.
  HWND outer = tlsDispatching;
  tlsDispatching = hwnd;
  MRESULT r = pfn(hwnd, msg, mp1, mp2);
  tlsDispatching = outer;
  return r;
}

// ---- the front end's loop ------------------------------------------------------------------
namespace os2x::pm {

HWND dispatchingWindow() { return tlsDispatching; }

// The window handle is passed on unchecked; only an unknown queue makes this fail. Unlike
// WinPostMsg, the message carries 0, 0 as its pointer position.
bool postQueueMsg(HMQ hmq, HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  Queue* q = queueOf(hmq);
  if (q) {
    Entry e;
    e.qmsg = QMSG{hwnd, msg, mp1, mp2, nowMs(), POINTL{0, 0}, 0};
    {
      std::lock_guard<std::mutex> g(q->lock);
      q->post(e);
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
