// win_rect.cpp - the rectangle helpers. Rectangles include their left column and bottom row and
// exclude their right column and top row; one with no width or no height is empty.
#include "win_state.h"

#include <algorithm>

namespace {

// Sets, copies, compares, moves and combines rectangles that callers pass by pointer, keeping no
// state but the last error. A null pointer ends a call through fail(), except in the test for
// emptiness, which takes null as empty. The set operations copy their sources before they write,
// so the destination may be one of them, and they store an empty result as four zeros. An inverted
// rectangle counts as empty too: xLeft 5 with xRight 3 is as empty as 5 with 5.
bool emptyRect(const RECTL& r) { return r.xLeft >= r.xRight || r.yBottom >= r.yTop; }

bool fail() {
  pm::setLastError(PMERR_INVALID_PARAMETERS);
  return false;
}

}  // namespace

BOOL APIENTRY WinSetRect(HAB hab, PRECTL prcl, LONG xLeft, LONG yBottom, LONG xRight, LONG yTop) {
  OS2X_TRACE("pm", "WinSetRect(%d, %d, %d, %d)", xLeft, yBottom, xRight, yTop);
  if (!prcl) return fail();
  *prcl = RECTL{xLeft, yBottom, xRight, yTop};
  return TRUE;
}

BOOL APIENTRY WinSetRectEmpty(HAB hab, PRECTL prcl) {
  OS2X_TRACE("pm", "WinSetRectEmpty()");
  if (!prcl) return fail();
  *prcl = RECTL{0, 0, 0, 0};
  return TRUE;
}

BOOL APIENTRY WinCopyRect(HAB hab, PRECTL prclDst, PRECTL prclSrc) {
  OS2X_TRACE("pm", "WinCopyRect()");
  if (!prclDst || !prclSrc) return fail();
  *prclDst = *prclSrc;
  return TRUE;
}

BOOL APIENTRY WinIsRectEmpty(HAB hab, PRECTL prcl) {
  BOOL r = !prcl || emptyRect(*prcl);
  OS2X_TRACE("pm", "WinIsRectEmpty() = %d", r);
  return r;
}

BOOL APIENTRY WinEqualRect(HAB hab, PRECTL prcl1, PRECTL prcl2) {
  OS2X_TRACE("pm", "WinEqualRect()");
  if (!prcl1 || !prcl2) return fail();
  // Empty rectangles are equal whatever their coordinates: {0, 0, 0, 0} equals {5, 5, 5, 9}.
  if (emptyRect(*prcl1) && emptyRect(*prcl2)) return TRUE;
  return prcl1->xLeft == prcl2->xLeft && prcl1->yBottom == prcl2->yBottom &&
         prcl1->xRight == prcl2->xRight && prcl1->yTop == prcl2->yTop;
}

BOOL APIENTRY WinPtInRect(HAB hab, PRECTL prcl, PPOINTL pptl) {
  if (!prcl || !pptl) return fail();
  // With xLeft 0 and xRight 10, x = 0 and x = 9 are inside and 10 is not, so two rectangles that
  // share an edge never both hold a point.
  BOOL r = pptl->x >= prcl->xLeft && pptl->x < prcl->xRight && pptl->y >= prcl->yBottom &&
           pptl->y < prcl->yTop;
  OS2X_TRACE("pm", "WinPtInRect(%d, %d) = %d", pptl->x, pptl->y, r);
  return r;
}

BOOL APIENTRY WinOffsetRect(HAB hab, PRECTL prcl, LONG cx, LONG cy) {
  OS2X_TRACE("pm", "WinOffsetRect(%d, %d)", cx, cy);
  if (!prcl) return fail();
  *prcl = RECTL{prcl->xLeft + cx, prcl->yBottom + cy, prcl->xRight + cx, prcl->yTop + cy};
  return TRUE;
}

