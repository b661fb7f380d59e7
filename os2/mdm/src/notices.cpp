// notices.cpp - watchers, their relays, and the echo filter.
//
// Backends see changes on threads of their own, and PM's window table belongs to the PM
// thread. So a notice goes first to a relay: an object window of ours on each watching thread,
// reached with postQueueMsg (which touches only the queue). The relay runs on that thread, where
// it may look at windows: it drops watchers that are gone and posts to the rest.
#include "notices.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <list>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "os2x/mdm.h"
#include "os2x/pm.h"
#include "os2x/trace.h"

namespace os2x::mdm {
namespace {

using Clock = std::chrono::steady_clock;

constexpr PCSZ kRelayClass = "os2x.mdm.relay";
constexpr ULONG WM_RELAY = WM_MDM_MASTERCHANGED + 1;
static_assert(WM_MDM_OUTPUTCHANGED != WM_RELAY);
// A relayed message about the output, not the level: the bit below says whether it works.
constexpr ULONG kOutputNotice = 0x10000, kOutputWorks = 0x20000;
// How long a set of ours may take to come back from the sound server as an event.
constexpr auto kEchoWindow = std::chrono::milliseconds(1500);
constexpr size_t kMaxPending = 512;

struct Watcher {
  HWND hwnd;
  HMQ hmq;
};
struct Relay {
  HWND hwnd;
  HMQ hmq;
};
struct Pending {
  ULONG level;
  bool muted;
  Clock::time_point at;
};

struct State {
  std::mutex m;
  std::list<Watcher> watchers;  // in the order they came: notices go out in that order
  std::unordered_map<HWND, std::list<Watcher>::iterator> watcherOf;
  std::vector<Relay> relays;
  // What the watchers were last told (or caused themselves): the baseline of "changed".
  bool told = false;
  ULONG level = 0;
  bool muted = false;
  std::deque<Pending> pending;  // our own sets, oldest first, not yet seen coming back
  // The level last known to be in effect, for a query that fails.
  bool known = false;
  ULONG knownLevel = 0;
  bool outputWorks = true;  // what the watchers were last told of the output
};

State& state() {
  static State s;
  return s;
}

MPARAM packState(ULONG level, bool muted) { return MPFROMLONG(level | (muted ? 0x100u : 0u)); }

// With the lock held. Each relay passes it on to its thread's watchers.
void postAll(State& s, ULONG level, bool muted, HWND origin) {
  for (const Relay& r : s.relays)
    os2x::pm::postQueueMsg(r.hmq, r.hwnd, WM_RELAY, packState(level, muted), MPFROMHWND(origin));
}

bool alive(const Watcher& w) {
  return WinIsWindow(0, w.hwnd) && WinQueryWindowULong(w.hwnd, QWL_HMQ) == w.hmq;
}

// On the relay's own thread: the live watchers of its queue, the dead ones dropped.
std::vector<HWND> liveWatchers(HMQ hmq, HWND origin) {
  State& s = state();
  std::lock_guard<std::mutex> l(s.m);
  std::vector<HWND> out;
  for (auto it = s.watchers.begin(); it != s.watchers.end();) {
    if (it->hmq == hmq && !alive(*it)) {
      OS2X_TRACE("mdm", "watcher %u is gone", it->hwnd);
      s.watcherOf.erase(it->hwnd);
      it = s.watchers.erase(it);
      continue;
    }
    if (it->hmq == hmq && it->hwnd != origin) out.push_back(it->hwnd);
    ++it;
  }
  return out;
}

MRESULT EXPENTRY relayProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_RELAY) {
    ULONG packed = LONGFROMMP(mp1);
    HMQ hmq = WinQueryWindowULong(hwnd, QWL_HMQ);
    for (HWND w : liveWatchers(hmq, HWNDFROMMP(mp2))) {
      if (packed & kOutputNotice)
        WinPostMsg(w, WM_MDM_OUTPUTCHANGED, MPFROMLONG((packed & kOutputWorks) ? TRUE : FALSE),
                   nullptr);
      else
        WinPostMsg(w, WM_MDM_MASTERCHANGED, MPFROMLONG(packed & 0xFF),
                   MPFROMLONG((packed & 0x100) ? TRUE : FALSE));
    }
    return nullptr;
  }
  if (msg == WM_DESTROY) {
    State& s = state();
    std::lock_guard<std::mutex> l(s.m);
    s.relays.erase(std::remove_if(s.relays.begin(), s.relays.end(),
                                  [&](const Relay& r) { return r.hwnd == hwnd; }),
                   s.relays.end());
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// The relay of the calling thread's queue, made on first need; false when the thread has no
// queue or hwnd lives on another thread's.
bool ensureRelay(HWND hwnd, HMQ hmq) {
  State& s = state();
  {
    std::lock_guard<std::mutex> l(s.m);
    for (const Relay& r : s.relays)
      if (r.hmq == hmq) return true;
  }
  HAB hab = WinQueryAnchorBlock(hwnd);
  if (!WinRegisterClass(hab, kRelayClass, relayProc, 0, 0)) return false;
  HWND relay = WinCreateWindow(HWND_OBJECT, kRelayClass, "", 0, 0, 0, 0, 0, NULLHANDLE, HWND_TOP, 0,
                               nullptr, nullptr);
  if (!relay) return false;
  if (WinQueryWindowULong(relay, QWL_HMQ) != hmq) {
    WinDestroyWindow(relay);
    return false;
  }
  std::lock_guard<std::mutex> l(s.m);
  s.relays.push_back(Relay{relay, hmq});
  return true;
}

void noteOwn(State& s, ULONG level, bool muted, HWND origin) {
  s.told = true;
  s.level = level;
  s.muted = muted;
  s.known = true;
  s.knownLevel = level;
  postAll(s, level, muted, origin);
}

ULONG currentLevel(const State& s) { return s.told ? s.level : s.knownLevel; }

void expect(State& s, ULONG level, bool muted) {
  if (s.pending.size() >= kMaxPending) s.pending.pop_front();
  s.pending.push_back(Pending{level, muted, Clock::now()});
}

void unexpect(State& s, ULONG level, bool muted) {
  for (auto it = s.pending.rbegin(); it != s.pending.rend(); ++it)
    if (it->level == level && it->muted == muted) {
      s.pending.erase(std::next(it).base());
      return;
    }
}

}  // namespace

bool watchMasterAudio(HWND hwnd, bool fWatch) {
  if (!hwnd || !WinIsWindow(0, hwnd)) return false;
  HMQ hmq = WinQueryWindowULong(hwnd, QWL_HMQ);
  State& s = state();
  if (fWatch && (!hmq || !ensureRelay(hwnd, hmq))) return false;
  std::lock_guard<std::mutex> l(s.m);
  auto it = s.watcherOf.find(hwnd);
  if (fWatch && it == s.watcherOf.end())
    s.watcherOf.emplace(hwnd, s.watchers.insert(s.watchers.end(), Watcher{hwnd, hmq}));
  if (!fWatch && it != s.watcherOf.end()) {
    s.watchers.erase(it->second);
    s.watcherOf.erase(it);
  }
  OS2X_TRACE("mdm", "watchMasterAudio(%u, %d): %zu watching", hwnd, fWatch, s.watchers.size());
  return true;
}

namespace notices {

void willSet(ULONG level) {
  State& s = state();
  std::lock_guard<std::mutex> l(s.m);
  expect(s, level, s.muted);
}

void willMute(bool muted) {
  State& s = state();
  std::lock_guard<std::mutex> l(s.m);
  expect(s, currentLevel(s), muted);
}

void setDone(ULONG rc, ULONG level, HWND origin) {
  State& s = state();
  std::lock_guard<std::mutex> l(s.m);
  if (rc)
    unexpect(s, level, s.muted);
  else
    noteOwn(s, level, s.muted, origin);
}

void muteDone(ULONG rc, bool muted, HWND origin) {
  State& s = state();
  std::lock_guard<std::mutex> l(s.m);
  if (rc)
    unexpect(s, currentLevel(s), muted);
  else
    noteOwn(s, currentLevel(s), muted, origin);
}

void queried(ULONG level) {
  State& s = state();
  std::lock_guard<std::mutex> l(s.m);
  s.known = true;
  s.knownLevel = level;
}

void observed(ULONG level, bool muted) {
  State& s = state();
  std::lock_guard<std::mutex> l(s.m);
  s.known = true;
  s.knownLevel = level;
  auto now = Clock::now();
  while (!s.pending.empty() && now - s.pending.front().at > kEchoWindow) s.pending.pop_front();
  auto echo = std::find_if(s.pending.begin(), s.pending.end(),
                           [&](const Pending& p) { return p.level == level && p.muted == muted; });
  if (echo != s.pending.end()) {
    // Our own set coming back; those before it were overtaken. It stays, as a server may
    // report one change more than once.
    s.pending.erase(s.pending.begin(), echo);
    return;
  }
  if (s.told && s.level == level && s.muted == muted) return;
  s.told = true;
  s.level = level;
  s.muted = muted;
  s.pending.clear();
  OS2X_TRACE("mdm", "changed outside: level %u%s", level, muted ? ", muted" : "");
  postAll(s, level, muted, NULLHANDLE);
}

void everyone(ULONG level, bool muted) {
  State& s = state();
  std::lock_guard<std::mutex> l(s.m);
  s.told = true;
  s.level = level;
  s.muted = muted;
  s.known = true;
  s.knownLevel = level;
  s.pending.clear();
  postAll(s, level, muted, NULLHANDLE);
}

void output(bool works) {
  State& s = state();
  std::lock_guard<std::mutex> l(s.m);
  if (s.outputWorks == works) return;
  s.outputWorks = works;
  OS2X_TRACE("mdm", "output %s", works ? "works" : "gone");
  for (const Relay& r : s.relays)
    os2x::pm::postQueueMsg(r.hmq, r.hwnd, WM_RELAY,
                           MPFROMLONG(kOutputNotice | (works ? kOutputWorks : 0)), nullptr);
}

bool outputWorks() {
  State& s = state();
  std::lock_guard<std::mutex> l(s.m);
  return s.outputWorks;
}

void forget() {
  State& s = state();
  std::lock_guard<std::mutex> l(s.m);
  s.told = false;
  s.known = false;
  s.pending.clear();
}

bool toldState(ULONG* level, bool* muted) {
  State& s = state();
  std::lock_guard<std::mutex> l(s.m);
  if (!s.told) return false;
  *level = s.level;
  *muted = s.muted;
  return true;
}

bool lastLevel(ULONG* level) {
  State& s = state();
  std::lock_guard<std::mutex> l(s.m);
  if (s.known) *level = s.knownLevel;
  return s.known;
}

}  // namespace notices
}  // namespace os2x::mdm
