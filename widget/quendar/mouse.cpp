// mouse.cpp - dragging on the bar, the arrow steps, and the buttons shown pressed.
#include "quendar.h"

// Turns presses, motions, clicks and wheel steps into level changes and button pictures.
// ButtonDown sets one of these flags by the area hit and captures the pointer; ButtonUp goes by
// that flag, wherever the pointer is by then. Arrow steps and muting wait for ButtonClick, so
// pressing those buttons changes only their picture, while the bar acts at once. The flags are
// shared by every widget of the class.
BOOL fBarTracking, fDownPressed, fUpPressed, fSpeakerPressed;

namespace {

BOOL PointIn(const RECTL *prcl, POINTL *pptl) { return WinPtInRect(0, (PRECTL)prcl, pptl); }

// Draws a button bitmap, loading it first into *phbm when that is still 0.
void ShowButton(HWND hwnd, HBITMAP *phbm, ULONG idBitmap, LONG cxy, const RECTL *prcl)
{
  HPS hps = WinGetPS(hwnd);
  // A release passes 0 as idBitmap and draws the handle as it stands; a pressed picture is loaded
  // on first use and kept in the instance.
  if (*phbm == NULLHANDLE && idBitmap) *phbm = GpiLoadBitmap(hps, hmodWidget, idBitmap, cxy, cxy);
  DrawButton(hps, *phbm, prcl);
  WinReleasePS(hps);
}

void Capture(HWND hwnd, BOOL *pfFlag)
{
  *pfFlag = TRUE;
  WinSetCapture(HWND_DESKTOP, hwnd);
}

void Release(BOOL *pfFlag)
{
  WinSetCapture(HWND_DESKTOP, NULLHANDLE);
  *pfFlag = FALSE;
}

void RedrawBarAndNumber(HWND hwnd)
{
  HPS hps = WinGetPS(hwnd);
  if (!hps) return;
  // Without RGB mode the 0xRRGGBB colours would be taken as colour indices.
  GpiCreateLogColorTable(hps, 0, LCOLF_RGB, 0, 0, NULL);
  DrawVolumeBar(hps);
  WinFillRect(hps, &rclText, pPrivate->lcolBackground);
  DrawVolumeText(hps);
  WinReleasePS(hps);
}

// The level of a bar position: the fraction rounded to single precision, then 100 times it
// truncated (exact in double precision).
LONG LevelAt(LONG x)
{
  // With a bar from 21 to 81, x = 41 gives 20/60 and so level 33; the ends give 0 and 100.
  float flFraction = (float)(x - rclBar.xLeft) / (float)(rclBar.xRight - rclBar.xLeft);
  return (LONG)(100.0 * (double)flFraction);
}

// The level, lBarEnd and the drawing follow a bar position, as a drag motion sets them; while
// muted the master volume is left alone.
void TrackTo(HWND hwnd, LONG x)
{
  LONG lLevel = LevelAt(x);
  if (!IsMuted(pPrivate)) {
    pPrivate->MasterAudio.ulMasterVolume = (ULONG)lLevel;
    pPrivate->lVolume = (LONG)pPrivate->MasterAudio.ulMasterVolume;
    SetMasterVolume(pPrivate);
  } else {
    // Unmuting later brings the sound back to this level.
    pPrivate->lVolume = lLevel;
  }
  // The pointer's own position, since BarEndForVolume loses the truncated part: in a bar from 21
  // to 81, x = 41 is level 33, which would put the end back at 40.
  pPrivate->lBarEnd = x;
  RedrawBarAndNumber(hwnd);
}

void StepTo(HWND hwnd, LONG lLevel)
{
  pPrivate->MasterAudio.ulMasterVolume = (ULONG)lLevel;
  pPrivate->lVolume = (LONG)pPrivate->MasterAudio.ulMasterVolume;
  SetMasterVolume(pPrivate);
  pPrivate->lBarEnd = BarEndForVolume(pPrivate->lVolume);
  WinInvalidateRect(hwnd, &rclBarArea, FALSE);
  WinUpdateWindow(hwnd);
}

}  // namespace

void QueryPointerInWindow(HWND hwnd, PPOINTL pptl)
{
  WinQueryPointerPos(HWND_DESKTOP, pptl);
  WinMapWindowPoints(HWND_DESKTOP, hwnd, pptl, 1);
}

