// setup.cpp - the widget's five colours in its setup string.
#include <stdio.h>

#include "quendar.h"

namespace {

// The colours are read and written in this order.
enum { KEY_BGNDCOL, KEY_TEXTCOL, KEY_VOLMCOL, KEY_MUTECOL, KEY_VOLBGND, KEY_COUNT };
const PCSZ apcszKeys[KEY_COUNT] = {"BGNDCOL", "TEXTCOL", "VOLMCOL", "MUTECOL", "VOLBGND"};

LONG *ColourField(_Private *pPriv, int iKey)
{
  switch (iKey) {
    case KEY_BGNDCOL:
      return &pPriv->lcolBackground;
    case KEY_TEXTCOL:
      return &pPriv->lcolText;
    case KEY_VOLMCOL:
      return &pPriv->lcolVolume;
    case KEY_MUTECOL:
      return &pPriv->lcolMute;
    default:
      return &pPriv->lcolBarBackground;
  }
}

// Asked at the moment of the scan, so a widget without these keys follows the scheme of the day.
LONG DefaultColour(int iKey)
{
  switch (iKey) {
    case KEY_BGNDCOL:
      return WinQuerySysColor(HWND_DESKTOP, SYSCLR_DIALOGBACKGROUND, 0);
    case KEY_TEXTCOL:
      return WinQuerySysColor(HWND_DESKTOP, SYSCLR_WINDOWSTATICTEXT, 0);
    case KEY_VOLMCOL:
      return 0x00FF00;
    case KEY_MUTECOL:
      return 0xFF0000;
    default:
      return 0x000000;
  }
}

}  // namespace

void qScanSetup(const char *pcszSetupString, _Private *pPriv)
{
  for (int iKey = 0; iKey < KEY_COUNT; iKey++) {
    PSZ pszValue = pctrScanSetupString(pcszSetupString, apcszKeys[iKey]);
    if (pszValue) {
      *ColourField(pPriv, iKey) = pctrParseColorString(pszValue);
      pctrFreeSetupValue(pszValue);
    } else {
      *ColourField(pPriv, iKey) = DefaultColour(iKey);
    }
  }
}

void ComposeSetup(PSZ pszBuffer, ULONG cbBuffer, const _Private *pPriv)
{
  // %lX wants an unsigned long: each colour is passed as its 32-bit pattern.
  snprintf(pszBuffer, cbBuffer, "%s=%06lX;%s=%06lX;%s=%06lX;%s=%06lX;%s=%06lX;",
           apcszKeys[KEY_BGNDCOL], (unsigned long)(ULONG)pPriv->lcolBackground,
           apcszKeys[KEY_TEXTCOL], (unsigned long)(ULONG)pPriv->lcolText, apcszKeys[KEY_VOLMCOL],
           (unsigned long)(ULONG)pPriv->lcolVolume, apcszKeys[KEY_MUTECOL],
           (unsigned long)(ULONG)pPriv->lcolMute, apcszKeys[KEY_VOLBGND],
           (unsigned long)(ULONG)pPriv->lcolBarBackground);
}
