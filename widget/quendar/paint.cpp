// paint.cpp - drawing the widget: the whole window, and the number and bar on their own.
#include <string.h>

#include "quendar.h"

CHAR szVolume[4];

void FormatDecimal(ULONG ulValue, PSZ pszBuffer, ULONG cbBuffer)
{
  CHAR achDigits[10];
  ULONG cch = 0;
  do {
    achDigits[cch++] = (CHAR)('0' + ulValue % 10);
    ulValue /= 10;
  } while (ulValue);
  if (cch >= cbBuffer) cch = cbBuffer - 1;  // never beyond the buffer
  for (ULONG ul = 0; ul < cch; ul++) pszBuffer[ul] = achDigits[cch - 1 - ul];
  pszBuffer[cch] = '\0';
}

// Without a working output the number and the bar are drawn as disabled text is.
LONG TextColour(const _Private *pPriv)
{
  return pPriv->fNoOutput ? WinQuerySysColor(HWND_DESKTOP, SYSCLR_MENUDISABLEDTEXT, 0)
                          : pPriv->lcolText;
}

LONG FillColour(const _Private *pPriv)
{
  if (pPriv->fNoOutput) return WinQuerySysColor(HWND_DESKTOP, SYSCLR_MENUDISABLEDTEXT, 0);
  return IsMuted(pPriv) ? pPriv->lcolMute : pPriv->lcolVolume;
}

void DrawVolumeText(HPS hps)
{
  // The shown range is 0..100; a service reporting something else is shown at the nearest end,
  // so the number always fits szVolume.
  LONG lShown = pPrivate->lVolume;
  if (lShown < 0) lShown = 0;
  if (lShown > 100) lShown = 100;
  FormatDecimal((ULONG)lShown, szVolume, sizeof szVolume);
  WinDrawText(hps, (LONG)strlen(szVolume), szVolume, &rclText, TextColour(pPrivate),
              pPrivate->lcolBackground, DT_CENTER | DT_BOTTOM);
}

void DrawVolumeBar(HPS hps)
{
  RECTL rclFrame;
  QueryBarFrame(&rclFrame);
  WinFillRect(hps, &rclFrame, pPrivate->lcolBarBackground);
  RECTL rclFilled = rclBar;
  rclFilled.xRight = pPrivate->lBarEnd;
  if (rclFilled.xRight > rclFilled.xLeft) WinFillRect(hps, &rclFilled, FillColour(pPrivate));
}

void DrawButton(HPS hps, HBITMAP hbm, const RECTL *prcl)
{
  POINTL ptl = {prcl->xLeft, prcl->yBottom};
  WinDrawBitmap(hps, hbm, NULL, &ptl, 0, 0, DBM_IMAGEATTRS);
}

void PaintWidget(HWND hwnd)
{
  RECTL rclUpdate;
  HPS hps = WinBeginPaint(hwnd, NULLHANDLE, &rclUpdate);
  if (!hps) return;
  GpiCreateLogColorTable(hps, 0, LCOLF_RGB, 0, 0, NULL);
  WinFillRect(hps, &rclUpdate, pPrivate->lcolBackground);
  DrawButton(hps, IsMuted(pPrivate) ? pPrivate->hbmMuted : pPrivate->hbmSpeaker, &rclSpeaker);
  DrawVolumeText(hps);
  DrawVolumeBar(hps);
  DrawButton(hps, pPrivate->hbmDown, &rclDown);
  DrawButton(hps, pPrivate->hbmUp, &rclUp);
  WinEndPaint(hps);
}
