// colour.cpp - a colour dropped on the widget replaces one of its five colours, chosen by the
// attribute and by where the pointer is; the host then stores the new setup string.
#include <string.h>

#include "quendar.h"

namespace {

LONG *DroppedColourField(ULONG ulAttribute, BOOL fOnBar)
{
  if (ulAttribute == PP_FOREGROUNDCOLOR) {
    if (!fOnBar) return &pPrivate->lcolText;
    return IsMuted(pPrivate) ? &pPrivate->lcolMute : &pPrivate->lcolVolume;
  }
  return fOnBar ? &pPrivate->lcolBarBackground : &pPrivate->lcolBackground;
}

}  // namespace

MRESULT ColourDrop(HWND hwnd, ULONG ulAttribute)
{
  if (ulAttribute != PP_FOREGROUNDCOLOR && ulAttribute != PP_BACKGROUNDCOLOR) return 0;
  LONG lDefault =
      ulAttribute == PP_BACKGROUNDCOLOR ? SYSCLR_DIALOGBACKGROUND : SYSCLR_WINDOWSTATICTEXT;
  LONG lColour = pwinhQueryPresColor(hwnd, ulAttribute, FALSE, lDefault);
  POINTL ptl;
  QueryPointerInWindow(hwnd, &ptl);
  RECTL rclHit;
  QueryBarHitArea(&rclHit);
  BOOL fOnBar = WinPtInRect(0, &rclHit, &ptl);
  *DroppedColourField(ulAttribute, fOnBar) = lColour;

  WinInvalidateRect(hwnd, NULL, FALSE);
  WinUpdateWindow(hwnd);
  CHAR szSetup[SETUP_BUFFER_SIZE];
  memset(szSetup, 0, sizeof szSetup);
  ComposeSetup(szSetup, sizeof szSetup, pPrivate);
  pPrivate->fSetupComposed = 1;
  pPrivate->fMuteKept = 0;  // the host now holds this string alone
  WinSendMsg(WinQueryWindow(hwnd, QW_PARENT), XCM_SAVESETUP, MPFROMHWND(hwnd), MPFROMP(szSetup));
  return (MRESULT)TRUE;
}
