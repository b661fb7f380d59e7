// initzero.cpp - a plug-in whose WgtInitModule refuses, once with a text and once without.
#define INCL_WIN
#include <os2.h>

#include <cstdlib>
#include <cstring>

#include "xcenter.h"

// C linkage and default visibility keep the plain name exported, so a host can look it up.
extern "C" __attribute__((visibility("default"))) VOID EXPENTRY
WgtQueryVersion(PULONG pulMajor, PULONG pulMinor, PULONG pulRevision) {
  *pulMajor = 1;
  *pulMinor = 0;
  *pulRevision = 0;
}

extern "C" __attribute__((visibility("default"))) ULONG EXPENTRY
WgtInitModule(HAB, HMODULE, HMODULE, PCXCENTERWIDGETCLASS* ppaClasses, PSZ pszErrorMsg) {
  *ppaClasses = nullptr;
  // When the variable is set the buffer stays untouched, and the host gets only the 0.
  if (!std::getenv("INITZERO_SILENT")) std::strcpy(pszErrorMsg, "initzero refuses to start");
  return 0;
}

// Empty, as the refused start acquires nothing.
extern "C" __attribute__((visibility("default"))) VOID EXPENTRY WgtUnInitModule(VOID) {}
