// create.cpp - a new widget window becomes a working widget.
#include <string.h>

#include "quendar.h"

_Private *pPrivate;
_Private *pFirstInstance;
BOOL fKeepVolume;

BOOL IsInstance(const void *pv)
{
  for (_Private *p = pFirstInstance; p; p = p->pNextInstance)
    if (p == pv) return TRUE;
  return FALSE;
}

void FreeInstance(_Private *pPriv)
{
  _Private **pp = &pFirstInstance;
  while (*pp && *pp != pPriv) pp = &(*pp)->pNextInstance;
  if (!*pp) return;  // not live: never freed twice
  *pp = pPriv->pNextInstance;
  if (pPrivate == pPriv) pPrivate = NULL;
  PPrivate_cleanup(pPriv);
  qFree(pPriv);
}

ULONG qCreate(HWND hwnd, XCENTERWIDGET *pWidget)
{
  pPrivate = (_Private *)qAlloc(sizeof(_Private));
  fKeepVolume = pPrivate != NULL;
  if (!pPrivate) return 1;
  pPrivate->pNextInstance = pFirstInstance;
  pFirstInstance = pPrivate;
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
