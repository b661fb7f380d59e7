// win_timer.cpp - timers: WinStartTimer and WinStopTimer, and the WM_TIMER of the one that is due.
// A timer is a due time in its queue, not a thread: WinGetMsg and the front end's wait sleep
// until the next one, and nothing runs while none does.
#include "win_state.h"

#include <os2x/pm.h>

#include <algorithm>
#include <chrono>

namespace pm::win {
namespace {

constexpr ULONG kFirstQueueTimer = 1;  // the numbers WinStartTimer gives without a window

bool isLive(const Timer& t) { return !t.hwnd || find(t.hwnd); }

// Drops the timers of destroyed windows: a window's number is never given out again.
void dropDead(Queue& q) {
  q.timers.erase(
      std::remove_if(q.timers.begin(), q.timers.end(), [](const Timer& t) { return !isLive(t); }),
      q.timers.end());
}

bool filterPasses(const Timer& t, HWND hwndFilter, ULONG first, ULONG last) {
  if ((first || last) && (WM_TIMER < first || WM_TIMER > last)) return false;
  if (!hwndFilter) return true;
  for (Window* w = find(t.hwnd); w; w = w->parent ? find(w->parent) : nullptr)
    if (w->hwnd == hwndFilter) return true;
  return false;
}

}  // namespace

bool takeTimer(Queue& q, QMSG* out, HWND hwndFilter, ULONG first, ULONG last, bool remove,
               Clock::time_point by) {
  dropDead(q);
  Timer* due = nullptr;
  for (Timer& t : q.timers)
    if (t.due <= by && filterPasses(t, hwndFilter, first, last) && (!due || t.due < due->due))
      due = &t;
  if (!due) return false;
  *out = QMSG{due->hwnd, WM_TIMER, MPFROMSHORT(USHORT(due->id)), nullptr, nowMs(), pointerPos(), 0};
  if (remove) due->due = Clock::now() + std::chrono::milliseconds(due->periodMs);
  return true;
}

Clock::time_point nextTimerDue(Queue& q) {
  dropDead(q);
  Clock::time_point next = Clock::time_point::max();
  for (const Timer& t : q.timers) next = std::min(next, t.due);
  return next;
}

}  // namespace pm::win

using namespace pm::win;
using pm::setLastError;

// Starting a timer that runs restarts it with the new period. Without a window the queue's own
// timer gets a number of its own, which is returned.
ULONG APIENTRY WinStartTimer(HAB hab, HWND hwnd, ULONG idTimer, ULONG dtTimeout) {
  Queue* q = nullptr;
  if (!hwnd) {
    q = currentQueue();
    if (!q) setLastError(PMERR_NO_MSG_QUEUE);
  } else if (Window* w = findOrFail(hwnd)) {
    q = queueOf(w->hmq);
    if (!q) q = currentQueue();
    if (!q) setLastError(PMERR_NO_MSG_QUEUE);
  }
  ULONG id = 0;
  if (q) {
    {
      std::lock_guard<std::mutex> g(q->lock);
      id = idTimer;
      if (!hwnd) {
        id = kFirstQueueTimer;
        for (const Timer& t : q->timers)
          if (!t.hwnd) id = std::max(id, t.id + 1);
      }
      auto it = std::find_if(q->timers.begin(), q->timers.end(),
                             [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
      if (it == q->timers.end()) it = q->timers.insert(q->timers.end(), Timer{hwnd, id, 0, {}});
      ++q->changes;
      it->periodMs = dtTimeout;
      it->due = Clock::now() + std::chrono::milliseconds(dtTimeout);
    }
    wakeUp(*q);  // a wait that began before it looks at the new due time
  }
  OS2X_TRACE("pm", "WinStartTimer(%u, %u, %u, %u) = %u", hab, hwnd, idTimer, dtTimeout, id);
  return id;
}

BOOL APIENTRY WinStopTimer(HAB hab, HWND hwnd, ULONG idTimer) {
  Queue* q = nullptr;
  if (!hwnd)
    q = currentQueue();
  else if (Window* w = findOrFail(hwnd))
    q = queueOf(w->hmq) ? queueOf(w->hmq) : currentQueue();
  bool found = false;
  if (q) {
    std::lock_guard<std::mutex> g(q->lock);
    auto it = std::find_if(q->timers.begin(), q->timers.end(),
                           [&](const Timer& t) { return t.hwnd == hwnd && t.id == idTimer; });
    found = it != q->timers.end();
    if (found) q->timers.erase(it);
  }
  if (q && !found)
    setLastError(PMERR_INVALID_PARAMETERS);
  else if (!q && !hwnd)
    setLastError(PMERR_NO_MSG_QUEUE);
  OS2X_TRACE("pm", "WinStopTimer(%u, %u, %u) = %d", hab, hwnd, idTimer, found);
  return found;
}

namespace os2x::pm {

int timerWait() {
  Queue* q = currentQueue();
  if (!q) return -1;
  Clock::time_point due;
  {
    std::lock_guard<std::mutex> g(q->lock);
    due = nextTimerDue(*q);
  }
  if (due == Clock::time_point::max()) return -1;
  const auto left = due - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  // Rounded up: a wait that ended a little early would find nothing due and wake again.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return int(std::min<long long>(ms, 0x7FFFFFFF));
}

}  // namespace os2x::pm
