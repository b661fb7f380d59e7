// win_state.h - the window side's own state: anchor blocks, queues, classes, the window tree.
// Everything here runs on the PM thread, except the queue, which has its own lock so that
// WinPostMsg may be called from any thread.
#ifndef PM_WIN_STATE_H
#define PM_WIN_STATE_H

#include "raster.h"

#include <os2x/trace.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace pm::win {

// A queued message. Input entries name no window: the target is found when the message is
// taken from the queue (capture window, else the window under the entry's pointer position).
struct Entry {
  QMSG qmsg{};
  bool input = false;
  bool toPointer = false;  // ignore capture (WM_CONTEXTMENU)
  ULONG kc = 0;            // KC_ flags for the high word of mp2 (mouse input)
};

// A timer of WinStartTimer: WM_TIMER comes once it is due and nothing else is queued; taking it
// sets the next due time (missed periods are not made up).
struct Timer {
  HWND hwnd = 0;  // NULLHANDLE: the queue's own timer, WM_TIMER names no window
  ULONG id = 0;
  ULONG periodMs = 0;
  std::chrono::steady_clock::time_point due;
};

struct Queue {
  HMQ hmq = 0;
  std::mutex lock;
  std::condition_variable wake;
  std::deque<Entry> posted;
  // How many of `posted` each window has: a peek for one window with none walks nothing.
  std::unordered_map<HWND, size_t> postedTo;
  std::deque<Entry> input;
  bool quit = false;
  std::vector<Timer> timers;
  unsigned long changes = 0;  // counts posts, input and timers started: a waiter misses none
  QMSG last{};                // the message taken last, for WinQueryMsgPos and WinQueryMsgTime
  // Its windows with an update region, by their place in the desktop's preorder. Kept on the
  // PM thread only; entries whose region emptied go when the set is next read.
  std::set<std::pair<ULONG, HWND>> pending;
  std::vector<HWND> pendingUnkeyed;  // added while the keys were out of date
  ULONG pendingOrder = 0;            // the tree order the keys belong to

  // With the lock held.
  void post(const Entry& e) {
    ++changes;
    posted.push_back(e);
    ++postedTo[e.qmsg.hwnd];
  }
  void unpost(std::deque<Entry>::iterator it) {
    auto n = postedTo.find(it->qmsg.hwnd);
    if (n != postedTo.end() && --n->second == 0) postedTo.erase(n);
    posted.erase(it);
  }
};

struct WindowClass {
  std::string name;
  PFNWP pfn = nullptr;
  ULONG style = 0;
  ULONG cbWindowData = 0;
};

struct Window {
  HWND hwnd = 0;
  const WindowClass* cls = nullptr;
  PFNWP pfn = nullptr;
  ULONG style = 0;
  ULONG id = 0;
  HWND parent = 0, owner = 0;
  std::list<HWND> children;            // z-order, bottom first
  std::list<HWND>::iterator inParent;  // its entry in the parent's children, while linked
  bool linked = false;
  std::list<HWND> owned;              // the windows whose owner it is
  std::list<HWND>::iterator inOwner;  // its entry in the owner's owned, while it has an owner
  LONG x = 0, y = 0, cx = 0, cy = 0;  // in the parent's coordinates
  std::vector<uintptr_t> words;       // one pointer-sized slot per 4 OS/2 bytes
  std::string text;
  std::map<ULONG, std::vector<BYTE>> presParams;
  Region update;           // window coordinates
  ULONG updateSerial = 0;  // counts invalidations
  HMQ hmq = 0;
  std::unique_ptr<Surface> surface;  // top-level windows only
  bool destroying = false;
  bool pendingPaint = false;  // in its queue's pending set
  ULONG order = 0;            // place in the desktop's preorder, valid while orderBuilt is current
  ULONG orderBuilt = 0;
  // Whether no two of its visible children overlap, for the tree as of these serials.
  bool childrenDisjoint = false;
  ULONG disjointOrder = 0, disjointGeometry = 0;
};

// The window side is a stack: each file calls only the ones above it in this list.
//   win_window.cpp    the window tree: tables, relations, words, positions, stored pres params
//                     (it names WinDefWindowProc as the default procedure, never calls it)
//   win_queue.cpp     anchor blocks, queues, posting, sending, dispatch
//   win_timer.cpp     timers: starting, stopping, which one is due
//   win_paint.cpp     update regions, presentation spaces, and what creating, destroying and
//                     moving windows send and repaint; the default window procedure
//   win_input.cpp     pointer and keyboard input, capture, focus, taking messages off the queue
//   win_presparam.cpp setting and querying presentation parameters, the system colours

