// wake.h - the one doorbell that a front end's event wait blocks on. SIGINT and SIGTERM (and,
// when a front end asks, SIGHUP and SIGWINCH) ring it, and so does a post from any thread; the
// loop wakes, takes what came and goes back to sleep. Nothing wakes it otherwise.
//
// The handlers are installed without SA_RESTART, so a call blocked in the thread that takes the
// signal ends with EINTR; every wait of ours handles that.
#ifndef XC_FRONTENDS_WAKE_H
#define XC_FRONTENDS_WAKE_H

#include <poll.h>

#include <cstddef>
#include <vector>

namespace xc::wake {

enum Extra : unsigned {
  kHangup = 1u << 0,  // SIGHUP asks for an end too (a terminal that went away)
  kResize = 1u << 1,  // SIGWINCH is reported as a resize
};

// Creates the doorbell and installs the handlers; safe to call again to add extras. False when
// the doorbell cannot be made (the loops then still see signals, at their next wake).
bool install(unsigned extras = 0);

int fd();     // readable while rung; -1 before install()
void ring();  // from any thread, or from a signal handler

// SIGINT or SIGTERM, the first that came; 0 while none came. (A hangup ends the loop but is not
// the process's exit reason.)
int quitSignal();

struct Rung {
  bool quit = false;     // SIGINT, SIGTERM or a watched SIGHUP since the last take()
  bool resized = false;  // a watched SIGWINCH since the last take()
};
// Silences the bell and says what signals came since the last call.
Rung take();

// One poll() on fds plus the doorbell: returns when one of fds is ready, the bell rang, a signal
// came, timeoutMs (-1 = never) passed or the timer source's wait ended, with the bell taken.
// *ready says whether any of fds has revents set. The caller's loop looks at its own state and
// deadline again.
Rung waitFor(pollfd* fds, nfds_t count, int timeoutMs, bool* ready = nullptr);

// What waitFor asks before it sleeps: milliseconds until the next timer is due, -1 for none
// (the front ends give PM's os2x::pm::timerWait). Null: no timers.
void setTimerSource(int (*msUntilDue)());
// The sooner of two waits in milliseconds, -1 being never.
inline int sooner(int a, int b) { return a < 0 ? b : b < 0 ? a : a < b ? a : b; }

// Another source of events that shares that one wait (the accessibility module's GLib context),
// so that it needs no thread and no timer of its own. Before each poll() it adds descriptors
// after the others and may shorten the timeout (-1 = none of its own); after it, once the bell
// is taken, it handles what its descriptors got. Called on the thread that waits. Null removes it.
class ExtraSource {
 public:
  virtual ~ExtraSource() = default;
  virtual void prepare(std::vector<pollfd>* fds, int* timeoutMs) = 0;
  virtual void dispatch(const pollfd* fds, std::size_t count) = 0;
};
void setExtraSource(ExtraSource* source);

}  // namespace xc::wake

#endif
