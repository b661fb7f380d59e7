// layer_client.cpp - the least a Wayland panel applet does to show the volume: a layer-shell
// surface on the bottom edge, a libpulse subscription to the default sink, and on each change of
// its volume a new picture (a bar as long as the level) committed with presentation feedback. It
// prints "presented SEC NSEC" (the compositor's presentation clock) for every frame shown, on
// standard output, and runs until it is ended. The floor that the bar's outside
// change to presented frame is measured against.
#include <fcntl.h>
#include <poll.h>
#include <pulse/pulseaudio.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "presentation-time-client.h"
#include "wlr-layer-shell-unstable-v1-client.h"

namespace {

// The width equals the top of the usual level range, so one column stands for one percent and draw
// can compare x with the level directly.
constexpr int kW = 100, kH = 20;

// The main thread owns the Wayland objects and the pixels. Once libpulse's thread runs, its
// callbacks touch only level and changed, so no lock is needed.
struct App {
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  zwlr_layer_shell_v1* shell = nullptr;
  wp_presentation* presentation = nullptr;
  wl_surface* surface = nullptr;
  wl_buffer* buffer = nullptr;
  uint32_t* pixels = nullptr;
  bool configured = false;
  int changed = -1;            // eventfd: libpulse's thread rings it on a new level
  std::atomic<int> level{-1};  // 0..100, set on libpulse's thread
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
};

// Runs during main's first roundtrip, once per global offered. A global that isn't offered leaves
// its pointer null, which main checks before going on.
void global(void* data, wl_registry* r, uint32_t name, const char* iface, uint32_t) {
  App* a = static_cast<App*>(data);
  if (!std::strcmp(iface, wl_compositor_interface.name))
    a->compositor =
        static_cast<wl_compositor*>(wl_registry_bind(r, name, &wl_compositor_interface, 4));
  else if (!std::strcmp(iface, wl_shm_interface.name))
    a->shm = static_cast<wl_shm*>(wl_registry_bind(r, name, &wl_shm_interface, 1));
  else if (!std::strcmp(iface, zwlr_layer_shell_v1_interface.name))
    a->shell = static_cast<zwlr_layer_shell_v1*>(
        wl_registry_bind(r, name, &zwlr_layer_shell_v1_interface, 1));
  else if (!std::strcmp(iface, wp_presentation_interface.name))
    a->presentation =
        static_cast<wp_presentation*>(wl_registry_bind(r, name, &wp_presentation_interface, 1));
}
void globalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistry = {.global = global, .global_remove = globalRemove};

// The configure must be acknowledged before a buffer is committed. The size offered is ignored, as
// the buffer is fixed at kW by kH.
void configure(void* data, zwlr_layer_surface_v1* s, uint32_t serial, uint32_t, uint32_t) {
  zwlr_layer_surface_v1_ack_configure(s, serial);
  static_cast<App*>(data)->configured = true;
}
void closed(void*, zwlr_layer_surface_v1*) { std::exit(0); }
const zwlr_layer_surface_v1_listener kLayer = {.configure = configure, .closed = closed};

void syncOutput(void*, struct wp_presentation_feedback*, wl_output*) {}
void presented(void*, struct wp_presentation_feedback* f, uint32_t secHi, uint32_t secLo,
               uint32_t nsec, uint32_t, uint32_t, uint32_t, uint32_t) {
  // The seconds arrive as two 32-bit halves: secHi 1 and secLo 5 give 4294967301.
  std::printf("presented %llu %u\n", (unsigned long long)(uint64_t(secHi) << 32 | secLo), nsec);
  // Into a pipe stdout is fully buffered, so without the flush a reader would get the line late.
  std::fflush(stdout);
  wp_presentation_feedback_destroy(f);
}
// A frame that never reached the screen prints nothing, but its feedback object still has to be
// freed here.
void discarded(void*, struct wp_presentation_feedback* f) { wp_presentation_feedback_destroy(f); }
const wp_presentation_feedback_listener kFeedback = {
    .sync_output = syncOutput, .presented = presented, .discarded = discarded};

// Columns left of the level turn green and the rest black: level 40 fills columns 0 to 39 of each
// row.
void draw(App* a, int level) {
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) a->pixels[y * kW + x] = x < level ? 0xFF00FF00 : 0xFF000000;
  wl_surface_attach(a->surface, a->buffer, 0, 0);
  wl_surface_damage(a->surface, 0, 0, kW, kH);
  // Feedback applies to the surface's next commit, so it is requested before that commit.
  wp_presentation_feedback_add_listener(wp_presentation_feedback(a->presentation, a->surface),
                                        &kFeedback, a);
  wl_surface_commit(a->surface);
}

