// wayland_frontend.cpp - the connection, the globals, the outputs and the loop of the wayland
// front end.
#include "wayland_frontend.h"
#include "report.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../common/monitors.h"
#include "../common/placement.h"
#include "../common/wake.h"
#include "wayland_listeners.h"

namespace xc {
namespace {

// An unset variable and an empty one come out alike, as an empty name, and both callers refuse
// that before they try to connect.
std::string displayName() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  return name ? name : "";
}

// The globals a panel needs, without binding any: what the automatic choice asks.
struct GlobalNames {
  bool layerShell = false;
};

// Runs while roundtripWithin dispatches; data is the GlobalNames on the stack of
// waylandPanelAnswers.
void noteGlobal(void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
  if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0)
    static_cast<GlobalNames*>(data)->layerShell = true;
}
// Nothing to do, but the entry must be there: libwayland aborts when an event arrives for a
// listener slot that is null.
void noteGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kNoteListener = {.global = noteGlobal,
                                            .global_remove = noteGlobalRemove};

// How long a compositor may take to answer a new connection before it counts as dead.
constexpr int kAnswerMs = 3000;

void syncDone(void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }
const wl_callback_listener kSyncListener = {.done = syncDone};

// A round trip that gives up after `ms`: a compositor that took the connection and stopped
// (SIGSTOP, hung) must not hang the start. 1 answered, 0 timed out, -1 the connection failed.
int roundtripWithin(wl_display* d, int ms) {
  bool done = false;
  // The compositor handles requests in order, so when this callback fires, the globals for a
  // registry asked for earlier have already come.
  wl_callback* cb = wl_display_sync(d);
  wl_callback_add_listener(cb, &kSyncListener, &done);
  // Fixed once for the whole wait, so that other events arriving meanwhile cannot prolong it: with
  // 3000 ms and a wake-up after 1200, the next poll gets at most 1800.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  int result = 1;
  while (!done && result == 1) {
    while (wl_display_prepare_read(d) != 0)
      if (wl_display_dispatch_pending(d) < 0) result = -1;
    // The dispatch above may already have delivered the answer. A prepared read must end in a read
    // or a cancel on every path out of here.
    if (result != 1 || done) {
      wl_display_cancel_read(d);
      break;
    }
    // Without the flush the sync request could stay in the client's own buffer and the poll would
    // wait for an answer to a question never sent.
    wl_display_flush(d);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p = {wl_display_get_fd(d), POLLIN, 0};
    const int r = left.count() > 0 ? poll(&p, 1, int(left.count())) : 0;
    // No time left, a poll that ran out and a poll error other than EINTR all end as 0, a timeout.
    if (r <= 0 && !(r < 0 && errno == EINTR)) {
      wl_display_cancel_read(d);
      result = 0;
      break;
    }
    // A signal cut the poll short: the read is given back and the loop prepares a new one against
    // the same deadline.
    if (r < 0) {
      wl_display_cancel_read(d);
      continue;
    }
    // Reading only queues the events; the dispatch runs the listeners, syncDone among them.
    if (wl_display_read_events(d) < 0 || wl_display_dispatch_pending(d) < 0) result = -1;
  }
  // The callback points at a local variable, so it goes before the return: a late answer then
  // finds no listener to write through.
  wl_callback_destroy(cb);
  return done ? 1 : result;
}

// A timeout (0) adds the limit, 3000 / 1000 giving "within 3 s"; a failed connection (-1) leaves
// it out, since no time ran out.
std::string notAnswering(const std::string& name, int answered) {
  return "WAYLAND_DISPLAY=" + name + " does not answer" +
         (answered == 0 ? " within " + std::to_string(kAnswerMs / 1000) + " s" : "");
}

std::string noLayerShell() {
  return "the Wayland compositor at WAYLAND_DISPLAY=" + displayName() +
         " offers no layer shell (zwlr_layer_shell_v1), so the bar cannot dock there";
}

}  // namespace

