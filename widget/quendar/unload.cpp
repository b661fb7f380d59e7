// unload.cpp - before the module goes, the master volume is written into mmpm2.ini so that the
// system starts with it next time, and every instance still live is released.
#include <string.h>

#include "quendar.h"
#include "recordmgr.h"

namespace {

const CHAR szEntry[] = "mastervolume=";
const ULONG cchEntry = sizeof szEntry - 1;
const CHAR szIniName[] = "\\mmpm2.ini";
const ULONG cchMaxDirectory = 249;

// The first occurrence of szEntry within the cch bytes at pch, or NULL.
const CHAR *FindEntry(const CHAR *pch, ULONG cch)
{
  for (ULONG ul = 0; ul + cchEntry <= cch; ul++)
    if (memcmp(pch + ul, szEntry, cchEntry) == 0) return pch + ul;
  return NULL;
}

BOOL IsLineEnd(CHAR ch) { return ch == '\r' || ch == '\n'; }

// The characters of the value: up to the line end (CR or LF) or the end of the text.
ULONG ValueLength(const CHAR *pch, const CHAR *pchEnd)
{
  const CHAR *p = pch;
  while (p < pchEnd && !IsLineEnd(*p)) p++;
  return (ULONG)(p - pch);
}

// atoi's reading of the value (blanks, a sign, digits), kept within the value's own characters;
// a number that does not fit, or a negative one, never equals a volume.
BOOL ValueEquals(const CHAR *pch, ULONG cch, ULONG ulVolume)
{
  ULONG ul = 0;
  while (ul < cch && (pch[ul] == ' ' || pch[ul] == '\t' || pch[ul] == '\v' || pch[ul] == '\f'))
    ul++;
  BOOL fNegative = FALSE;
  if (ul < cch && (pch[ul] == '+' || pch[ul] == '-')) fNegative = pch[ul++] == '-';
  unsigned long long ullValue = 0;
  for (; ul < cch && pch[ul] >= '0' && pch[ul] <= '9'; ul++) {
    ullValue = ullValue * 10 + (ULONG)(pch[ul] - '0');
    if (ullValue > 0xFFFFFFFFull) return FALSE;
  }
  if (fNegative && ullValue != 0) return FALSE;
  return ullValue == ulVolume;
}

// MMBASE with one trailing ";" left off, then the file name; FALSE when unset or too long.
BOOL FormIniPath(PSZ pszPath)
{
  PCSZ pcszBase = NULL;
  if (DosScanEnv("MMBASE", &pcszBase) != NO_ERROR || !pcszBase) return FALSE;
  ULONG cch = (ULONG)strlen(pcszBase);
  if (cch > 0 && pcszBase[cch - 1] == ';') cch--;
  if (cch > cchMaxDirectory) return FALSE;
  strncpy(pszPath, pcszBase, cch);
  strcpy(pszPath + cch, szIniName);
  return TRUE;
}

void PersistMasterVolume(ULONG ulVolume)
{
  CHAR szPath[CCHMAXPATH];
  memset(szPath, 0, sizeof szPath);
  if (!FormIniPath(szPath)) return;

  RecordMgr rm(szPath);
  ULONG cbText = (ULONG)rm.readFile();
  const CHAR *pchText = (const CHAR *)rm.recordData();
  if (cbText == 0 || !pchText) return;
  const CHAR *pchEnd = pchText + strnlen(pchText, cbText);
  const CHAR *pchEntry = FindEntry(pchText, (ULONG)(pchEnd - pchText));
  if (!pchEntry) return;

  const CHAR *pchValue = pchEntry + cchEntry;
  ULONG cchValue = ValueLength(pchValue, pchEnd);
  if (ValueEquals(pchValue, cchValue, ulVolume)) return;
  // A service never reports more than three digits; anything longer is not written.
  if (ulVolume > 999) return;

  CHAR szDigits[4];
  memset(szDigits, 0, sizeof szDigits);
  FormatDecimal(ulVolume, szDigits, sizeof szDigits);
  ULONG ulOffset = (ULONG)(pchValue - pchText);
  rm.setRecordData(szDigits, strlen(szDigits));
  rm.modify(ulOffset, cchValue);
}

}  // namespace

extern "C" VOID EXPENTRY WgtUnInitModule(VOID)
{
  ULONG ulLevel = 0;
  if (fKeepVolume && QueryLevelToKeep(&ulLevel)) PersistMasterVolume(ulLevel);
  // Every instance whose window is still there, each once.
  while (pFirstInstance) FreeInstance(pFirstInstance);
  pPrivate = NULL;
  fKeepVolume = FALSE;
  ForgetKeptLevel();  // a module loaded again starts knowing nothing
}
