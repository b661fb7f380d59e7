// backend_pulse.cpp - the default sink of a PulseAudio (or PipeWire) server.
//
// One context on a threaded main loop. Callers issue an operation under the loop lock and wait
// for its answer on a condition of their own, at most kCallTimeoutMs; past that the backend
// counts as stalled: the connection is dropped with whatever it had queued, calls fail at once,
// and a new connection waits for the server. A request the stalled server had already received
// may still take effect when it wakes, so the new connection puts back the level last known to
// be in effect. A lost connection is retried from the loop with a growing delay; meanwhile calls
// fail at once.
#include "backend.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <list>
#include <mutex>
#include <vector>

#include "os2x/trace.h"

namespace os2x::mdm {
namespace {

constexpr int kFirstRetryMs = 200;
constexpr int kLastRetryMs = 2000;
constexpr size_t kMaxClicks = 16;

// One waiting caller. Written by loop callbacks (under the loop lock), read by the caller.
struct Call {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  bool ok = false;
  bool gotInfo = false;
  ULONG value = 0;
  void finish(bool success) {
    std::lock_guard<std::mutex> l(m);
    if (done) return;
    done = true;
    ok = success;
    cv.notify_all();
  }
};

class PulseBackend;

// A click being played: its own copy of the samples, fed to the stream as the server asks.
struct Click {
  PulseBackend* owner;
  pa_stream* stream = nullptr;
  std::vector<unsigned char> data;
  size_t pos = 0;
};

// The loudest channel, as other mixers show it.
ULONG toLevel(const pa_cvolume& cv) {
  double pct = double(pa_cvolume_max(&cv)) * 100.0 / double(PA_VOLUME_NORM);
  long v = std::lround(pct);
  return ULONG(v < 0 ? 0 : v > 100 ? 100 : v);
}

pa_volume_t toVolume(ULONG level) {
  return pa_volume_t((uint64_t(level) * PA_VOLUME_NORM + 50) / 100);
}

class PulseBackend final : public Backend {
 public:
  const char* name() const override { return "pulse"; }
  bool start(StartContext& ctx, std::string* report) override;
  ULONG query(ULONG* level) override;
  ULONG set(ULONG level) override;
  ULONG queryMute(BOOL* muted) override;
  ULONG setMute(BOOL muted) override;
  ULONG play(const Wave& wave) override;
  ULONG outputs(std::vector<MasterOutput>* out) override;
  ULONG chooseOutput(const std::string& id) override;
  void stop() override;
  ~PulseBackend() override { stop(); }

 private:
  // Loop-thread side (loop lock held).
  void connect();
  void dropContext();
  void scheduleRetry();
  void refreshDefaultSink();
  void dropStalled();
  void putBackLevel(const pa_sink_info& i);
  void tookSinkInfo(const pa_sink_info& i);
  void finishClick(Click* c);
  static void onState(pa_context* c, void* self);
  static void onEvent(pa_context* c, pa_subscription_event_type_t t, uint32_t idx, void* self);
  static void onServerInfo(pa_context* c, const pa_server_info* i, void* self);
  static void onSinkInfo(pa_context* c, const pa_sink_info* i, int eol, void* self);
  static void onRetry(pa_mainloop_api* a, pa_time_event* e, const struct timeval* tv, void* self);
  static void onStreamState(pa_stream* s, void* click);
  static void onStreamWrite(pa_stream* s, size_t nbytes, void* click);
  static void onDrained(pa_stream* s, int success, void* click);

