// cleanup.cpp - releases the bitmaps of an instance record, when its window goes or at unload.
#define INCL_GPI
#include "private.h"

void PPrivate_cleanup(_Private *pPriv)
{
  // Loaded at creation: deleted whatever their value.
  GpiDeleteBitmap(pPriv->hbmDown);
  GpiDeleteBitmap(pPriv->hbmUp);
  GpiDeleteBitmap(pPriv->hbmSpeaker);
  // Loaded on first need: 0 when never needed.
  if (pPriv->hbmSpeakerPressed) GpiDeleteBitmap(pPriv->hbmSpeakerPressed);
  if (pPriv->hbmMutedPressed) GpiDeleteBitmap(pPriv->hbmMutedPressed);
  if (pPriv->hbmMuted) GpiDeleteBitmap(pPriv->hbmMuted);
  if (pPriv->hbmUpPressed) GpiDeleteBitmap(pPriv->hbmUpPressed);
  if (pPriv->hbmDownPressed) GpiDeleteBitmap(pPriv->hbmDownPressed);
}
