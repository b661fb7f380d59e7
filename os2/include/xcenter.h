/* xcenter.h - the records, entry points and messages that pass between the XCenter and a widget
 * plug-in. Shared by the widget and the host. */
#ifndef XCENTER_XCENTER_H
#define XCENTER_XCENTER_H

#define INCL_WIN
#include <os2.h>

#define ID_XCENTER_CLIENT 7000
#define XN_QUERYSIZE      1
#define XCM_SAVESETUP     (WM_USER + 2)

struct _XCENTERWIDGETCLASS;

/* The host's record of one widget, mp1 of WM_CREATE. */
typedef struct _XCENTERWIDGET {
  HWND hwndWidget; /* the widget window, once created */
  HAB habWidget;
  PFNWP pfnwpDefWidgetProc; /* the host's default widget procedure */
  const struct _XCENTERWIDGETCLASS *pWidgetClass;
  PCSZ pcszWidgetClass;
  PCSZ pcszSetupString; /* the stored setup string, valid during WM_CREATE */
  PVOID pUser;          /* the widget's own pointer */
  PVOID pHostData;      /* the host's own pointer */
} XCENTERWIDGET, *PXCENTERWIDGET;

/* One widget class that a plug-in offers. */
typedef struct _XCENTERWIDGETCLASS {
  PCSZ pcszPMClass;
  ULONG ulExtra;
  PCSZ pcszWidgetClass;
  PCSZ pcszClassTitle;
  ULONG ulClassFlags;
  PVOID pShowSettingsDlg;
} XCENTERWIDGETCLASS, *PXCENTERWIDGETCLASS;
typedef const XCENTERWIDGETCLASS *PCXCENTERWIDGETCLASS;

/* Plug-in entry points, looked up by name. */
typedef ULONG EXPENTRY FNWGTINITMODULE(HAB hab, HMODULE hmodPlugin, HMODULE hmodXFLDR,
                                       PCXCENTERWIDGETCLASS *ppaClasses, PSZ pszErrorMsg);
typedef VOID EXPENTRY FNWGTUNINITMODULE(VOID);
typedef VOID EXPENTRY FNWGTQUERYVERSION(PULONG pulMajor, PULONG pulMinor, PULONG pulRevision);
typedef FNWGTINITMODULE *PFNWGTINITMODULE;
typedef FNWGTUNINITMODULE *PFNWGTUNINITMODULE;
typedef FNWGTQUERYVERSION *PFNWGTQUERYVERSION;

/* Host functions, looked up by name in the host's module. */
typedef BOOL EXPENTRY FNWINHSETWINDOWFONT(HWND hwnd, PCSZ pcszFont);
typedef LONG EXPENTRY FNCTRPARSECOLORSTRING(PCSZ pcszValue);
typedef LONG EXPENTRY FNWINHQUERYPRESCOLOR(HWND hwnd, ULONG ulPP, BOOL fInherit, LONG lSysColor);
typedef PSZ EXPENTRY FNCTRSCANSETUPSTRING(PCSZ pcszSetupString, PCSZ pcszKeyword);
typedef VOID EXPENTRY FNCTRFREESETUPVALUE(PSZ pszValue);
typedef FNWINHSETWINDOWFONT *PFNWINHSETWINDOWFONT;
typedef FNCTRPARSECOLORSTRING *PFNCTRPARSECOLORSTRING;
typedef FNWINHQUERYPRESCOLOR *PFNWINHQUERYPRESCOLOR;
typedef FNCTRSCANSETUPSTRING *PFNCTRSCANSETUPSTRING;
typedef FNCTRFREESETUPVALUE *PFNCTRFREESETUPVALUE;

/* The host side of those five (the host module exports them with C linkage). */
#ifdef __cplusplus
extern "C" {
#endif
BOOL EXPENTRY winhSetWindowFont(HWND hwnd, PCSZ pcszFont);
LONG EXPENTRY ctrParseColorString(PCSZ pcszValue);
LONG EXPENTRY winhQueryPresColor(HWND hwnd, ULONG ulPP, BOOL fInherit, LONG lSysColor);
PSZ EXPENTRY ctrScanSetupString(PCSZ pcszSetupString, PCSZ pcszKeyword);
VOID EXPENTRY ctrFreeSetupValue(PSZ pszValue);
MRESULT EXPENTRY ctrDefWidgetProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
#ifdef __cplusplus
}
#endif

#endif
