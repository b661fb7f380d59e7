/*
 * Writes a log line when a committed frame has reached the screen. The steps build on each other:
 * open sets file_, without which offers declines the global, and until bind has run frame does
 * nothing. After that, frame asks for a one-shot feedback on the surface's next commit, whose
 * answer ends in presented or is dropped.
 */
#include "wayland_presented.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "presentation-time-client.h"

namespace xc::wl {

namespace {

void syncOutput(void*, struct wp_presentation_feedback*, wl_output*) {}
void presented(void* log, struct wp_presentation_feedback* f, uint32_t secHi, uint32_t secLo,
               uint32_t nsec, uint32_t, uint32_t, uint32_t, uint32_t) {
  // The seconds come as two halves: secHi 1 and secLo 5 make 4294967301.
  static_cast<PresentLog*>(log)->presented(uint64_t(secHi) << 32 | secLo, nsec);
  wp_presentation_feedback_destroy(f);
}
// This frame was not shown, so nothing is logged; the proxy still has to be destroyed.
void discarded(void*, struct wp_presentation_feedback* f) { wp_presentation_feedback_destroy(f); }
const wp_presentation_feedback_listener kFeedback = {
    .sync_output = syncOutput, .presented = presented, .discarded = discarded};

}  // namespace

PresentLog::~PresentLog() {
  if (presentation_) wp_presentation_destroy(presentation_);
  if (file_) std::fclose(file_);
}

bool PresentLog::open(std::string* error) {
  const char* path = std::getenv("XCENTER_PRESENT_LOG");
  // Unset or empty is no error: file_ stays null, which keeps the log off.
  if (!path || !*path) return true;
  if (!(file_ = std::fopen(path, "ae"))) {
    *error = std::string("cannot open XCENTER_PRESENT_LOG ") + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool PresentLog::offers(const char* interface) const {
  return file_ && std::strcmp(interface, wp_presentation_interface.name) == 0;
}

void PresentLog::bind(wl_registry* registry, uint32_t name) {
  presentation_ = static_cast<wp_presentation*>(
      wl_registry_bind(registry, name, &wp_presentation_interface, 1));
}

void PresentLog::frame(wl_surface* surface) {
  if (presentation_)
    wp_presentation_feedback_add_listener(wp_presentation_feedback(presentation_, surface),
                                          &kFeedback, this);
}

void PresentLog::presented(uint64_t sec, uint32_t nsec) {
  std::fprintf(file_, "presented %llu %u\n", static_cast<unsigned long long>(sec), nsec);
  std::fflush(file_);
}

}  // namespace xc::wl
