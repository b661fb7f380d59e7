// create.cpp - a new widget window becomes a working widget.
#include <string.h>

#include "quendar.h"

_Private *pPrivate;

ULONG qCreate(HWND hwnd, XCENTERWIDGET *pWidget)
{
  pPrivate = (_Private *)qAlloc(sizeof(_Private));
  if (!pPrivate) return 1;
  pWidget->pUser = pPrivate;
  pPrivate->pWidget = pWidget;
  qScanSetup(pWidget->pcszSetupString, pPrivate);
  // The font first, so that the measurement below and all later text use it.
  pwinhSetWindowFont(hwnd, WIDGET_FONT);

  HPS hps = WinGetPS(hwnd);
  pPrivate->hbmSpeaker = GpiLoadBitmap(hps, hmodWidget, IDB_SPEAKER, 16, 16);
  pPrivate->hbmDown = GpiLoadBitmap(hps, hmodWidget, IDB_DOWN, 10, 10);
  pPrivate->hbmUp = GpiLoadBitmap(hps, hmodWidget, IDB_UP, 10, 10);
  POINTL aptl[3];
  memset(aptl, 0, sizeof aptl);
  GpiQueryTextBox(hps, 3, (PCH) "100", 3, aptl);
  WinReleasePS(hps);

  PlaceLayout(aptl[TXTBOX_TOPRIGHT].x);
  QueryMasterVolume(pPrivate);
  pPrivate->lVolume = (LONG)pPrivate->MasterAudio.ulReturn;
  lBarEnd = BarEndForVolume(pPrivate->lVolume);
  return 0;
}