// Asks over a short connection of its own, closed before the answer is judged, so nothing is left
// for a later open() to share or clean up.
bool waylandPanelAnswers(std::string* why) {
  const std::string name = displayName();
  if (name.empty()) {
    if (why) *why = "WAYLAND_DISPLAY is not set";
    return false;
  }
  wl_display* d = wl_display_connect(nullptr);
  if (!d) {
    if (why) *why = "WAYLAND_DISPLAY=" + name + ": " + std::strerror(errno);
    return false;
  }
  GlobalNames names;
  wl_registry* r = wl_display_get_registry(d);
  wl_registry_add_listener(r, &kNoteListener, &names);
  const int answered = roundtripWithin(d, kAnswerMs);
  wl_registry_destroy(r);
  wl_display_disconnect(d);
  if (answered != 1) {
    if (why) *why = notAnswering(name, answered);
    return false;
  }
  if (!names.layerShell && why) *why = noLayerShell();
  return names.layerShell;
}

// Also cleans up after an open() that failed halfway, hence the null checks. The xkb objects do
// not need the connection and go before the early return; the Wayland objects must go before the
// disconnect, which frees what they live on.
WaylandFrontend::~WaylandFrontend() {
  os2x::pm::setWakeHook(nullptr);
  hideAll();
  if (xkbState_) xkb_state_unref(xkbState_);
  if (keymap_) xkb_keymap_unref(keymap_);
  if (xkb_) xkb_context_unref(xkb_);
  if (!display_) return;
  if (cursorSurface_) wl_surface_destroy(cursorSurface_);
  if (cursorTheme_) wl_cursor_theme_destroy(cursorTheme_);
  if (pointer_) wl_pointer_destroy(pointer_);
  if (keyboard_) wl_keyboard_destroy(keyboard_);
  for (auto& [global, o] : outputs_) wl_output_destroy(o->proxy);
  if (seat_) wl_seat_destroy(seat_);
  if (layerShell_) zwlr_layer_shell_v1_destroy(layerShell_);
  if (wmBase_) xdg_wm_base_destroy(wmBase_);
  if (shm_) wl_shm_destroy(shm_);
  if (subcompositor_) wl_subcompositor_destroy(subcompositor_);
  if (compositor_) wl_compositor_destroy(compositor_);
  if (registry_) wl_registry_destroy(registry_);
  // The disconnect does not send what is still buffered, so the destroy requests are flushed
  // first.
  wl_display_flush(display_);
  wl_display_disconnect(display_);
}

// A failure leaves the members made so far in place; the destructor releases them.
bool WaylandFrontend::connect(std::string* error) {
  const std::string name = displayName();
  if (name.empty()) {
    *error = "cannot open the display: WAYLAND_DISPLAY is not set";
    return false;
  }
  display_ = wl_display_connect(nullptr);
  if (!display_) {
    *error = "cannot open the display: WAYLAND_DISPLAY=" + name + ": " + std::strerror(errno);
    return false;
  }
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &WaylandListeners::registry, this);
  const int answered = roundtripWithin(display_, kAnswerMs);
  if (answered != 1) {
    *error = "cannot open the display: " + notAnswering(name, answered);
    return false;
  }
  if (!layerShell_) {
    *error = noLayerShell();
    return false;
  }
  // Only the first one missing is named. The subcompositor is not demanded: without it
  // showFollower at worst shows no dragged colour.
  const char* missing = !compositor_ ? "wl_compositor"
                        : !shm_      ? "wl_shm"
                        : !wmBase_   ? "xdg_wm_base"
                                     : nullptr;
  if (missing) {
    *error = std::string("the Wayland compositor offers no ") + missing;
    return false;
  }
  return true;
}

