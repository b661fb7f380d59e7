// widget_lines.h - what the tests of the real bar expect of the volume widget: where its bar
// lies, the level a drag sets, and its trace lines.
#ifndef MV_TESTS_SUPPORT_WIDGET_LINES_H
#define MV_TESTS_SUPPORT_WIDGET_LINES_H

#include <string>
#include <vector>

namespace mvtest {

// The widget with the System VIO face: 65 x 20 at the bar's left end; bar interior x 21..61.
constexpr int kBarLeft = 21, kBarRight = 62;

// The level a drag motion to x sets: the fraction in single precision, times 100, truncated.
inline int dragLevel(int x) {
  float f = static_cast<float>(double(x - kBarLeft) / double(kBarRight - kBarLeft));
  return static_cast<int>(100.0 * static_cast<double>(f));
}

// The trace line of the widget's click.
inline const std::string kPlay = "play 102 300";

// The trace line of a set to v.
inline std::string set(int v) { return "set " + std::to_string(v); }

// Lines joined with line ends, so that a failed comparison shows them one a line.
inline std::string join(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

}  // namespace mvtest

#endif