  // Caller side.
  ULONG await(pa_operation* op, Call& call, const char* what);
  ULONG sinkInfo(Call& call, bool wantMute);
  ULONG usable() const;
  bool waitReady(std::chrono::steady_clock::time_point until, bool* silent, std::string* reason);

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* ctx_ = nullptr;
  pa_time_event* retry_ = nullptr;
  int retryMs_ = kFirstRetryMs;
  bool ready_ = false;    // connected and the default sink known
  bool failed_ = false;   // the current connection attempt failed or was lost
  bool stalled_ = false;  // a call timed out; cleared when a new connection is ready
  bool putBack_ = false;  // the next sink info seen is set back to the level last in effect
  bool stopping_ = false;
  std::string sink_;
  uint32_t sinkIndex_ = PA_INVALID_INDEX;
  pa_cvolume volume_{};  // the default sink's as last seen
  pa_cvolume shape_{};   // its last balance that was not silence: what a set scales
  bool muted_ = false;
  bool seen_ = false;  // a server was ready once: a later ready is a reconnection
  bool lost_ = false;  // the connection was lost since
  std::string error_;
  std::list<Click*> clicks_;
  // Start-up waits for ready_ on this; the loop notifies it whenever the state moves.
  std::mutex readyM_;
  std::condition_variable readyCv_;
};

// ---- loop-thread side -----------------------------------------------------------------------

void PulseBackend::dropContext() {
  if (!ctx_) return;
  pa_context_set_state_callback(ctx_, nullptr, nullptr);
  pa_context_set_subscribe_callback(ctx_, nullptr, nullptr);
  pa_context_disconnect(ctx_);
  pa_context_unref(ctx_);
  ctx_ = nullptr;
}

void PulseBackend::connect() {
  dropContext();
  failed_ = false;
  ctx_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Master Volume");
  pa_context_set_state_callback(ctx_, onState, this);
  if (pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    error_ = pa_strerror(pa_context_errno(ctx_));
    failed_ = true;
    scheduleRetry();
  }
}

void PulseBackend::scheduleRetry() {
  readyCv_.notify_all();
  if (stopping_ || retry_) return;
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
  struct timeval tv;
  pa_timeval_add(pa_gettimeofday(&tv), pa_usec_t(retryMs_) * PA_USEC_PER_MSEC);
  retry_ = api->time_new(api, &tv, onRetry, this);
  OS2X_TRACE("mdm", "pulse: %s; reconnecting in %d ms", error_.c_str(), retryMs_);
  retryMs_ = std::min(retryMs_ * 2, kLastRetryMs);
}

void PulseBackend::onRetry(pa_mainloop_api* a, pa_time_event* e, const struct timeval*,
                           void* self) {
  auto* b = static_cast<PulseBackend*>(self);
  a->time_free(e);
  b->retry_ = nullptr;
  if (!b->stopping_) b->connect();
}

void PulseBackend::onState(pa_context* c, void* self) {
  auto* b = static_cast<PulseBackend*>(self);
  switch (pa_context_get_state(c)) {
    case PA_CONTEXT_READY:
      b->retryMs_ = kFirstRetryMs;
      b->stalled_ = false;
      pa_context_set_subscribe_callback(c, onEvent, b);
      pa_operation_unref(pa_context_subscribe(
          c, pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SINK),
          nullptr, nullptr));
      b->refreshDefaultSink();
      break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
      if (b->ready_) {
        b->lost_ = true;
        OS2X_TRACE("mdm", "pulse: connection lost");
        report("audio: the PulseAudio server is gone; the volume holds until it is back");
        notices::output(false);
      }
      b->ready_ = false;
      b->failed_ = true;
      b->error_ = pa_strerror(pa_context_errno(c));
      for (Click* k : std::list<Click*>(b->clicks_)) b->finishClick(k);
      b->scheduleRetry();
      break;
    default:
      break;
  }
}

void PulseBackend::refreshDefaultSink() {
  pa_operation* op = pa_context_get_server_info(ctx_, onServerInfo, this);
  if (op) pa_operation_unref(op);
}

void PulseBackend::onServerInfo(pa_context* c, const pa_server_info* i, void* self) {
  auto* b = static_cast<PulseBackend*>(self);
  if (!i || !i->default_sink_name || !*i->default_sink_name) {
    if (b->ready_) notices::output(false);
    b->ready_ = false;
    b->error_ = "the server has no default sink";
    b->readyCv_.notify_all();
    return;
  }
  // Most server events leave the default sink as it was; its own events tell its changes.
  if (b->ready_ && !b->lost_ && b->sink_ == i->default_sink_name) return;
  pa_operation* op = pa_context_get_sink_info_by_name(c, i->default_sink_name, onSinkInfo, b);
  if (op) pa_operation_unref(op);
}

void PulseBackend::onSinkInfo(pa_context*, const pa_sink_info* i, int, void* self) {
  if (i && i->volume.channels > 0) static_cast<PulseBackend*>(self)->tookSinkInfo(*i);
}

// The default sink as the server now has it. A new sink or a connection back means every
// watcher re-queries; otherwise only a change that is not the echo of our own set is told.
void PulseBackend::tookSinkInfo(const pa_sink_info& i) {
  bool moved = seen_ && sink_ != i.name;
  bool back = lost_;
  if (sink_ != i.name) OS2X_TRACE("mdm", "pulse: default sink %s", i.name);
  if (back) report("audio: the PulseAudio server is back");
  sink_ = i.name;
  sinkIndex_ = i.index;
  volume_ = i.volume;
  if (putBack_ && !moved) putBackLevel(i);
  putBack_ = false;
  if (moved || pa_cvolume_max(&volume_) != PA_VOLUME_MUTED || shape_.channels != volume_.channels)
    shape_ = volume_;
  muted_ = i.mute != 0;
  seen_ = true;
  lost_ = false;
  ready_ = true;
  readyCv_.notify_all();
  if (moved || back)
    notices::everyone(toLevel(volume_), muted_);
  else
    notices::observed(toLevel(volume_), muted_);
  notices::output(true);
}

void PulseBackend::onEvent(pa_context*, pa_subscription_event_type_t t, uint32_t idx, void* self) {
  auto* b = static_cast<PulseBackend*>(self);
  auto facility = t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
  // A server event may name a new default sink (also when ours was removed); a sink event
  // matters only for ours: its volume and mute flag, asked of it alone, or its removal.
  if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
    b->refreshDefaultSink();
  } else if (facility == PA_SUBSCRIPTION_EVENT_SINK && idx == b->sinkIndex_) {
    // Removed: the server names the new default sink.
    if ((t & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE) {
      b->refreshDefaultSink();
      return;
    }
    pa_operation* op = pa_context_get_sink_info_by_index(b->ctx_, idx, onSinkInfo, b);
    if (op) pa_operation_unref(op);
  }
}

// A call went unanswered: nothing more goes to that connection, and a new one waits for the
// server (a stopped server completes it once it runs again).
void PulseBackend::dropStalled() {
  stalled_ = true;
  putBack_ = true;
  if (ready_) {
    lost_ = true;
    report("audio: the PulseAudio server does not answer; the volume holds until it is back");
    notices::output(false);
  }
  ready_ = false;
  for (Click* k : std::list<Click*>(clicks_)) finishClick(k);
  connect();
}

// After a stall: whatever the old connection had sent may have landed late; the level MDM last
// reported in effect is put back, the balance kept.
void PulseBackend::putBackLevel(const pa_sink_info& i) {
  putBack_ = false;
  ULONG want = 0;
  if (!notices::lastLevel(&want) || want == toLevel(i.volume)) return;
  pa_cvolume cv = pa_cvolume_max(&shape_) == PA_VOLUME_MUTED ? i.volume : shape_;
  if (cv.channels != i.volume.channels) cv = i.volume;
  if (pa_cvolume_max(&cv) == PA_VOLUME_MUTED)
    pa_cvolume_set(&cv, cv.channels, toVolume(want));
  else
    pa_cvolume_scale(&cv, toVolume(want));
  OS2X_TRACE("mdm", "pulse: level %u put back after a stall (the server had %u)", want,
             toLevel(i.volume));
  pa_operation* op = pa_context_set_sink_volume_by_index(ctx_, i.index, &cv, nullptr, nullptr);
  if (op) pa_operation_unref(op);
  volume_ = cv;
}

// ---- caller side ----------------------------------------------------------------------------

ULONG PulseBackend::usable() const {
  if (stalled_) return MCIERR_SYSTEM_TIMEOUT;
  if (!ready_ || !ctx_ || pa_context_get_state(ctx_) != PA_CONTEXT_READY)
    return MCIERR_DEVICE_NOT_READY;
  return 0;
}

// Called with the loop lock held and op issued; returns with the lock held again.
ULONG PulseBackend::await(pa_operation* op, Call& call, const char* what) {
  if (!op) return MCIERR_HARDWARE;
  // A connection lost meanwhile cancels the operation: the state callback says so.
  pa_operation_set_state_callback(
      op,
      [](pa_operation* o, void* p) {
        if (pa_operation_get_state(o) == PA_OPERATION_CANCELLED)
          static_cast<Call*>(p)->finish(false);
      },
      &call);
  pa_threaded_mainloop_unlock(loop_);
  bool answered;
  {
    std::unique_lock<std::mutex> l(call.m);
    answered =
        call.cv.wait_for(l, std::chrono::milliseconds(kCallTimeoutMs), [&] { return call.done; });
  }
  pa_threaded_mainloop_lock(loop_);
  if (!answered) {
    std::lock_guard<std::mutex> l(call.m);
    answered = call.done;
  }
  if (!answered) {
    pa_operation_set_state_callback(op, nullptr, nullptr);
    pa_operation_cancel(op);
    pa_operation_unref(op);
    OS2X_TRACE("mdm", "pulse: %s: no answer within %d ms", what, kCallTimeoutMs);
    dropStalled();
    return MCIERR_SYSTEM_TIMEOUT;
  }
  pa_operation_set_state_callback(op, nullptr, nullptr);
  pa_operation_unref(op);
  if (!call.ok) {
    OS2X_TRACE("mdm", "pulse: %s failed: %s", what, pa_strerror(pa_context_errno(ctx_)));
    return ready_ ? MCIERR_HARDWARE : MCIERR_DEVICE_NOT_READY;
  }
  return 0;
}

// With the loop lock held: the default sink's level (or mute flag) into call.value.
ULONG PulseBackend::sinkInfo(Call& call, bool wantMute) {
  ULONG rc = usable();
  if (rc) return rc;
  call.value = wantMute;  // which answer the callback keeps
  auto cb = [](pa_context*, const pa_sink_info* i, int eol, void* p) {
    auto* k = static_cast<Call*>(p);
    if (i && !k->gotInfo) {
      k->value = k->value ? (i->mute ? 1 : 0) : toLevel(i->volume);
      k->gotInfo = true;
    }
    if (eol) k->finish(eol > 0 && k->gotInfo);
  };
  return await(pa_context_get_sink_info_by_name(ctx_, sink_.c_str(), cb, &call), call,
               wantMute ? "query mute" : "query");
}

ULONG PulseBackend::query(ULONG* level) {
  pa_threaded_mainloop_lock(loop_);
  Call call;
  ULONG rc = sinkInfo(call, false);
  pa_threaded_mainloop_unlock(loop_);
  if (!rc) *level = call.value;
  return rc;
}

ULONG PulseBackend::queryMute(BOOL* muted) {
  pa_threaded_mainloop_lock(loop_);
  Call call;
  ULONG rc = sinkInfo(call, true);
  pa_threaded_mainloop_unlock(loop_);
  if (!rc) *muted = call.value ? TRUE : FALSE;
  return rc;
}

ULONG PulseBackend::setMute(BOOL muted) {
  pa_threaded_mainloop_lock(loop_);
  ULONG rc = usable();
  if (!rc) {
    Call call;
    auto cb = [](pa_context*, int success, void* p) {
      static_cast<Call*>(p)->finish(success != 0);
    };
    rc = await(pa_context_set_sink_mute_by_name(ctx_, sink_.c_str(), muted ? 1 : 0, cb, &call),
               call, "set mute");
  }
  pa_threaded_mainloop_unlock(loop_);
  return rc;
}

ULONG PulseBackend::set(ULONG level) {
  pa_threaded_mainloop_lock(loop_);
  ULONG rc = usable();
  if (!rc) {
    Call call;
    // The loudest channel goes to the level, the others keep their ratio to it.
    pa_cvolume cv = shape_;
    if (pa_cvolume_max(&cv) == PA_VOLUME_MUTED)
      pa_cvolume_set(&cv, cv.channels, toVolume(level));
    else
      pa_cvolume_scale(&cv, toVolume(level));
    auto cb = [](pa_context*, int success, void* p) {
      static_cast<Call*>(p)->finish(success != 0);
    };
    rc =
        await(pa_context_set_sink_volume_by_name(ctx_, sink_.c_str(), &cv, cb, &call), call, "set");
  }
  pa_threaded_mainloop_unlock(loop_);
  return rc;
}

// ---- outputs --------------------------------------------------------------------------------

ULONG PulseBackend::outputs(std::vector<MasterOutput>* out) {
  struct List : Call {
    std::vector<MasterOutput> sinks;
    std::string current;
  } list;
  pa_threaded_mainloop_lock(loop_);
  ULONG rc = usable();
  list.current = sink_;
  if (!rc) {
    auto cb = [](pa_context*, const pa_sink_info* i, int eol, void* p) {
      auto* l = static_cast<List*>(p);
      if (i)
        l->sinks.push_back(
            MasterOutput{i->name, i->description && *i->description ? i->description : i->name,
                         l->current == i->name});
      if (eol) l->finish(eol > 0);
    };
    rc = await(pa_context_get_sink_info_list(ctx_, cb, &list), list, "list sinks");
  }
  pa_threaded_mainloop_unlock(loop_);
  if (!rc) *out = std::move(list.sinks);
  return rc;
}

// The server makes it the default sink and says so; its event moves the backend there and tells
// every watcher, as for a default sink chosen elsewhere.
ULONG PulseBackend::chooseOutput(const std::string& id) {
  std::vector<MasterOutput> known;
  ULONG rc = outputs(&known);
  if (rc) return rc;
  if (std::none_of(known.begin(), known.end(), [&](const MasterOutput& o) { return o.id == id; }))
    return MCIERR_INVALID_DEVICE_ID;
  pa_threaded_mainloop_lock(loop_);
  rc = usable();
  if (!rc) {
    Call call;
    auto cb = [](pa_context*, int success, void* p) {
      static_cast<Call*>(p)->finish(success != 0);
    };
    rc = await(pa_context_set_default_sink(ctx_, id.c_str(), cb, &call), call, "set default sink");
  }
  pa_threaded_mainloop_unlock(loop_);
  return rc;
}

// ---- clicks ---------------------------------------------------------------------------------

void PulseBackend::finishClick(Click* c) {
  pa_stream_set_state_callback(c->stream, nullptr, nullptr);
  pa_stream_set_write_callback(c->stream, nullptr, nullptr);
  pa_stream_disconnect(c->stream);
  pa_stream_unref(c->stream);
  clicks_.remove(c);
  delete c;
}

void PulseBackend::onStreamState(pa_stream* s, void* click) {
  auto* c = static_cast<Click*>(click);
  pa_stream_state_t st = pa_stream_get_state(s);
  if (st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED) {
    OS2X_TRACE("mdm", "pulse: click stream ended early: %s",
               pa_strerror(pa_context_errno(pa_stream_get_context(s))));
    c->owner->finishClick(c);
  }
}

void PulseBackend::onStreamWrite(pa_stream* s, size_t nbytes, void* click) {
  auto* c = static_cast<Click*>(click);
  size_t n = std::min(nbytes, c->data.size() - c->pos);
  if (n && pa_stream_write(s, c->data.data() + c->pos, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
    c->owner->finishClick(c);
    return;
  }
  c->pos += n;
  if (c->pos < c->data.size()) return;
  pa_stream_set_write_callback(s, nullptr, nullptr);
  pa_operation* op = pa_stream_drain(s, onDrained, c);
  if (op)
    pa_operation_unref(op);
  else
    c->owner->finishClick(c);
}

void PulseBackend::onDrained(pa_stream*, int, void* click) {
  auto* c = static_cast<Click*>(click);
  c->owner->finishClick(c);
}

ULONG PulseBackend::play(const Wave& wave) {
  pa_threaded_mainloop_lock(loop_);
  ULONG rc = usable();
  if (!rc && clicks_.size() >= kMaxClicks) rc = MCIERR_DEVICE_LOCKED;
  pa_stream* s = nullptr;
  if (!rc) {
    pa_sample_spec ss{wave.bits == 16 ? PA_SAMPLE_S16LE : PA_SAMPLE_U8, uint32_t(wave.rate),
                      uint8_t(wave.channels)};
    s = pa_stream_new(ctx_, "click", &ss, nullptr);
    if (!s) rc = MCIERR_HARDWARE;
  }
  if (!rc) {
    auto* c =
        new Click{this, s, std::vector<unsigned char>(wave.samples, wave.samples + wave.bytes)};
    clicks_.push_back(c);
    pa_stream_set_state_callback(s, onStreamState, c);
    pa_stream_set_write_callback(s, onStreamWrite, c);
    if (pa_stream_connect_playback(s, nullptr, nullptr, PA_STREAM_NOFLAGS, nullptr, nullptr) < 0) {
      finishClick(c);
      rc = MCIERR_HARDWARE;
    }
  }
  pa_threaded_mainloop_unlock(loop_);
  return rc;
}

// ---- life cycle -----------------------------------------------------------------------------

bool PulseBackend::waitReady(std::chrono::steady_clock::time_point until, bool* silent,
                             std::string* reason) {
  std::unique_lock<std::mutex> l(readyM_);
  for (;;) {
    pa_threaded_mainloop_lock(loop_);
    bool ready = ready_, failed = failed_;
    std::string err = error_;
    pa_threaded_mainloop_unlock(loop_);
    if (ready) return true;
    if (failed || std::chrono::steady_clock::now() >= until) {
      *silent = !failed;
      *reason = failed ? err : "no answer from the server within 1 s";
      return false;
    }
    readyCv_.wait_until(
        l, std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(20)));
  }
}

bool PulseBackend::start(StartContext& ctx, std::string* report) {
  loop_ = pa_threaded_mainloop_new();
  if (!loop_ || pa_threaded_mainloop_start(loop_) < 0) {
    *report = "cannot start the PulseAudio main loop";
    return false;
  }
  pa_threaded_mainloop_lock(loop_);
  connect();
  pa_threaded_mainloop_unlock(loop_);
  std::string reason;
  auto until = std::min(
      ctx.deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(kCallTimeoutMs));
  bool silent = false;
  if (waitReady(until, &silent, &reason)) return true;
  ctx.pulseSilent = ctx.pulseSilent || silent;
  *report = "cannot connect to the PulseAudio server: " + reason;
  stop();
  return false;
}

void PulseBackend::stop() {
  if (!loop_) return;
  pa_threaded_mainloop_lock(loop_);
  stopping_ = true;
  for (Click* c : std::list<Click*>(clicks_)) finishClick(c);
  if (retry_) pa_threaded_mainloop_get_api(loop_)->time_free(retry_);
  retry_ = nullptr;
  dropContext();
  pa_threaded_mainloop_unlock(loop_);
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
  loop_ = nullptr;
  ready_ = false;
}

}  // namespace

}  // namespace os2x::mdm

// The module's entry (mdm_pulse.def).
extern "C" os2x::mdm::Backend* MdmPulseBackend(const os2x::mdm::ModuleHost* host) {
  os2x::mdm::setModuleHost(host);
  return new os2x::mdm::PulseBackend();
}