// The list ends with a call that has eol set and no sink, and a failed query has eol negative;
// both are skipped.
void onSink(pa_context*, const pa_sink_info* i, int eol, void* data) {
  if (eol || !i) return;
  App* a = static_cast<App*>(data);
  // Adding half of PA_VOLUME_NORM (65536) rounds to the nearest percent: an average of 43000 gives
  // 66, where plain division gives 65. The product is taken in 64 bits so that a large volume
  // can't overflow it.
  a->level =
      int((uint64_t(pa_cvolume_avg(&i->volume)) * 100 + PA_VOLUME_NORM / 2) / PA_VOLUME_NORM);
  // The level is stored before the ring, so the main thread finds it when it wakes.
  uint64_t one = 1;
  if (write(a->changed, &one, sizeof one) < 0) std::perror("layer_client: eventfd");
}
void onEvent(pa_context* c, pa_subscription_event_type_t, uint32_t, void* data) {
  pa_operation_unref(pa_context_get_sink_info_by_name(c, "@DEFAULT_SINK@", onSink, data));
}
void onState(pa_context* c, void* data) {
  if (pa_context_get_state(c) != PA_CONTEXT_READY) return;
  pa_context_set_subscribe_callback(c, onEvent, data);
  pa_operation_unref(pa_context_subscribe(c, PA_SUBSCRIPTION_MASK_SINK, nullptr, nullptr));
  // Asks for the level once without waiting for an event, so the first picture appears at startup.
  onEvent(c, PA_SUBSCRIPTION_EVENT_CHANGE, 0, data);
}

bool startPulse(App* a) {
  a->loop = pa_threaded_mainloop_new();
  a->context = pa_context_new(pa_threaded_mainloop_get_api(a->loop), "layer_client");
  pa_context_set_state_callback(a->context, onState, a);
  // The connection is set up before the loop's thread starts, so these calls need no mainloop
  // lock.
  return pa_context_connect(a->context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) >= 0 &&
         pa_threaded_mainloop_start(a->loop) >= 0;
}

bool makeBuffer(App* a) {
  const int stride = kW * 4, size = stride * kH;
  int fd = memfd_create("layer_client", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, size) != 0) return false;
  void* p = mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return false;
  a->pixels = static_cast<uint32_t*>(p);
  wl_shm_pool* pool = wl_shm_create_pool(a->shm, fd, size);
  a->buffer = wl_shm_pool_create_buffer(pool, 0, kW, kH, stride, WL_SHM_FORMAT_XRGB8888);
  // The buffer keeps the pool's memory alive and the mapping outlasts the descriptor, so both
  // handles can go now.
  wl_shm_pool_destroy(pool);
  close(fd);
  return true;
}

}  // namespace

int main() {
  App a;
  wl_display* d = wl_display_connect(nullptr);
  if (!d) return std::fprintf(stderr, "layer_client: no Wayland display\n"), 1;
  wl_registry_add_listener(wl_display_get_registry(d), &kRegistry, &a);
  wl_display_roundtrip(d);
  if (!a.compositor || !a.shm || !a.shell || !a.presentation)
    return std::fprintf(stderr, "layer_client: the compositor lacks a global it needs\n"), 1;
  a.surface = wl_compositor_create_surface(a.compositor);
  zwlr_layer_surface_v1* layer = zwlr_layer_shell_v1_get_layer_surface(
      a.shell, a.surface, nullptr, ZWLR_LAYER_SHELL_V1_LAYER_TOP, "layer_client");
  zwlr_layer_surface_v1_add_listener(layer, &kLayer, &a);
  zwlr_layer_surface_v1_set_size(layer, kW, kH);
  zwlr_layer_surface_v1_set_anchor(
      layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
  // This first commit carries no buffer: layer-shell requires a configure to arrive and be
  // acknowledged before one is attached.
  wl_surface_commit(a.surface);
  while (!a.configured)
    if (wl_display_dispatch(d) < 0) return 1;
  if (!makeBuffer(&a)) return std::perror("layer_client: buffer"), 1;
  // Created before startPulse, since libpulse's thread may write to it as soon as it runs.
  a.changed = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (!startPulse(&a)) return std::fprintf(stderr, "layer_client: no PulseAudio\n"), 1;
  pollfd p[2] = {{wl_display_get_fd(d), POLLIN, 0}, {a.changed, POLLIN, 0}};
  for (;;) {
    while (wl_display_prepare_read(d) != 0) wl_display_dispatch_pending(d);
    // Sends what draw queued in the previous turn; otherwise poll could sleep with the new frame
    // unsent.
    wl_display_flush(d);
    if (poll(p, 2, -1) < 0) {
      wl_display_cancel_read(d);
      continue;
    }
    // A successful prepare_read must be matched by one read or one cancel, so each way out of poll
    // does one of them.
    if (p[0].revents & POLLIN)
      wl_display_read_events(d);
    else
      wl_display_cancel_read(d);
    wl_display_dispatch_pending(d);
    if (p[1].revents & POLLIN) {
      uint64_t n = 0;
      // Reading resets the counter, so several rings before a wake cause one draw, with the latest
      // level.
      if (read(a.changed, &n, sizeof n) == sizeof n) draw(&a, a.level);
    }
    if (p[0].revents & (POLLHUP | POLLERR)) return 1;
  }
}