void ButtonDown(HWND hwnd)
{
  POINTL ptl;
  QueryPointerInWindow(hwnd, &ptl);
  RECTL rclHit;
  QueryBarHitArea(&rclHit);
  if (PointIn(&rclHit, &ptl)) {
    Capture(hwnd, &fBarTracking);
    TrackTo(hwnd, ptl.x);  // a press alone sets the level, as a volume bar does
  } else if (PointIn(&rclDown, &ptl)) {
    Capture(hwnd, &fDownPressed);
    ShowButton(hwnd, &pPrivate->hbmDownPressed, IDB_DOWN_PRESSED, 10, &rclDown);
  } else if (PointIn(&rclUp, &ptl)) {
    Capture(hwnd, &fUpPressed);
    ShowButton(hwnd, &pPrivate->hbmUpPressed, IDB_UP_PRESSED, 10, &rclUp);
  } else if (PointIn(&rclSpeaker, &ptl)) {
    Capture(hwnd, &fSpeakerPressed);
    if (IsMuted(pPrivate))
      ShowButton(hwnd, &pPrivate->hbmMutedPressed, IDB_MUTED_PRESSED, 16, &rclSpeaker);
    else
      ShowButton(hwnd, &pPrivate->hbmSpeakerPressed, IDB_SPEAKER_PRESSED, 16, &rclSpeaker);
  }
}

void PointerMotion(HWND hwnd)
{
  if (!fBarTracking) return;
  POINTL ptl;
  QueryPointerInWindow(hwnd, &ptl);
  // Positions beyond the ends are skipped, not clamped, which keeps LevelAt within 0 to 100. The
  // right end itself counts, though a press cannot hit it, as WinPtInRect leaves out the right
  // edge.
  if (ptl.x < rclBar.xLeft || ptl.x > rclBar.xRight) return;
  TrackTo(hwnd, ptl.x);
}

void ButtonUp(HWND hwnd)
{
  if (fBarTracking) {
    if (!IsMuted(pPrivate))
      mciPlayResource(hwnd, hmodWidget, RT_CLICK_WAVE, IDR_CLICK_WAVE, CLICK_PLAY_FLAGS, NULL,
                      NULLHANDLE);
    Release(&fBarTracking);
  } else if (fSpeakerPressed) {
    Release(&fSpeakerPressed);
    ShowButton(hwnd, IsMuted(pPrivate) ? &pPrivate->hbmMuted : &pPrivate->hbmSpeaker, 0, 16,
               &rclSpeaker);
  } else if (fDownPressed) {
    Release(&fDownPressed);
    ShowButton(hwnd, &pPrivate->hbmDown, 0, 10, &rclDown);
  } else if (fUpPressed) {
    Release(&fUpPressed);
    ShowButton(hwnd, &pPrivate->hbmUp, 0, 10, &rclUp);
  }
  // Outside the chain above, so a notice put off by MasterChanged is followed whichever button was
  // let go.
  if (pPrivate->fNoticePending) FollowMaster(hwnd);
}

BOOL IsPressInProgress(HWND hwnd)
{
  BOOL fPressed = fBarTracking || fDownPressed || fUpPressed || fSpeakerPressed;
  // The flags do not tell which widget is pressed; the capture does.
  return fPressed && WinQueryCapture(HWND_DESKTOP) == hwnd;
}

void ButtonClick(HWND hwnd)
{
  POINTL ptl;
  QueryPointerInWindow(hwnd, &ptl);
  if (PointIn(&rclDown, &ptl))
    StepDown(hwnd);
  else if (PointIn(&rclUp, &ptl))
    StepUp(hwnd);
  else if (PointIn(&rclSpeaker, &ptl))
    SpeakerClick(hwnd);
}

void StepDown(HWND hwnd)
{
  LONG lVolume = pPrivate->lVolume;
  if (IsMuted(pPrivate) || lVolume < 1) return;
  // From level 2 the step stops at 0; a negative level would turn huge in the unsigned
  // ulMasterVolume.
  StepTo(hwnd, lVolume - 3 < 0 ? 0 : lVolume - 3);
}

void StepUp(HWND hwnd)
{
  LONG lVolume = pPrivate->lVolume;
  if (IsMuted(pPrivate) || lVolume >= 100) return;
  StepTo(hwnd, lVolume + 3 > 100 ? 100 : lVolume + 3);
}

void WheelStep(HWND hwnd, USHORT usCommand)
{
  if (usCommand == SB_LINEUP)
    StepUp(hwnd);
  else if (usCommand == SB_LINEDOWN)
    StepDown(hwnd);
}