// Each output's first description (mode, scale, name) comes after its binding.
bool WaylandFrontend::describeOutputs(std::string* error) {
  if (wl_display_roundtrip(display_) < 0) {
    *error = "cannot open the display: the compositor stopped answering";
    return false;
  }
  std::vector<wl::OutputInfo> list;
  std::string names;
  for (auto& [global, o] : outputs_)
    if (o->info.described) {
      list.push_back(o->info);
      names += (names.empty() ? "" : ", ") + o->info.name;
    }
  if (list.empty()) {
    *error = "cannot open the display: the compositor has no output";
    return false;
  }
  // chooseOutput may settle for another output than the one asked for. At the start that is an
  // error if the user named one; follow() later accepts the substitute.
  bool exact = false;
  int i = wl::chooseOutput(list, options_.monitor, options_.monitorName, &exact);
  if (!exact && (options_.monitor >= 0 || !options_.monitorName.empty())) {
    *error =
        options_.monitorName.empty()
            ? "cannot open the display: " + frontends::noSuchMonitor(options_.monitor, list.size())
            : "cannot open the display: it has no output called " + options_.monitorName + " (" +
                  names + ")";
    return false;
  }
  outputGlobal_ = list[size_t(i)].global;
  // The first descriptions raised this flag through outputDone; the choice just made covers them,
  // so the first step need not call follow().
  outputsChanged_ = false;
  return true;
}

bool WaylandFrontend::open(const FrontendOptions& options, std::string* error) {
  options_ = options;
  if (!presentLog_.open(error) || !connect(error) || !describeOutputs(error)) return false;
  xkb_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  applyOutput(nullptr);
  return true;
}

// Null once the bar's output has gone, as outputGone leaves outputGlobal_ alone; follow() tells a
// lost output by that.
WaylandFrontend::Output* WaylandFrontend::current() {
  auto it = outputs_.find(outputGlobal_);
  return it == outputs_.end() ? nullptr : it->second.get();
}

// The desktop is the output's size in bar pixels. The bar keeps its edge and, when it was as
// wide as the desktop, stays so.
void WaylandFrontend::applyOutput(HostServices* host) {
  Output* o = current();
  if (!o) return;
  scales_ = wl::scalesFor(options_.scale, o->info.scale);
  SIZEL desk = wl::desktopFor(o->info, scales_);
  // Each side is overridden by itself: a desktopCx of 1280 with desktopCy 0 gives a width of 1280
  // and the output's own height.
  if (options_.desktopCx > 0) desk.cx = options_.desktopCx;
  if (options_.desktopCy > 0) desk.cy = options_.desktopCy;
  frontends::desktopChanged(host ? host->barWindow() : NULLHANDLE, desk, options_);
}

// Takes over the pending description whole, and only then sets described, which the copy would
// overwrite. The flag goes up only for a first description or a change of size, scale or name.
void WaylandFrontend::outputDone(Output& o) {
  const wl::OutputInfo before = o.info;
  o.info = o.pending;
  o.info.described = true;
  if (!before.described || before.width != o.info.width || before.height != o.info.height ||
      before.scale != o.info.scale || before.name != o.info.name)
    outputsChanged_ = true;
}

void WaylandFrontend::outputGone(uint32_t global) {
  auto it = outputs_.find(global);
  if (it == outputs_.end()) return;
  if (it->second->proxy) wl_output_destroy(it->second->proxy);
  // Kept for follow()'s report, because the entry that holds the name is erased next.
  if (global == outputGlobal_) goneName_ = it->second->info.name;
  outputs_.erase(it);
  outputsChanged_ = true;
}

// Outputs came, went or changed: the bar goes to the output it wants, else the first, and is
// shown there afresh at that output's scale.
void WaylandFrontend::follow(HostServices& host) {
  outputsChanged_ = false;
  std::vector<wl::OutputInfo> list;
  for (auto& [global, o] : outputs_)
    if (o->info.described) list.push_back(o->info);
  const int i = wl::chooseOutput(list, options_.monitor, options_.monitorName);
  Output* was = current();
  // Taken before applyOutput replaces them, to tell below whether anything changed for the bar.
  const wl::Scales oldScales = scales_;
  const SIZEL oldDesk = os2x::pm::desktopSize();
  if (i < 0) {
    if (outputGlobal_ && !was)
      xc::reportProblemf("the bar's output %s went away; no output is left", goneName_.c_str());
    if (!was) {
      host.closePopups();
      hideAll();
      // With 0 here the loss is reported once. goneName_ stays, so the report of a later move can
      // still say which output was lost.
      outputGlobal_ = 0;
    }
    return;
  }
  const wl::OutputInfo& want = list[size_t(i)];
  // A closed bar counts as moved even on the same output, because its surface has to be made
  // again.
  bool moved = want.global != outputGlobal_ || barClosed_;
  if (want.global != outputGlobal_) {
    if (!was && !goneName_.empty())
      xc::reportProblemf("the bar's output %s went away; the bar moves to %s", goneName_.c_str(),
                         want.name.c_str());
    else
      xc::reportProblemf("the bar moves to output %s", want.name.c_str());
    outputGlobal_ = want.global;
  }
  goneName_.clear();
  barClosed_ = false;
  applyOutput(&host);
  const SIZEL desk = os2x::pm::desktopSize();
  // A second monitor plugged in, for example, ends here and leaves the windows and open popups
  // alone.
  if (!moved && scales_ == oldScales && desk.cx == oldDesk.cx && desk.cy == oldDesk.cy) return;
  host.closePopups();
  hideAll();
  resync_ = true;
}

