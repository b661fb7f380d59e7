// init.cpp - the plug-in entry points: host version, binding to the host, the widget class.
#include <string.h>

#include "quendar.h"

// Ties the widget to its host while the module loads: WgtInitModule fills these pointers from the
// host's module, registers the window class and hands back the class table. The setup scan calls
// through the pointers without checking them, so one failed import refuses the whole load.
PFNWINHSETWINDOWFONT pwinhSetWindowFont;
PFNCTRPARSECOLORSTRING pctrParseColorString;
PFNWINHQUERYPRESCOLOR pwinhQueryPresColor;
PFNCTRSCANSETUPSTRING pctrScanSetupString;
PFNCTRFREESETUPVALUE pctrFreeSetupValue;
HMODULE hmodWidget;

namespace {

struct HOSTIMPORT {
  PCSZ pcszName;
  PFN *ppfn;
};

// Resolved in this order; the first that fails is named in the error text.
const HOSTIMPORT aHostImports[] = {
    {"winhSetWindowFont", (PFN *)&pwinhSetWindowFont},
    {"ctrParseColorString", (PFN *)&pctrParseColorString},
    {"winhQueryPresColor", (PFN *)&pwinhQueryPresColor},
    {"ctrScanSetupString", (PFN *)&pctrScanSetupString},
    {"ctrFreeSetupValue", (PFN *)&pctrFreeSetupValue},
};

const CHAR szWidgetClass[] = WIDGET_CLASS_NAME;

const XCENTERWIDGETCLASS aWidgetClasses[] = {
    {szWidgetClass, 0, szWidgetClass, "Master Volume", 4, NULL},
};

}  // namespace

extern "C" MRESULT EXPENTRY QuendarWinProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

extern "C" ULONG EXPENTRY WgtInitModule(HAB hab, HMODULE hmodPlugin, HMODULE hmodXFLDR,
                                        PCXCENTERWIDGETCLASS *ppaClasses, PSZ pszErrorMsg)
{
  for (const HOSTIMPORT &imp : aHostImports) {
    // Ordinal 0 makes the lookup go by name.
    if (DosQueryProcAddr(hmodXFLDR, 0, imp.pcszName, imp.ppfn) != NO_ERROR) {
      strcpy(pszErrorMsg, "Import ");
      strcat(pszErrorMsg, imp.pcszName);
      strcat(pszErrorMsg, " failed.");
      return 0;
    }
  }
  // The window data reserved here is where QuendarWinProc keeps the widget record, under QWL_USER.
  if (!WinRegisterClass(hab, szWidgetClass, QuendarWinProc, CS_SYNCPAINT, 4)) {
    strcpy(pszErrorMsg, "WinRegisterClass failed.");
    return 0;
  }
  // Bitmaps and the click sound are loaded from this module.
  hmodWidget = hmodPlugin;
  *ppaClasses = aWidgetClasses;
  // The number of entries in aWidgetClasses; a class added there must be counted here.
  return 1;
}

extern "C" VOID EXPENTRY WgtQueryVersion(PULONG pulMajor, PULONG pulMinor, PULONG pulRevision)
{
  *pulMajor = 0;
  *pulMinor = 9;
  *pulRevision = 9;
}
