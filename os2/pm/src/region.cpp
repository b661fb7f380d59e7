// region.cpp - pixel sets as non-overlapping rectangles (update regions, clip regions, damage).
#include "raster.h"

#include <algorithm>

namespace pm {
namespace {

// Maintains a set of pixels as a list of rectangles that do not overlap, with right and top edges
// exclusive. Subtraction cuts every held rectangle into the parts outside the given one, and
// addition builds on it by subtracting the new rectangle before appending it whole. Intersection
// keeps the pairwise overlaps. Neighbours are joined after most edits to keep the list short, but
// the same set can still be held as different lists, so lists should not be compared for equality.
bool isEmpty(const RECTL& r) { return r.xLeft >= r.xRight || r.yBottom >= r.yTop; }

bool overlaps(const RECTL& a, const RECTL& b) {
  return a.xLeft < b.xRight && b.xLeft < a.xRight && a.yBottom < b.yTop && b.yBottom < a.yTop;
}

RECTL intersection(const RECTL& a, const RECTL& b) {
  return RECTL{std::max(a.xLeft, b.xLeft), std::max(a.yBottom, b.yBottom),
               std::min(a.xRight, b.xRight), std::min(a.yTop, b.yTop)};
}

// The parts of `r` outside `cut` (at most four: the bands below and above, then left and right).
void appendDifference(const RECTL& r, const RECTL& cut, std::vector<RECTL>& out) {
  if (!overlaps(r, cut)) {
    out.push_back(r);
    return;
  }
  // The bands below and above take the full width, so the side pieces are limited to the shared
  // rows; otherwise corners would appear twice. Cutting {3,3,6,6} from {0,0,10,10} gives
  // {0,0,10,3}, {0,6,10,10}, {0,3,3,6} and {6,3,10,6}.
  LONG bottom = std::max(r.yBottom, cut.yBottom), top = std::min(r.yTop, cut.yTop);
  if (r.yBottom < cut.yBottom) out.push_back(RECTL{r.xLeft, r.yBottom, r.xRight, cut.yBottom});
  if (cut.yTop < r.yTop) out.push_back(RECTL{r.xLeft, cut.yTop, r.xRight, r.yTop});
  if (r.xLeft < cut.xLeft) out.push_back(RECTL{r.xLeft, bottom, cut.xLeft, top});
  if (cut.xRight < r.xRight) out.push_back(RECTL{cut.xRight, bottom, r.xRight, top});
}

// Joins rectangles that share a whole edge, so that repeated edits do not fragment the list.
void coalesce(std::vector<RECTL>& rects) {
  bool merged = true;
  // The scan restarts after each join, because the grown rectangle may now match one already
  // passed. Each join removes an entry, so the loop ends.
  while (merged) {
    merged = false;
    for (size_t i = 0; i < rects.size() && !merged; ++i) {
      for (size_t j = i + 1; j < rects.size(); ++j) {
        RECTL& a = rects[i];
        const RECTL& b = rects[j];
        bool sameRows = a.yBottom == b.yBottom && a.yTop == b.yTop;
        bool sameCols = a.xLeft == b.xLeft && a.xRight == b.xRight;
        if (sameRows && (a.xRight == b.xLeft || b.xRight == a.xLeft)) {
          a.xLeft = std::min(a.xLeft, b.xLeft);
          a.xRight = std::max(a.xRight, b.xRight);
        } else if (sameCols && (a.yTop == b.yBottom || b.yTop == a.yBottom)) {
          a.yBottom = std::min(a.yBottom, b.yBottom);
          a.yTop = std::max(a.yTop, b.yTop);
        } else {
          continue;
        }
        rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(j));
        merged = true;
        break;
      }
    }
  }
}

}  // namespace

Region::Region(const RECTL& r) { add(r); }

RECTL Region::bounds() const {
  if (rects_.empty()) return RECTL{0, 0, 0, 0};
  // Starts from a real rectangle, since starting from zeros would pull the origin into the bounds.
  RECTL b = rects_.front();
  for (const RECTL& r : rects_) {
    b.xLeft = std::min(b.xLeft, r.xLeft);
    b.yBottom = std::min(b.yBottom, r.yBottom);
    b.xRight = std::max(b.xRight, r.xRight);
    b.yTop = std::max(b.yTop, r.yTop);
  }
  return b;
}

void Region::add(const RECTL& r) {
  if (isEmpty(r)) return;
  // Removing the area first keeps the list free of overlaps, so adding the same rectangle twice
  // stores it once. The argument must not refer into this region's own list, which subtract
  // replaces.
  subtract(r);
  rects_.push_back(r);
  coalesce(rects_);
}

void Region::add(const Region& other) {
  // Adding a set to itself changes nothing, and the loop would walk a list that add is modifying.
  if (&other == this) return;
  for (const RECTL& r : other.rects_) add(r);
}

void Region::subtract(const RECTL& r) {
  if (isEmpty(r)) return;
  std::vector<RECTL> out;
  out.reserve(rects_.size() + 4);
  for (const RECTL& mine : rects_) appendDifference(mine, r, out);
  rects_.swap(out);
  coalesce(rects_);
}

void Region::subtract(const Region& other) {
  if (&other == this) {
    clear();
    return;
  }
  for (const RECTL& r : other.rects_) subtract(r);
}

void Region::intersect(const RECTL& r) {
  std::vector<RECTL> out;
  for (const RECTL& mine : rects_) {
    // An empty r gives only empty overlaps and so clears the region, whereas subtracting an empty
    // rectangle leaves it alone.
    RECTL i = intersection(mine, r);
    if (!isEmpty(i)) out.push_back(i);
  }
  rects_.swap(out);
}

void Region::intersect(const Region& other) {
  if (&other == this) return;
  std::vector<RECTL> out;
  // Pieces of two disjoint sets intersected pairwise are disjoint again.
  for (const RECTL& mine : rects_) {
    for (const RECTL& theirs : other.rects_) {
      RECTL i = intersection(mine, theirs);
      if (!isEmpty(i)) out.push_back(i);
    }
  }
  rects_.swap(out);
  coalesce(rects_);
}

void Region::offset(LONG dx, LONG dy) {
  // Moving all rectangles by the same amount keeps them disjoint, so nothing needs cutting or
  // joining.
  for (RECTL& r : rects_) {
    r.xLeft += dx;
    r.xRight += dx;
    r.yBottom += dy;
    r.yTop += dy;
  }
}

bool Region::contains(LONG x, LONG y) const {
  for (const RECTL& r : rects_)
    if (x >= r.xLeft && x < r.xRight && y >= r.yBottom && y < r.yTop) return true;
  return false;
}

}  // namespace pm
