// cells.h - a desktop picture as terminal cells: each cell is U+2580 (upper half block) with the
// upper pixel as foreground and the lower one as background, in 24-bit colour. Only cells that
// changed since the last frame are written.
#ifndef XC_FRONTENDS_CELLS_H
#define XC_FRONTENDS_CELLS_H

#define INCL_WIN
#include <os2.h>

#include <cstdint>
#include <string>
#include <vector>

namespace xc::frontends {

// A desktop-sized picture, row 0 on top. kNone marks pixels that no window covers; their cells
// keep the terminal's own colours.
class DesktopPicture {
 public:
  static constexpr uint32_t kNone = 0xFF000000u;
  void reset(LONG cx, LONG cy);
  LONG cx() const { return cx_; }
  LONG cy() const { return cy_; }
  uint32_t at(LONG x, LONG rowFromTop) const {
    return px_[size_t(rowFromTop) * size_t(cx_) + size_t(x)];
  }
  // Copies a surface (rows from the top) whose desktop rectangle is rcl, clipped to the desktop.
  void blit(const RECTL& rcl, const uint32_t* pixels, LONG stride);

 private:
  LONG cx_ = 0, cy_ = 0;
  std::vector<uint32_t> px_;
};

// The colours a terminal is told: 24-bit where it says it has them (COLORTERM truecolor or
// 24bit), else the nearest of the 256-colour palette's cube and grey ramp, which every colour
// terminal has.
bool terminalHasTrueColour(const char* colorterm);
int nearest256(uint32_t rgb);

// What a terminal of cols x rows cells too small for a bar of need cells shows instead: the
// longest wording that fits in cols, each one whole; "" when not even the shortest fits.
std::string tooSmallLine(SIZEL need, LONG cols, LONG rows);

class CellScreen {
 public:
  explicit CellScreen(bool trueColour = true) : trueColour_(trueColour) {}
  void resize(int cols, int rows);  // everything is drawn again on the next frame
  // Escape sequences that bring the terminal from the last frame to this picture.
  std::string frame(const DesktopPicture& pic);

 private:
  struct Cell {
    uint32_t upper = 1, lower = 1;  // 1 is no colour: forces the first frame
    bool operator==(const Cell&) const = default;
  };
  void colour(std::string* out, bool fg, uint32_t rgb) const;
  bool trueColour_;
  int cols_ = 0, rows_ = 0;
  std::vector<Cell> shown_;
};

}  // namespace xc::frontends

#endif
