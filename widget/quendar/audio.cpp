// audio.cpp - the master-audio commands of a widget. The level of the last command that
// succeeded is kept, module-wide, for the unload: a failed query has no level to trust.
#include <string.h>

#include "quendar.h"

namespace {

BOOL fLevelKnown;
ULONG ulLevelKnown;

void KeepLevel(ULONG rc, ULONG ulLevel)
{
  if (rc != MCIERR_SUCCESS) return;
  fLevelKnown = TRUE;
  ulLevelKnown = ulLevel;
}

}  // namespace

ULONG QueryMasterVolume(_Private *pPriv)
{
  ULONG rc =
      mciSendCommand(pPriv->usDeviceID, MCI_MASTERAUDIO, MASTERAUDIO_QUERY, &pPriv->MasterAudio, 0);
  KeepLevel(rc, pPriv->MasterAudio.ulReturn);
  return rc;
}

void SetMasterVolume(_Private *pPriv)
{
  ULONG rc =
      mciSendCommand(pPriv->usDeviceID, MCI_MASTERAUDIO, MASTERAUDIO_SET, &pPriv->MasterAudio, 0);
  KeepLevel(rc, pPriv->MasterAudio.ulMasterVolume);
}

BOOL QueryFollowedState(_Private *pPriv, PULONG pulLevel, PBOOL pfFlagMuted)
{
  *pfFlagMuted = FALSE;
  if (os2x::mdm::queryNoticedMaster(pulLevel, pfFlagMuted)) {
    pPriv->MasterAudio.ulReturn = *pulLevel;
    KeepLevel(MCIERR_SUCCESS, *pulLevel);
    return TRUE;
  }
  if (QueryMasterVolume(pPriv) != MCIERR_SUCCESS) return FALSE;
  *pulLevel = pPriv->MasterAudio.ulReturn;
  os2x::mdm::queryMasterMute(pfFlagMuted);
  return TRUE;
}

BOOL QueryLevelToKeep(PULONG pulLevel)
{
  MCI_MASTERAUDIO_PARMS MasterAudio;
  memset(&MasterAudio, 0, sizeof MasterAudio);
  ULONG rc = mciSendCommand(0, MCI_MASTERAUDIO, MASTERAUDIO_QUERY, &MasterAudio, 0);
  KeepLevel(rc, MasterAudio.ulReturn);
  *pulLevel = ulLevelKnown;
  return fLevelKnown;
}

void ForgetKeptLevel(void) { fLevelKnown = FALSE; }
