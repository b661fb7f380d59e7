/*
 * Turns desktop pixels into terminal output, two pixel rows to each text row. Surfaces are first
 * copied into a DesktopPicture; CellScreen::frame then compares that picture with the cells it
 * remembers and returns escape sequences for the differences alone. A picture needs reset before
 * blit, and a CellScreen needs resize before frame, since these calls size the buffers. Without
 * true colour, each covered pixel's colour passes through nearest256 on its way out.
 */
#include "cells.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace xc::frontends {
namespace {

void appendColour(std::string* out, bool fg, uint32_t rgb) {
  if (rgb == DesktopPicture::kNone) {
    out->append(fg ? "\x1b[39m" : "\x1b[49m");
    return;
  }
  out->append(fg ? "\x1b[38;2;" : "\x1b[48;2;");
  out->append(std::to_string((rgb >> 16) & 0xFF)).append(";");
  out->append(std::to_string((rgb >> 8) & 0xFF)).append(";");
  out->append(std::to_string(rgb & 0xFF)).append("m");
}

int dist2(uint32_t a, uint32_t b) {
  int d = 0;
  for (int shift : {16, 8, 0}) {
    int x = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
    d += x * x;
  }
  return d;
}

}  // namespace

bool terminalHasTrueColour(const char* colorterm) {
  return colorterm &&
         (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0);
}

// Tries the closest cube colour and the closest grey, then keeps the nearer by squared distance.
// For 0x808080 the cube offers 135 per channel (distance 147), while grey step 12 is exactly 128,
// so the result is 244.
int nearest256(uint32_t rgb) {
  static constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
  auto level = [](int v) {
    int best = 0;
    for (int i = 1; i < 6; ++i)
      if (std::abs(kLevels[i] - v) < std::abs(kLevels[best] - v)) best = i;
    return best;
  };
  const int r = level(int((rgb >> 16) & 0xFF)), g = level(int((rgb >> 8) & 0xFF)),
            b = level(int(rgb & 0xFF));
  const uint32_t cube = uint32_t(kLevels[r] << 16 | kLevels[g] << 8 | kLevels[b]);
  const int grey = (int((rgb >> 16) & 0xFF) + int((rgb >> 8) & 0xFF) + int(rgb & 0xFF)) / 3;
  // Adding 5 rounds to the nearest step instead of down. White gives 25, which the clamp brings
  // back to 23, the last grey.
  const int step = std::clamp((grey - 8 + 5) / 10, 0, 23);
  const uint32_t g8 = uint32_t(8 + 10 * step);
  // A tie goes to the cube because the comparison is strict.
  if (dist2(rgb, g8 << 16 | g8 << 8 | g8) < dist2(rgb, cube)) return 232 + step;
  return 16 + 36 * r + 6 * g + b;
}

void CellScreen::colour(std::string* out, bool fg, uint32_t rgb) const {
  // kNone has to be caught before nearest256, which ignores the top byte and would turn it into
  // black.
  if (trueColour_ || rgb == DesktopPicture::kNone) {
    appendColour(out, fg, rgb);
    return;
  }
  out->append(fg ? "\x1b[38;5;" : "\x1b[48;5;").append(std::to_string(nearest256(rgb))).append("m");
}

void DesktopPicture::reset(LONG cx, LONG cy) {
  cx_ = cx;
  cy_ = cy;
  px_.assign(size_t(cx) * size_t(cy), kNone);
}

// Later calls overwrite earlier ones, so surfaces must come bottom-most first.
void DesktopPicture::blit(const RECTL& rcl, const uint32_t* pixels, LONG stride) {
  LONG top = cy_ - rcl.yTop;  // row of the surface's top edge, from the desktop's top
  for (LONG sy = 0; sy < rcl.yTop - rcl.yBottom; ++sy) {
    LONG dy = top + sy;
    if (dy < 0 || dy >= cy_) continue;
    for (LONG sx = 0; sx < rcl.xRight - rcl.xLeft; ++sx) {
      LONG dx = rcl.xLeft + sx;
      if (dx < 0 || dx >= cx_) continue;
      // Dropping the top byte keeps a covered pixel from ever equalling kNone.
      px_[size_t(dy) * size_t(cx_) + size_t(dx)] =
          pixels[size_t(sy) * size_t(stride) + size_t(sx)] & 0xFFFFFF;
    }
  }
}

void CellScreen::resize(int cols, int rows) {
  cols_ = cols;
  rows_ = rows;
  shown_.assign(size_t(cols) * size_t(rows), Cell{});
}

std::string CellScreen::frame(const DesktopPicture& pic) {
  std::string out;
  uint32_t fg = 1, bg = 1;  // colours in force at the cursor, 1 = not known
  int cursorRow = -1, cursorCol = -1;
  // Taking the smaller size keeps both at() and shown_ within bounds; an odd last pixel row is
  // left out.
  int rows = std::min<int>(rows_, int(pic.cy() / 2)), cols = std::min<int>(cols_, int(pic.cx()));
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      Cell cell{pic.at(c, 2 * r), pic.at(c, 2 * r + 1)};
      Cell& old = shown_[size_t(r) * size_t(cols_) + size_t(c)];
      if (cell == old) continue;
      // The cell counts as shown from here on, so the caller must write the whole returned string
      // or the screen and shown_ drift apart.
      old = cell;
      // Printing a cell moves the cursor one column right, so a run of changed neighbours needs a
      // single positioning sequence.
      if (r != cursorRow || c != cursorCol)
        out.append("\x1b[")
            .append(std::to_string(r + 1))
            .append(";")
            .append(std::to_string(c + 1))
            .append("H");
      // Half blocks paint with the foreground colour; an uncovered upper half uses the lower
      // half block instead, so that the terminal's own background shows there.
      bool upperNone = cell.upper == DesktopPicture::kNone;
      uint32_t wantFg = upperNone ? cell.lower : cell.upper;
      uint32_t wantBg = upperNone ? DesktopPicture::kNone : cell.lower;
      if (wantFg != fg) colour(&out, true, fg = wantFg);
      if (wantBg != bg) colour(&out, false, bg = wantBg);
      if (upperNone)
        out.append(cell.lower == DesktopPicture::kNone ? " " : "\xe2\x96\x84");  // U+2584
      else
        out.append("\xe2\x96\x80");  // U+2580
      cursorRow = r;
      cursorCol = c + 1;
    }
  }
  if (!out.empty()) out.append("\x1b[39;49m");
  return out;
}

std::string tooSmallLine(SIZEL need, LONG cols, LONG rows) {
  const std::string n = std::to_string(need.cx), m = std::to_string(need.cy);
  const std::string c = std::to_string(cols), r = std::to_string(rows);
  // Ordered from longest to shortest, because the loop returns the first that fits.
  const std::string wordings[] = {
      "xcenter: the terminal is too small for the bar: it needs " + n + " x " + m +
          " cells, this one has " + c + " x " + r,
      "the terminal is too small for the bar: it needs " + n + " x " + m + " cells, it has " + c +
          " x " + r,
      "too small for the bar: needs " + n + " x " + m + ", has " + c + " x " + r,
      "too small: needs " + n + "x" + m + ", has " + c + "x" + r,
      "needs " + n + "x" + m + " cells",
      "needs " + n + "x" + m,
      n + "x" + m,
  };
  // The wordings are plain ASCII, so bytes equal columns. Without the max, a negative cols would
  // convert to a huge size and let the longest wording through.
  for (const std::string& w : wordings)
    if (w.size() <= size_t(std::max(cols, LONG(0)))) return w;
  return "";
}

}  // namespace xc::frontends
