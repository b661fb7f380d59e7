// testhost.cpp - a host module of the tests' own: the five functions that the widget imports,
// built in variants that lack some of them (HOST_OMIT_n leaves out the n-th of the table), plus
// counters that the tests read through thostStats.
#define INCL_WIN
#define INCL_GPI
#include <os2.h>

#include <stdlib.h>
#include <string.h>

#include <string>

#include "testhost.h"

#define HOST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
THOSTSTATS stats;
}

HOST_EXPORT THOSTSTATS *thostStats(void) { return &stats; }

#ifndef HOST_OMIT_1
HOST_EXPORT BOOL winhSetWindowFont(HWND hwnd, PCSZ pcszFont)
{
  stats.cFontCalls++;
  strncpy(stats.szLastFont, pcszFont, sizeof stats.szLastFont - 1);
  if (stats.szFontGiven[0] && strcmp(pcszFont, stats.szFontAsked) == 0)
    pcszFont = stats.szFontGiven;
  return WinSetPresParam(hwnd, PP_FONTNAMESIZE, (ULONG)strlen(pcszFont) + 1, (PVOID)pcszFont);
}
#endif

#ifndef HOST_OMIT_2
HOST_EXPORT LONG ctrParseColorString(PCSZ pcszValue)
{
  stats.cParseCalls++;
  return (LONG)strtoul(pcszValue, NULL, 16);
}
#endif

#ifndef HOST_OMIT_3
HOST_EXPORT LONG winhQueryPresColor(HWND hwnd, ULONG ulPP, BOOL fInherit, LONG lSysColor)
{
  stats.cPresColorCalls++;
  LONG lColor = 0;
  ULONG fl = fInherit ? 0 : QPF_NOINHERIT;
  if (WinQueryPresParam(hwnd, ulPP, 0, NULL, sizeof lColor, &lColor, fl) == sizeof lColor)
    return lColor;
  return WinQuerySysColor(HWND_DESKTOP, lSysColor, 0);
}
#endif

#ifndef HOST_OMIT_4
// A key matches at the start of the string or behind a ";".
HOST_EXPORT PSZ ctrScanSetupString(PCSZ pcszSetupString, PCSZ pcszKeyword)
{
  stats.cScanCalls++;
  if (!pcszSetupString) return NULL;
  std::string s(pcszSetupString), key = std::string(pcszKeyword) + "=";
  for (size_t pos = 0; pos < s.size();) {
    if (s.compare(pos, key.size(), key) == 0) {
      size_t start = pos + key.size(), end = s.find(';', start);
      std::string value =
          s.substr(start, end == std::string::npos ? std::string::npos : end - start);
      stats.cValuesOut++;
      return strdup(value.c_str());
    }
    size_t semi = s.find(';', pos);
    if (semi == std::string::npos) break;
    pos = semi + 1;
  }
  return NULL;
}
#endif

#ifndef HOST_OMIT_5
HOST_EXPORT VOID ctrFreeSetupValue(PSZ pszValue)
{
  stats.cValuesFreed++;
  free(pszValue);
}
#endif