// Both sides move, so the width changes by twice cx. Negative amounts shrink and may invert it:
// {0, 0, 10, 10} by -6, -6 becomes {6, 6, 4, 4}, which is empty.
BOOL APIENTRY WinInflateRect(HAB hab, PRECTL prcl, LONG cx, LONG cy) {
  OS2X_TRACE("pm", "WinInflateRect(%d, %d)", cx, cy);
  if (!prcl) return fail();
  *prcl = RECTL{prcl->xLeft - cx, prcl->yBottom - cy, prcl->xRight + cx, prcl->yTop + cy};
  return TRUE;
}

// TRUE when the union is not empty.
BOOL APIENTRY WinUnionRect(HAB hab, PRECTL prclDst, PRECTL prclSrc1, PRECTL prclSrc2) {
  OS2X_TRACE("pm", "WinUnionRect()");
  if (!prclDst || !prclSrc1 || !prclSrc2) return fail();
  RECTL a = *prclSrc1, b = *prclSrc2;
  // An empty source is left out, as its coordinates would stretch the result: {0, 0, 0, 0} with
  // {50, 50, 60, 60} gives the second one, not {0, 0, 60, 60}.
  if (emptyRect(a))
    *prclDst = emptyRect(b) ? RECTL{0, 0, 0, 0} : b;
  else if (emptyRect(b))
    *prclDst = a;
  else
    *prclDst = RECTL{std::min(a.xLeft, b.xLeft), std::min(a.yBottom, b.yBottom),
                     std::max(a.xRight, b.xRight), std::max(a.yTop, b.yTop)};
  return !emptyRect(*prclDst);
}

// TRUE when the rectangles overlap; otherwise the result is set empty.
BOOL APIENTRY WinIntersectRect(HAB hab, PRECTL prclDst, PRECTL prclSrc1, PRECTL prclSrc2) {
  OS2X_TRACE("pm", "WinIntersectRect()");
  if (!prclDst || !prclSrc1 || !prclSrc2) return fail();
  RECTL a = *prclSrc1, b = *prclSrc2;
  // {0, 0, 10, 10} and {5, 5, 20, 20} give {5, 5, 10, 10}. Rectangles that only touch give xLeft
  // equal to xRight, or yBottom equal to yTop, which is empty.
  RECTL r{std::max(a.xLeft, b.xLeft), std::max(a.yBottom, b.yBottom), std::min(a.xRight, b.xRight),
          std::min(a.yTop, b.yTop)};
  *prclDst = emptyRect(r) ? RECTL{0, 0, 0, 0} : r;
  return !emptyRect(r);
}

// The part of src1 outside src2 when that part is a rectangle; src1 itself otherwise.
// TRUE when the result is not empty.
BOOL APIENTRY WinSubtractRect(HAB hab, PRECTL prclDst, PRECTL prclSrc1, PRECTL prclSrc2) {
  OS2X_TRACE("pm", "WinSubtractRect()");
  if (!prclDst || !prclSrc1 || !prclSrc2) return fail();
  RECTL a = *prclSrc1, b = *prclSrc2, r = a;
  // The rest is a rectangle only if src2 spans src1 fully in one direction and reaches one of its
  // edges in the other. From {0, 0, 10, 10}, taking {0, 0, 10, 4} leaves {0, 4, 10, 10}; taking
  // {0, 3, 10, 6} would leave two pieces, so no branch applies and src1 stays whole.
  bool coversX = b.xLeft <= a.xLeft && b.xRight >= a.xRight;
  bool coversY = b.yBottom <= a.yBottom && b.yTop >= a.yTop;
  if (coversX && coversY)
    r = RECTL{0, 0, 0, 0};
  else if (coversX && b.yBottom <= a.yBottom && b.yTop > a.yBottom)
    r.yBottom = b.yTop;
  else if (coversX && b.yTop >= a.yTop && b.yBottom < a.yTop)
    r.yTop = b.yBottom;
  else if (coversY && b.xLeft <= a.xLeft && b.xRight > a.xLeft)
    r.xLeft = b.xRight;
  else if (coversY && b.xRight >= a.xRight && b.xLeft < a.xRight)
    r.xRight = b.xLeft;
  *prclDst = emptyRect(r) ? RECTL{0, 0, 0, 0} : r;
  return !emptyRect(r);
}
