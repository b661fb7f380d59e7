// layout.cpp - positions of the speaker, the arrows, the number and the bar, shared by every
// widget of the class.
#include "quendar.h"

RECTL rclSpeaker = {2, 3, 18, 19};
RECTL rclBar = {0, 2, 0, 5};
RECTL rclDown = {0, 9, 0, 19};
RECTL rclUp = {0, 9, 0, 19};
RECTL rclText = {0, 0, 0, 20};
RECTL rclBarArea = {0, 0, 0, 0};
LONG lOldOffset = 0;

namespace {

// Placement that needs no font: done while the module loads, before any export runs.
bool PlaceAtLoad()
{
  rclBar.xLeft = rclSpeaker.xRight + 3;
  rclDown.xLeft = rclBar.xLeft;
  rclDown.xRight = rclBar.xLeft + 10;
  rclText.xLeft = rclBar.xLeft;
  rclText.yBottom = rclDown.yBottom - 1;
  return true;
}

const bool fPlacedAtLoad = PlaceAtLoad();

}  // namespace

void PlaceLayout(LONG lTextWidth)
{
  rclBar.xRight = rclBar.xLeft + lTextWidth + 26;
  rclUp.xRight = rclBar.xRight;
  rclUp.xLeft = rclUp.xRight - 10;
  rclText.xRight = rclUp.xLeft - 1;
  rclText.xLeft = rclDown.xRight;
  WinUnionRect(0, &rclBarArea, &rclBar, &rclText);
  rclBarArea.yTop = rclBarArea.yTop + 3;
}

void CentreLayout(ULONG ulHeight)
{
  LONG lOffset = ((LONG)ulHeight - 21) / 2;
  if (lOffset != lOldOffset) {
    LONG lMove = lOffset - lOldOffset;
    WinOffsetRect(0, &rclBar, 0, lMove);
    WinOffsetRect(0, &rclSpeaker, 0, lMove);
    WinOffsetRect(0, &rclDown, 0, lMove);
    WinOffsetRect(0, &rclUp, 0, lMove);
    WinOffsetRect(0, &rclText, 0, lMove);
    // The arrow step's repaint area moves with what it covers, or a row of the bar or of the
    // number keeps its old look.
    WinOffsetRect(0, &rclBarArea, 0, lMove);
  }
  lOldOffset = lOffset;
}

LONG BarEndForVolume(LONG lVolumeValue)
{
  // 64-bit product: a volume far outside 0..100 from a faulty service must not overflow.
  long long llWidth = (long long)(rclBar.xRight - rclBar.xLeft);
  return (LONG)(rclBar.xLeft + (llWidth * lVolumeValue) / 100);
}

void QueryBarHitArea(PRECTL prcl)
{
  *prcl = rclBar;
  prcl->yBottom -= 2;
}

void QueryBarFrame(PRECTL prcl)
{
  *prcl = rclBar;
  prcl->xLeft -= 1;
  prcl->yBottom -= 1;
  prcl->xRight += 1;
  prcl->yTop += 1;
}
