// keep.cpp - a mute that outlives the widget: a widget that ends while faded out leaves the level
// it fades back to in its setup string, and the next creation, finding the master volume still at
// 0, starts muted with that level. The entry goes again once the widget is no longer muted.
#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include "quendar.h"

namespace {

const CHAR szKeptKey[] = "MUTEDVOL";
const ULONG cchKeptKey = sizeof szKeptKey - 1;
const ULONG cbKeptEntry = 16;  // "MUTEDVOL=100;" and the terminator

// The entry that starts at pch: its end (its ";" or the terminator), and its "=" or NULL.
const CHAR *EntryEnd(const CHAR *pch, const CHAR **ppchEquals)
{
  const CHAR *pchEnd = strchr(pch, ';');
  if (!pchEnd) pchEnd = pch + strlen(pch);
  *ppchEquals = (const CHAR *)memchr(pch, '=', (size_t)(pchEnd - pch));
  return pchEnd;
}

// Keys match as the host matches them: the whole key, regardless of case.
BOOL IsKeptEntry(const CHAR *pch, const CHAR *pchEquals)
{
  if (!pchEquals || (ULONG)(pchEquals - pch) != cchKeptKey) return FALSE;
  for (ULONG ul = 0; ul < cchKeptKey; ul++)
    if (toupper((unsigned char)pch[ul]) != szKeptKey[ul]) return FALSE;
  return TRUE;
}

// A level is 0 to 100 in decimal digits and nothing else.
BOOL ParseLevel(const CHAR *pch, const CHAR *pchEnd, PLONG plLevel)
{
  if (pch == pchEnd || pchEnd - pch > 3) return FALSE;
  LONG lLevel = 0;
  for (; pch < pchEnd; pch++) {
    if (*pch < '0' || *pch > '9') return FALSE;
    lLevel = lLevel * 10 + (*pch - '0');
  }
  if (lLevel > 100) return FALSE;
  *plLevel = lLevel;
  return TRUE;
}

// The string the host holds for the widget, without our entry, followed by it when fKeep; from
// the pool, NULL when it has no room.
PSZ ComposeKept(const _Private *pPriv, BOOL fKeep)
{
  PCSZ pcszBase = pPriv->pWidget->pcszSetupString ? pPriv->pWidget->pcszSetupString : "";
  ULONG cbBase = (ULONG)strlen(pcszBase) + 1;
  if (cbBase < SETUP_BUFFER_SIZE) cbBase = SETUP_BUFFER_SIZE;
  ULONG cb = cbBase + cbKeptEntry;
  PSZ psz = (PSZ)qAlloc(cb);
  if (!psz) return NULL;
  if (pPriv->fSetupComposed) {
    // A colour drop sent the host a string of its own since the creation: that one stands.
    ComposeSetup(psz, SETUP_BUFFER_SIZE, pPriv);
  } else {
    PSZ pszOut = psz;
    for (const CHAR *pch = pcszBase; *pch;) {
      const CHAR *pchEquals;
      const CHAR *pchEnd = EntryEnd(pch, &pchEquals);
      const CHAR *pchNext = *pchEnd ? pchEnd + 1 : pchEnd;
      if (!IsKeptEntry(pch, pchEquals)) {
        memcpy(pszOut, pch, (size_t)(pchNext - pch));
        pszOut += pchNext - pch;
      }
      pch = pchNext;
    }
    // An entry after a last one without its ";" would become part of that one's value.
    if (fKeep && pszOut > psz && pszOut[-1] != ';') *pszOut++ = ';';
    *pszOut = 0;
  }
  if (fKeep) {
    ULONG cch = (ULONG)strlen(psz);
    snprintf(psz + cch, cb - cch, "%s=%ld;", szKeptKey, (long)pPriv->lVolume);
  }
  return psz;
}

void SendKept(_Private *pPriv, BOOL fKeep)
{
  PSZ psz = ComposeKept(pPriv, fKeep);
  if (!psz) return;
  HWND hwnd = pPriv->hwndWidget;
  WinSendMsg(WinQueryWindow(hwnd, QW_PARENT), XCM_SAVESETUP, MPFROMHWND(hwnd), MPFROMP(psz));
  qFree(psz);
  pPriv->fMuteKept = fKeep ? 1 : 0;
}

}  // namespace

BOOL FindKeptMute(PCSZ pcszSetupString, PLONG plLevel, BYTE *pfPresent)
{
  *pfPresent = 0;
  if (!pcszSetupString) return FALSE;
  for (const CHAR *pch = pcszSetupString; *pch;) {
    const CHAR *pchEquals;
    const CHAR *pchEnd = EntryEnd(pch, &pchEquals);
    if (IsKeptEntry(pch, pchEquals)) {
      *pfPresent = 1;  // the first one counts, as with the host's own lookup
      return ParseLevel(pchEquals + 1, pchEnd, plLevel);
    }
    pch = *pchEnd ? pchEnd + 1 : pchEnd;
  }
  return FALSE;
}

void KeepMuteAtEnd(_Private *pPriv)
{
  if (!pPriv->fMuted || !pPriv->pWidget || !pPriv->hwndWidget) return;
  SendKept(pPriv, TRUE);
}

void DropKeptMute(_Private *pPriv)
{
  if (!pPriv->fMuteKept || pPriv->fMuted || !pPriv->pWidget || !pPriv->hwndWidget) return;
  SendKept(pPriv, FALSE);
}