int WaylandFrontend::run(HostServices& host) {
  host_ = &host;
  wake::install();
  os2x::pm::setWakeHook(wake::ring);
  wake::setTimerSource(os2x::pm::timerWait);  // WM_TIMER is pumped when the wait ends
  int rc = 0;
  while (!host.quitRequested()) {
    rc = step(host);
    if (rc != 0) break;
  }
  wake::setTimerSource(nullptr);
  os2x::pm::setWakeHook(nullptr);
  hideAll();
  // After a lost connection there is nobody to send to.
  if (display_ && !lost_) wl_display_flush(display_);
  host_ = nullptr;
  return rc;
}

// One round: PM's messages, what the compositor said, the frames that are due, then asleep
// until the compositor, PM or a signal has something.
int WaylandFrontend::step(HostServices& host) {
  bar_ = host.barWindow();
  if (!os2x::pm::pumpMessages(host.hab())) host.requestQuit();
  // Noted by a listener, acted on here; the second pump handles the messages that closing the
  // popups causes before present() looks at the windows.
  if (popupDone_) {
    popupDone_ = false;
    host.closePopups();
    if (!os2x::pm::pumpMessages(host.hab())) host.requestQuit();
  }
  // Before present(), which shows the windows again when follow() has set resync_.
  if (outputsChanged_ || barClosed_) follow(host);
  present(host);
  // Checked before the wait, which has no timeout of its own and could otherwise sleep through the
  // quit.
  if (host.quitRequested()) return 0;
  if (!flushAndWait(host)) {
    lost_ = true;
    const int code = wl_display_get_error(display_);
    // After a protocol error libwayland knows which interface was at fault, though the interface
    // may be null; other errors are reported as the compositor going away.
    if (code == EPROTO) {
      const wl_interface* iface = nullptr;
      uint32_t id = 0;
      const uint32_t perr = wl_display_get_protocol_error(display_, &iface, &id);
      xc::reportProblemf("the Wayland compositor ended the connection (error %u on %s)", perr,
                         iface ? iface->name : "the display");
    } else {
      xc::reportProblem("the Wayland compositor went away");
    }
    host.requestQuit();
    return 1;
  }
  return 0;
}

bool WaylandFrontend::flushAndWait(HostServices& host) {
  while (wl_display_prepare_read(display_) != 0)
    if (wl_display_dispatch_pending(display_) < 0) return false;
  const int flushed = wl_display_flush(display_);
  // EAGAIN means the socket is full, not broken: the rest stays buffered, and the poll also waits
  // for POLLOUT so that the next round can send it.
  if (flushed < 0 && errno != EAGAIN) {
    wl_display_cancel_read(display_);
    return false;
  }
  pollfd p = {wl_display_get_fd(display_), short(POLLIN | (flushed < 0 ? POLLOUT : 0)), 0};
  wake::Rung rung = wake::waitFor(&p, 1, -1);
  if (rung.quit) host.requestQuit();
  // An error or hang-up is read as well, so that the read fails and reports it instead of the loop
  // waking on it again and again.
  if (p.revents & (POLLIN | POLLERR | POLLHUP)) {
    if (wl_display_read_events(display_) < 0) return false;
  } else {
    wl_display_cancel_read(display_);
  }
  // Listeners run here and leave flags such as outputsChanged_, which the next step() acts on.
  return wl_display_dispatch_pending(display_) >= 0;
}

}  // namespace xc