// ---- the window tree (win_window.cpp) ----
Window* find(HWND hwnd);        // null for an unknown or destroyed window
Window* findOrFail(HWND hwnd);  // same, and sets PMERR_INVALID_HWND
Window& desktop();
bool isTopLevel(const Window& w);       // a child of the desktop
Window* topLevelOf(HWND hwnd);          // the top-level ancestor (itself when top level)
bool isShowing(const Window& w);        // it and all its ancestors are WS_VISIBLE
POINTL desktopOrigin(const Window& w);  // its lower-left corner on the desktop
POINTL surfaceOrigin(const Window& w);  // its lower-left corner in its top-level surface
std::vector<HWND> preorder(HWND root);  // root, then its descendants, parents before children
// Changes whenever a window is linked or unlinked, which is all that moves windows in preorder.
ULONG orderSerial();
// Bumped by every move, size, show, hide and style change of any window.
ULONG geometrySerial();
void noteGeometryChange();
// w's place in preorder(HWND_DESKTOP); ULONG(-1) for a window outside the desktop's tree.
ULONG preorderIndex(Window& w);
void noteLayoutChange();
bool takeLayoutChange();              // and clears it
std::vector<HWND> topLevelWindows();  // z-order, bottom first
const WindowClass* findClass(PCSZ name);
// A new window, not yet linked to its parent; null (with the error set) for bad pres params.
Window* makeWindow(HWND hwndParent, const WindowClass& cls, PCSZ pszName, ULONG flStyle, LONG x,
                   LONG y, LONG cx, LONG cy, HWND hwndOwner, ULONG id, HMQ hmq,
                   const void* pPresParams);
// Places w among its parent's children: behind = HWND_TOP, HWND_BOTTOM or a sibling.
void linkToParent(Window& w, HWND behind);
void dropWindow(HWND hwnd);  // unlinks and frees it; the windows it owned have no owner
struct Placement {
  LONG x, y, cx, cy;
  bool visible;
};
Placement placementOf(const Window& w);
void applyPlacement(Window& w, HWND behind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl);
ULONG readUlong(const BYTE* p);  // unaligned
bool parsePresParams(Window& w, const void* pPresParams);
// The first window from w up its owners, else parents, that has id1 or id2.
const std::vector<BYTE>* lookUpPresParam(const Window& w, ULONG id1, ULONG id2, bool inherit,
                                         ULONG* found);

// ---- queues (win_queue.cpp) ----
// The pointer as of the input taken from the queue last (WinQueryPointerPos): a handler reads
// where the pointer was when its message came, however much input is still queued behind it.
POINTL pointerPos();
void setPointerPos(POINTL ptl);
// The pointer as the front end last reported it: new input is queued with it.
POINTL reportedPos();
void setReportedPos(POINTL ptl);
Queue* currentQueue();  // the calling thread's, or null
Queue* queueOf(HMQ hmq);
void detachQueue(Queue& q);  // empties it; the calling thread has no queue any more
// Queues input in order; a WM_MOUSEMOVE merges only with a WM_MOUSEMOVE queued last.
void postInput(Queue& q, Entry e);
void wakeUp(Queue& q);  // a front end's wait and WinGetMsg look at the queue again
ULONG nowMs();

// ---- timers (win_timer.cpp) ----
using Clock = std::chrono::steady_clock;
// With q's lock held: the timer that is due by `by` (the earliest), passing the filters, as its
// WM_TIMER; with remove, it is due again one period from now. Timers of destroyed windows go.
bool takeTimer(Queue& q, QMSG* out, HWND hwndFilter, ULONG first, ULONG last, bool remove,
               Clock::time_point by);
// With q's lock held: when q's next timer is due, or time_point::max() when none runs.
Clock::time_point nextTimerDue(Queue& q);

// ---- painting (win_paint.cpp) ----
Region visibleRegion(const Window& w);  // surface coordinates
void invalidate(Window& w, const RECTL* rcl, bool children);
void releasePSsOf(HWND hwnd);             // a window's PSs, when it is destroyed
void paintPending(Queue& q, HWND* hwnd);  // a window of q with an update region, or 0

// ---- input (win_input.cpp) ----
// Capture and focus are read through find(): handles are never reused, so a destroyed window
// needs no clearing from them.
HWND captureWindow();
HWND windowUnder(POINTL desktopPt);
// Names the window of an input entry taken from the queue and fills in its parameters.
void resolveInput(Entry& e);
LONG sysValue(LONG sv);

}  // namespace pm::win

#endif
