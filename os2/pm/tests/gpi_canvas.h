// gpi_canvas.h - what the graphics tests share: a surface with a presentation space on it that
// needs no window, pixel rows as text, and golden PNG images.
#ifndef PM_TESTS_GPI_CANVAS_H
#define PM_TESTS_GPI_CANVAS_H

#include "font_face.h"
#include "gpi_draw.h"

#include <os2x/pm.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace gpitest {

constexpr uint32_t kPaper = 0x123456;  // what a fresh canvas holds: no drawing call uses it

struct Canvas {
  pm::Surface surface;
  pm::PresSpace ps;
  Canvas(LONG cx, LONG cy) {
    surface.resize(cx, cy, kPaper);
    ps.surface = &surface;
    ps.clip = pm::Region(RECTL{0, 0, cx, cy});
    pm::resetColorState(ps);
    ps.font = pm::fontForName("2.System VIO");
  }
  uint32_t pixel(LONG x, LONG y) { return *surface.at(x, y); }
  // Rows from the top, one character a pixel: the legend's character for its colour, '?' else.
  std::vector<std::string> rows(const std::map<uint32_t, char>& legend) const {
    std::vector<std::string> out;
    for (LONG row = 0; row < surface.cy; ++row) {
      std::string line;
      for (LONG x = 0; x < surface.cx; ++x) {
        auto it = legend.find(surface.px[size_t(row) * size_t(surface.cx) + size_t(x)]);
        line += it == legend.end() ? '?' : it->second;
      }
      out.push_back(line);
    }
    return out;
  }
};

inline std::string joined(const std::vector<std::string>& rows) {
  std::string s;
  for (const auto& r : rows) s += "  " + r + "\n";
  return s;
}

// Expected rows against the canvas, both printed on a difference.
inline ::testing::AssertionResult rowsEqual(const std::vector<std::string>& expected,
                                            const std::vector<std::string>& actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "expected:\n"
                                       << joined(expected) << "actual:\n"
                                       << joined(actual);
}

inline std::string goldenPath(const std::string& name) {
  std::string here = __FILE__;
  return here.substr(0, here.rfind('/')) + "/golden/" + name;
}

// Compares the canvas with golden/<name>; MV_UPDATE_GOLDEN=1 writes the golden file instead.
inline ::testing::AssertionResult matchesGolden(const Canvas& c, const std::string& name) {
  std::string path = goldenPath(name), error;
  const char* update = std::getenv("MV_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    if (!os2x::pm::writePng(path, c.surface.px.data(), c.surface.cx, c.surface.cy, c.surface.cx, 1,
                            &error))
      return ::testing::AssertionFailure() << error;
    std::fprintf(stderr, "updated %s\n", path.c_str());
  }
  std::vector<uint32_t> px;
  LONG cx = 0, cy = 0;
  if (!os2x::pm::readPng(path, &px, &cx, &cy, &error))
    return ::testing::AssertionFailure() << error << " (MV_UPDATE_GOLDEN=1 writes it)";
  if (cx != c.surface.cx || cy != c.surface.cy)
    return ::testing::AssertionFailure() << name << ": golden is " << cx << "x" << cy;
  for (size_t i = 0; i < px.size(); ++i)
    if (px[i] != c.surface.px[i]) {
      char buf[160];
      std::snprintf(buf, sizeof buf,
                    "%s: first difference at x %ld, row %ld from the top: golden %06x, drawn %06x",
                    name.c_str(), long(i % size_t(cx)), long(i / size_t(cx)), px[i],
                    c.surface.px[i]);
      return ::testing::AssertionFailure() << buf;
    }
  return ::testing::AssertionSuccess();
}

}  // namespace gpitest

#endif
