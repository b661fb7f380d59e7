// os2x/trace.h - run-time tracing of the OS/2 entry points, and loud failure of missing features.
//
// OS2_TRACE selects the libraries to trace: a comma list of dos, pm, gpi, mdm, or "all".
// Lines go to OS2_TRACE_FILE when it is set (appended), else to standard error.
// Each library keeps its own copy of this state (header-only); every copy reads the same
// environment, so one switch traces the whole process.
#ifndef OS2X_TRACE_H
#define OS2X_TRACE_H

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace os2x::trace {

inline bool listed(const char *list, const char *area) {
  if (!list || !*list) return false;
  std::string s(list);
  size_t start = 0;
  while (start <= s.size()) {
    size_t comma = s.find(',', start);
    std::string item =
        s.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (item == "all" || item == area) return true;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return false;
}

// True when tracing of `area` ("dos", "pm", "gpi", "mdm") is on. Read once per area and library.
inline bool enabled(const char *area) { return listed(std::getenv("OS2_TRACE"), area); }

inline FILE *sink() {
  static FILE *f = [] {
    const char *path = std::getenv("OS2_TRACE_FILE");
    FILE *out = path && *path ? std::fopen(path, "a") : nullptr;
    return out ? out : stderr;
  }();
  return f;
}

// One trace line: "<area>: <text>\n".
inline void line(const char *area, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
inline void line(const char *area, const char *fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  FILE *f = sink();
  std::fprintf(f, "%s: %s\n", area, buf);
  std::fflush(f);
}

}  // namespace os2x::trace

namespace os2x {

// A feature that this implementation does not have: said on standard error, always, so that a
// caller never mistakes it for success. The caller then returns its API's error code.
// area is the trace area of the library (dos, pm, gpi, mdm); docs/architecture.md lists them all.
inline void unsupported(const char *area, const char *api, const char *what) {
  std::fprintf(stderr, "%s: %s: %s is not supported by this implementation\n", area, api, what);
  std::fflush(stderr);
}

}  // namespace os2x

// Trace helper for an area: OS2X_TRACE("dos", "DosOpen(%s) = %u", name, rc);
#define OS2X_TRACE(area, ...)                                  \
  do {                                                         \
    static const bool os2x_on_ = ::os2x::trace::enabled(area); \
    if (os2x_on_) ::os2x::trace::line(area, __VA_ARGS__);      \
  } while (0)

#endif
