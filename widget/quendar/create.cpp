// create.cpp - a new widget window becomes a working widget.
#include <string.h>

#include "quendar.h"

#include <os2x/dos.h>

_Private *pPrivate;
_Private *pFirstInstance;
BOOL fKeepVolume;

// Whether the host's pointer designates a live record of ours: set at creation, cleared when the
// record is freed. A refused creation leaves the host's own value, which never lies in the pool's
// memory or points back to the widget.
BOOL IsInstance(const XCENTERWIDGET *pWidget)
{
  const _Private *p = (const _Private *)pWidget->pUser;
  return p && os2x::dos::inArena(p) && p->pWidget == pWidget;
}

// Unlinks and frees a live record, and clears the host's pointer to it, so that the window's
// later messages go to the host alone.
void FreeInstance(_Private *pPriv)
{
  if (pPriv->pPrevInstance)
    pPriv->pPrevInstance->pNextInstance = pPriv->pNextInstance;
  else
    pFirstInstance = pPriv->pNextInstance;
  if (pPriv->pNextInstance) pPriv->pNextInstance->pPrevInstance = pPriv->pPrevInstance;
  if (pPrivate == pPriv) pPrivate = NULL;
  if (pPriv->pWidget) pPriv->pWidget->pUser = NULL;
  os2x::mdm::watchMasterAudio(pPriv->hwndWidget, false);
  KeepMuteAtEnd(pPriv);
  PPrivate_cleanup(pPriv);
  qFree(pPriv);
}

ULONG qCreate(HWND hwnd, XCENTERWIDGET *pWidget)
{
  pPrivate = (_Private *)qAlloc(sizeof(_Private));
  fKeepVolume = pPrivate != NULL;
  if (!pPrivate) return 1;
  pPrivate->pNextInstance = pFirstInstance;
  if (pFirstInstance) pFirstInstance->pPrevInstance = pPrivate;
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
  ULONG rc = QueryMasterVolume(pPrivate);
  pPrivate->lVolume = (LONG)pPrivate->MasterAudio.ulReturn;
  // Muted when the widget last ended, and nothing has raised the volume since: muted again. An
  // output not there yet keeps the mute too; a level above 0 it reports later ends it.
  LONG lKept = 0;
  if (FindKeptMute(pWidget->pcszSetupString, &lKept, &pPrivate->fMuteKept) &&
      (rc != MCIERR_SUCCESS || pPrivate->MasterAudio.ulReturn == 0)) {
    pPrivate->lVolume = lKept;
    pPrivate->fMuted = 1;
    LoadMutedBitmap(hwnd);
  }
  pPrivate->lBarEnd = BarEndForVolume(pPrivate->lVolume);
  pPrivate->hwndWidget = hwnd;
  os2x::mdm::watchMasterAudio(hwnd, true);  // outside changes come as WM_MDM_MASTERCHANGED
  pPrivate->fNoOutput = os2x::mdm::masterOutputWorks() ? 0 : 1;
  return 0;
}
