// pulse_client.h - the end of a libpulse client on a threaded main loop: disconnected and freed
// with its loop.
#ifndef MV_TESTS_SUPPORT_PULSE_CLIENT_H
#define MV_TESTS_SUPPORT_PULSE_CLIENT_H

#include <pulse/pulseaudio.h>

namespace mvtest {

inline void endPulseClient(pa_threaded_mainloop* loop, pa_context* ctx) {
  pa_threaded_mainloop_lock(loop);
  pa_context_disconnect(ctx);
  pa_context_unref(ctx);
  pa_threaded_mainloop_unlock(loop);
  pa_threaded_mainloop_stop(loop);
  pa_threaded_mainloop_free(loop);
}

}  // namespace mvtest

#endif
