// mute.cpp - the speaker click: fade the master volume out to 0, or back in to the widget's level.
#include "quendar.h"

namespace {

const ULONG ulFadeStep = 3;
const ULONG ulFadePause = 10;  // ms after each step

void FadeOut(_Private *pPriv)
{
  MCI_MASTERAUDIO_PARMS *pma = &pPriv->MasterAudio;
  while (pma->ulMasterVolume != 0) {
    LONG lNext = (LONG)(pma->ulMasterVolume - ulFadeStep);
    pma->ulMasterVolume = lNext < 0 ? 0 : (ULONG)lNext;
    SetMasterVolume(pPriv);
    DosSleep(ulFadePause);
  }
}

void FadeIn(_Private *pPriv)
{
  MCI_MASTERAUDIO_PARMS *pma = &pPriv->MasterAudio;
  ULONG ulTarget = (ULONG)pPriv->lVolume;
  while (pma->ulMasterVolume < ulTarget) {
    ULONG ulNext = pma->ulMasterVolume + ulFadeStep;
    pma->ulMasterVolume = ulNext > ulTarget ? ulTarget : ulNext;
    SetMasterVolume(pPriv);
    DosSleep(ulFadePause);
  }
}

}  // namespace

void SpeakerClick(HWND hwnd)
{
  pPrivate->fMuted = pPrivate->fMuted ? 0 : 1;
  QueryMasterVolume(pPrivate);
  pPrivate->MasterAudio.ulMasterVolume = pPrivate->MasterAudio.ulReturn;
  if (pPrivate->fMuted) {
    FadeOut(pPrivate);
    if (pPrivate->hbmMuted == NULLHANDLE) {
      HPS hps = WinGetPS(hwnd);
      pPrivate->hbmMuted = GpiLoadBitmap(hps, hmodWidget, IDB_MUTED, 16, 16);
      WinReleasePS(hps);
    }
  } else {
    FadeIn(pPrivate);
  }
  WinInvalidateRect(hwnd, NULL, FALSE);
  WinUpdateWindow(hwnd);
}
