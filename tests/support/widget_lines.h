// widget_lines.h - what the tests of the real bar expect of the volume widget: where its bar
// lies, the level a drag sets, its trace lines, and the steps that drag and click it.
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

// One action as a headless script line ("move X Y", "down", "up", "click", "drop fg|bg RRGGBB"),
// with the trace lines it adds.
struct Step {
  std::string script;
  std::vector<std::string> trace;
};

// The trace of a bar that starts at a level and takes the steps.
inline std::vector<std::string> traceOf(int startVolume, const std::vector<Step>& steps) {
  std::vector<std::string> all = {"query " + std::to_string(startVolume)};
  for (const Step& s : steps) all.insert(all.end(), s.trace.begin(), s.trace.end());
  return all;
}

// Press on the bar, drag (leaving the window upwards: only x counts), release; then the arrows.
inline const std::vector<Step> kDragAndArrows = {
    {"move 25 3", {}},
    {"down", {set(dragLevel(25))}},  // the press sets the level of its position
    {"move 35 3", {set(dragLevel(35))}},
    {"move 45 200", {set(dragLevel(45))}},
    {"move 50 3", {set(dragLevel(50))}},
    {"up", {kPlay}},
    {"move 25 14", {}},
    {"click", {set(dragLevel(50) - 3)}},
    {"move 56 14", {}},
    {"click", {set(dragLevel(50))}},
    {"click", {set(dragLevel(50) + 3)}},
};

}  // namespace mvtest

#endif
