// pulse_client.h - the end of a libpulse client on a threaded main loop (disconnected and freed
// with its loop), and a client that sets the default sink's volume from outside the bar.
#ifndef MV_TESTS_SUPPORT_PULSE_CLIENT_H
#define MV_TESTS_SUPPORT_PULSE_CLIENT_H

#include <pulse/pulseaudio.h>

#include <chrono>
#include <string>

namespace mvtest {

inline void endPulseClient(pa_threaded_mainloop* loop, pa_context* ctx) {
  pa_threaded_mainloop_lock(loop);
  pa_context_disconnect(ctx);
  pa_context_unref(ctx);
  pa_threaded_mainloop_unlock(loop);
  pa_threaded_mainloop_stop(loop);
  pa_threaded_mainloop_free(loop);
}

// Another client of the sound server: sets the default sink's volume. The request goes out at
// once; its acknowledgement is waited for apart, so that a timing can end before it.
class OutsideSetter {
 public:
  explicit OutsideSetter(const std::string& server) : loop_(pa_threaded_mainloop_new()) {
    pa_threaded_mainloop_start(loop_);
    pa_threaded_mainloop_lock(loop_);
    ctx_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "mv-outside-setter");
    pa_context_set_state_callback(ctx_, &OutsideSetter::wake, loop_);
    pa_context_connect(ctx_, server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr);
    pa_context_state_t st;
    while ((st = pa_context_get_state(ctx_)) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(st))
      pa_threaded_mainloop_wait(loop_);
    ok_ = st == PA_CONTEXT_READY;
    pa_threaded_mainloop_unlock(loop_);
  }
  ~OutsideSetter() { mvtest::endPulseClient(loop_, ctx_); }
  OutsideSetter(const OutsideSetter&) = delete;
  OutsideSetter& operator=(const OutsideSetter&) = delete;

  bool ok() const { return ok_; }
  // When the last answer came (the callback's time, not when it was waited for).
  std::chrono::steady_clock::time_point answered() const { return answered_; }
  // Sends the request for every channel at `percent`; acknowledged() waits for the answer.
  void send(int percent) {
    pa_cvolume cv;
    pa_cvolume_set(&cv, 2, pa_volume_t(uint64_t(PA_VOLUME_NORM) * unsigned(percent) / 100));
    pa_threaded_mainloop_lock(loop_);
    op_ =
        pa_context_set_sink_volume_by_name(ctx_, "@DEFAULT_SINK@", &cv, &OutsideSetter::done, this);
    pa_threaded_mainloop_unlock(loop_);
  }
  bool acknowledged() {
    pa_threaded_mainloop_lock(loop_);
    bool got = op_ != nullptr;
    if (op_) {
      while (pa_operation_get_state(op_) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop_);
      pa_operation_unref(op_);
      op_ = nullptr;
    }
    got = got && success_;
    pa_threaded_mainloop_unlock(loop_);
    return got;
  }

 private:
  static void wake(pa_context*, void* loop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
  }
  static void done(pa_context*, int success, void* self) {
    auto* s = static_cast<OutsideSetter*>(self);
    s->answered_ = std::chrono::steady_clock::now();
    s->success_ = success != 0;
    pa_threaded_mainloop_signal(s->loop_, 0);
  }
  pa_threaded_mainloop* loop_;
  pa_context* ctx_ = nullptr;
  pa_operation* op_ = nullptr;
  bool ok_ = false, success_ = false;
  std::chrono::steady_clock::time_point answered_;
};

}  // namespace mvtest

#endif
