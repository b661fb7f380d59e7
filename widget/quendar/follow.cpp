// follow.cpp - the master volume or the output's mute flag changed from outside (another
// program, volume keys, another widget): the widget shows what is now in effect.
#include "quendar.h"

namespace {

// Notices already queued for this window say nothing the one query below does not.
void DropQueuedNotices(HWND hwnd)
{
  QMSG qmsg;
  while (WinPeekMsg(WinQueryAnchorBlock(hwnd), &qmsg, hwnd, os2x::mdm::WM_MDM_MASTERCHANGED,
                    os2x::mdm::WM_MDM_MASTERCHANGED, PM_REMOVE)) {
  }
}

void ShowLevel(LONG lLevel)
{
  pPrivate->lVolume = lLevel;
  pPrivate->lBarEnd = BarEndForVolume(lLevel);
}

}  // namespace

void MasterChanged(HWND hwnd)
{
  DropQueuedNotices(hwnd);
  // A press or drag of this window goes on undisturbed; its release catches up.
  if (IsPressInProgress(hwnd)) {
    pPrivate->fNoticePending = 1;
    return;
  }
  FollowMaster(hwnd);
}

void OutputChanged(HWND hwnd, BOOL fWorks)
{
  BYTE fNoOutput = fWorks ? 0 : 1;
  if (pPrivate->fNoOutput == fNoOutput) return;
  pPrivate->fNoOutput = fNoOutput;
  WinInvalidateRect(hwnd, &rclBarArea, FALSE);  // the number and the bar
  WinUpdateWindow(hwnd);
  if (fWorks) MasterChanged(hwnd);  // the output's level, as a notice brings it
}

void FollowMaster(HWND hwnd)
{
  pPrivate->fNoticePending = 0;
  ULONG ulLevel = 0;
  BOOL fFlag = FALSE;
  if (!QueryFollowedState(pPrivate, &ulLevel, &fFlag)) return;  // nothing known to follow
  LONG lLevel = (LONG)ulLevel;

  BOOL fWasMuted = IsMuted(pPrivate);
  pPrivate->fFlagMuted = fFlag ? 1 : 0;
  // Faded out, the output stays at 0; a level above it set from outside ends the mute.
  if (pPrivate->fMuted && lLevel > 0) pPrivate->fMuted = 0;
  BOOL fLevelChanged = !pPrivate->fMuted && lLevel != pPrivate->lVolume;
  if (fLevelChanged) ShowLevel(lLevel);

  if (IsMuted(pPrivate) != fWasMuted) {
    if (IsMuted(pPrivate)) LoadMutedBitmap(hwnd);
    WinInvalidateRect(hwnd, NULL, FALSE);  // the speaker and the bar's colour
  } else if (fLevelChanged) {
    WinInvalidateRect(hwnd, &rclBarArea, FALSE);
  }
  WinUpdateWindow(hwnd);
}
