// testplugin.cpp - a small widget plug-in for the host's tests: one class, XCTEST_SWATCH, a
// window filled with the colour of its setup string ("COLOR=RRGGBB;"; "REFUSE=;" refuses
// creation), asking for a size of
// XCTEST_CX x XCTEST_CY. Built in variants: one that imports a function the host lacks, one
// that needs a newer host; the plain one has no WgtQueryVersion. With XCTEST_EVENTS set it
// appends its life cycle to that file: "create", "destroy", "uninit", "unload".
#define INCL_DOS
#define INCL_WIN
#define INCL_GPI
#include <os2.h>

#include "xcenter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

PFNCTRSCANSETUPSTRING pScan;
PFNCTRPARSECOLORSTRING pParse;
PFNCTRFREESETUPVALUE pFree;
[[maybe_unused]] PFN pUnused;  // the extra import of the refused variant

struct Import {
  const char* name;
  PFN* target;
};
const Import kImports[] = {
    {"ctrScanSetupString", reinterpret_cast<PFN*>(&pScan)},
    {"ctrParseColorString", reinterpret_cast<PFN*>(&pParse)},
    {"ctrFreeSetupValue", reinterpret_cast<PFN*>(&pFree)},
#ifdef XCTEST_EXTRA_IMPORT
    {XCTEST_EXTRA_IMPORT, &pUnused},
#endif
};

const char kClass[] = "XCTEST_SWATCH";
const XCENTERWIDGETCLASS kClasses[] = {{kClass, 0, kClass, "Test Swatch", 0, nullptr}};

void event(const char* what) {
  const char* path = std::getenv("XCTEST_EVENTS");
  if (!path || !*path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s\n", what);
    std::fclose(f);
  }
}

struct Unload {
  ~Unload() { event("unload"); }
} g_unload;

LONG colourOf(PCSZ setup) {
  PSZ value = pScan(setup, "COLOR");
  LONG rgb = value ? pParse(value) : 0x808080;
  if (value) pFree(value);
  return rgb;
}

MRESULT EXPENTRY swatchProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  PXCENTERWIDGET w = static_cast<PXCENTERWIDGET>(WinQueryWindowPtr(hwnd, QWL_USER));
  switch (msg) {
    case WM_CREATE:
      w = static_cast<PXCENTERWIDGET>(mp1);
      if (PSZ refuse = pScan(w->pcszSetupString, "REFUSE")) {  // a widget that will not be made
        pFree(refuse);
        return MRFROMLONG(TRUE);
      }
      WinSetWindowPtr(hwnd, QWL_USER, w);
      w->pUser = reinterpret_cast<PVOID>(static_cast<uintptr_t>(colourOf(w->pcszSetupString)));
      event("create");
      return w->pfnwpDefWidgetProc(hwnd, msg, mp1, mp2);
    case WM_CONTROL:
      if (SHORT1FROMMP(mp1) == ID_XCENTER_CLIENT && SHORT2FROMMP(mp1) == XN_QUERYSIZE) {
        PSIZEL szl = static_cast<PSIZEL>(PVOIDFROMMP(mp2));
        szl->cx = XCTEST_CX;
        szl->cy = XCTEST_CY;
        return MRFROMLONG(TRUE);
      }
      break;
    case WM_PAINT: {
      RECTL rcl;
      HPS hps = WinBeginPaint(hwnd, NULLHANDLE, &rcl);
      GpiCreateLogColorTable(hps, 0, LCOLF_RGB, 0, 0, nullptr);
      WinFillRect(hps, &rcl, static_cast<LONG>(reinterpret_cast<uintptr_t>(w->pUser)));
      WinEndPaint(hps);
      return MRFROMLONG(0);
    }
    case WM_DESTROY:
      event("destroy");
      break;
  }
  return w ? w->pfnwpDefWidgetProc(hwnd, msg, mp1, mp2) : WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // namespace

extern "C" {

#ifdef XCTEST_NEEDS_MAJOR
VOID EXPENTRY WgtQueryVersion(PULONG major, PULONG minor, PULONG revision) {
  *major = XCTEST_NEEDS_MAJOR;
  *minor = 0;
  *revision = 0;
}
#endif

ULONG EXPENTRY WgtInitModule(HAB hab, HMODULE, HMODULE hmodHost, PCXCENTERWIDGETCLASS* classes,
                             PSZ error) {
  for (const Import& i : kImports) {
    if (DosQueryProcAddr(hmodHost, 0, i.name, i.target) != NO_ERROR) {
      std::strcpy(error, "Import ");
      std::strcat(error, i.name);
      std::strcat(error, " failed.");
      return 0;
    }
  }
  if (!WinRegisterClass(hab, kClass, swatchProc, 0, sizeof(void*))) {
    std::strcpy(error, "WinRegisterClass failed.");
    return 0;
  }
  *classes = kClasses;
  return 1;
}

VOID EXPENTRY WgtUnInitModule(VOID) { event("uninit"); }
}
