// report.h - how the host and its front ends tell the user of a problem at run time: one line on
// standard error, "xcenter: " and the words, written whole (threads' lines never interleave) and
// flushed. The one way: a front end module includes it as the program does.
#ifndef XC_REPORT_H
#define XC_REPORT_H

#include <cstdarg>
#include <cstdio>
#include <string>

namespace xc {

inline void reportProblem(const std::string& line) {
  const std::string whole = "xcenter: " + line + "\n";
  std::fwrite(whole.data(), 1, whole.size(), stderr);
  std::fflush(stderr);
}

// The same, with the words made as printf makes them.
[[gnu::format(printf, 1, 2)]] inline void reportProblemf(const char* format, ...) {
  va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string line(n > 0 ? size_t(n) : 0, '\0');
  if (n > 0) std::vsnprintf(line.data(), line.size() + 1, format, again);
  va_end(again);
  reportProblem(line);
}

}  // namespace xc

#endif
