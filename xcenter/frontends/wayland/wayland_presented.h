// wayland_presented.h - when the compositor showed each frame of the bar, as its presentation
// feedback (wp_presentation) says, appended to the file that XCENTER_PRESENT_LOG names: for
// measuring how soon a change reaches the screen. Without the variable nothing is bound.
#ifndef XC_FRONTENDS_WAYLAND_PRESENTED_H
#define XC_FRONTENDS_WAYLAND_PRESENTED_H

#include <wayland-client.h>

#include <cstdio>
#include <string>

struct wp_presentation;

namespace xc::wl {

class PresentLog {
 public:
  PresentLog() = default;
  ~PresentLog();
  PresentLog(const PresentLog&) = delete;
  PresentLog& operator=(const PresentLog&) = delete;

  // Opens the file that XCENTER_PRESENT_LOG names (appending); true when it is not set.
  bool open(std::string* error);
  // The registry's global; bound only when a log is open.
  bool offers(const char* interface) const;
  void bind(wl_registry* registry, uint32_t name);
  // Before the commit of a frame of surface.
  void frame(wl_surface* surface);
  // A line "presented SEC NSEC" for each frame shown, in the compositor's clock.
  void presented(uint64_t sec, uint32_t nsec);

 private:
  FILE* file_ = nullptr;
  wp_presentation* presentation_ = nullptr;
};

}  // namespace xc::wl

#endif
