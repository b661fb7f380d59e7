// raster.h - what the window side of PM (windows, messages, painting state) and the graphics
// side (pixels, colours, fonts, bitmaps, PNG) share inside libpm.
//
// Coordinates in this header are SURFACE coordinates unless said otherwise: origin at the lower
// left of the top-level window's surface, y up, rectangles with right and top exclusive.
#ifndef PM_RASTER_H
#define PM_RASTER_H

#define INCL_WIN
#define INCL_GPI
#include <os2.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace pm {

// A set of pixels kept as non-overlapping rectangles.
class Region {
 public:
  Region() = default;
  explicit Region(const RECTL& r);
  bool empty() const { return rects_.empty(); }
  RECTL bounds() const;  // {0,0,0,0} when empty
  void clear() { rects_.clear(); }
  void add(const RECTL& r);  // union
  void add(const Region& other);
  void subtract(const RECTL& r);
  void subtract(const Region& other);
  void intersect(const RECTL& r);
  void intersect(const Region& other);
  void offset(LONG dx, LONG dy);
  bool contains(LONG x, LONG y) const;
  const std::vector<RECTL>& rects() const { return rects_; }

 private:
  std::vector<RECTL> rects_;
};

// The backing store of one top-level window. Row 0 of px is the top row.
struct Surface {
  LONG cx = 0, cy = 0;
  std::vector<uint32_t> px;
  Region damage;  // painted since the front end last asked
  void resize(LONG newCx, LONG newCy, uint32_t fill);
  uint32_t* at(LONG x, LONG y) { return &px[size_t(cy - 1 - y) * size_t(cx) + size_t(x)]; }
};

struct Font;  // a raster face at one size (graphics side)

// A presentation space. The window side creates it (WinGetPS, WinBeginPaint) and fills in the
// target; the graphics side keeps the colour state and does all drawing and measuring.
struct PresSpace {
  HPS hps = 0;
  HWND hwnd = 0;                  // the window it draws in
  Surface* surface = nullptr;     // the top-level window's surface
  LONG xOrigin = 0, yOrigin = 0;  // the window's lower-left corner in surface coordinates
  Region clip;                    // surface coordinates: visible part, and update region
  // colour state (graphics side)
  bool rgbMode = false;               // GpiCreateLogColorTable(.., LCOLF_RGB, ..)
  std::array<LONG, 16> indexTable{};  // RGB of CLR_BACKGROUND (0) .. CLR_PALEGRAY (15)
  LONG color = CLR_DEFAULT;           // GpiSetColor
  const Font* font = nullptr;         // chosen from the window's PP_FONTNAMESIZE at creation
};

// ---- window side (pmwin) ------------------------------------------------------------------
PresSpace* psFromHandle(HPS hps);  // null for an unknown handle
void setLastError(ERRORID err);    // WinGetLastError's value for the calling thread
// The window's PP_FONTNAMESIZE, inherited from its owners; empty when none is set.
std::string windowFontName(HWND hwnd);

// ---- graphics side (pmgpi) ----------------------------------------------------------------
// Resets the colour state to its initial values (index mode, default CLR_ table).
void resetColorState(PresSpace& ps);
// The RGB value that a colour given to a drawing call means in this PS (index or RGB mode);
// false for an index that the PS does not know (the caller fails with PMERR_INVALID_COLOR...).
bool resolveColor(const PresSpace& ps, LONG color, uint32_t* rgb);
// The font for a PP_FONTNAMESIZE string ("2.System VIO"); unknown or empty gives the default.
const Font* fontForName(const std::string& ppFontNameSize);
// Fills a rectangle given in window coordinates, clipped to ps.clip; records damage.
void fillWindowRect(PresSpace& ps, const RECTL& rclWindow, uint32_t rgb);

}  // namespace pm

#endif
