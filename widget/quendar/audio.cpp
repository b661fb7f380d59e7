// audio.cpp - the master-audio commands of a widget; no caller looks at their codes.
#include "quendar.h"

ULONG QueryMasterVolume(_Private *pPriv)
{
  return mciSendCommand(pPriv->usDeviceID, MCI_MASTERAUDIO, MASTERAUDIO_QUERY, &pPriv->MasterAudio,
                        0);
}

void SetMasterVolume(_Private *pPriv)
{
  mciSendCommand(pPriv->usDeviceID, MCI_MASTERAUDIO, MASTERAUDIO_SET, &pPriv->MasterAudio, 0);
}
