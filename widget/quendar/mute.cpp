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

// Muted from outside by the output's flag: the flag goes, and the sound comes back at the level
// shown (which a drag may have changed meanwhile).
void ClearMuteFlag(_Private *pPriv)
{
  os2x::mdm::setMasterMute(FALSE);
  pPriv->fFlagMuted = 0;
  if (pPriv->fMuted) return;  // also faded out: the fade-in below brings it back
  if (QueryMasterVolume(pPriv) == MCIERR_SUCCESS &&
      pPriv->MasterAudio.ulReturn == (ULONG)pPriv->lVolume)
    return;
  pPriv->MasterAudio.ulMasterVolume = (ULONG)pPriv->lVolume;
  SetMasterVolume(pPriv);
}

void RepaintWhole(HWND hwnd)
{
  WinInvalidateRect(hwnd, NULL, FALSE);
  WinUpdateWindow(hwnd);
}

}  // namespace

void LoadMutedBitmap(HWND hwnd)
{
  if (pPrivate->hbmMuted != NULLHANDLE) return;
  HPS hps = WinGetPS(hwnd);
  pPrivate->hbmMuted = GpiLoadBitmap(hps, hmodWidget, IDB_MUTED, 16, 16);
  WinReleasePS(hps);
}

void SpeakerClick(HWND hwnd)
{
  if (pPrivate->fFlagMuted) {
    ClearMuteFlag(pPrivate);
    if (!pPrivate->fMuted) {
      RepaintWhole(hwnd);
      return;
    }
  }
  pPrivate->fMuted = pPrivate->fMuted ? 0 : 1;
  QueryMasterVolume(pPrivate);
  pPrivate->MasterAudio.ulMasterVolume = pPrivate->MasterAudio.ulReturn;
  if (pPrivate->fMuted) {
    FadeOut(pPrivate);
    LoadMutedBitmap(hwnd);
  } else {
    FadeIn(pPrivate);
  }
  RepaintWhole(hwnd);
}
