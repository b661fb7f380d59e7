// monitors.h - how the front ends say that --monitor names a monitor the desktop does not have.
#ifndef XC_FRONTENDS_COMMON_MONITORS_H
#define XC_FRONTENDS_COMMON_MONITORS_H

#include <cstddef>
#include <string>

namespace xc::frontends {

// "it has no monitor 3; it has 1 (--monitor 0)": what there is, and what to give instead.
inline std::string noSuchMonitor(int monitor, size_t count) {
  std::string s =
      "it has no monitor " + std::to_string(monitor) + "; it has " + std::to_string(count);
  if (count == 1) return s + " (--monitor 0)";
  if (count > 1) return s + " (--monitor 0 to " + std::to_string(count - 1) + ")";
  return s;
}

}  // namespace xc::frontends

#endif
