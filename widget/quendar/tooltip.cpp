// tooltip.cpp - the widget's tooltip, asked by the host when the pointer rests on it: the level
// shown, and the output it acts on.
#include <stdio.h>
#include <string.h>

#include "quendar.h"

#include "os2x/widget.h"

namespace {

// The description of the output in use, else the words for none.
void QueryOutputName(PSZ pszName, ULONG cbName)
{
  snprintf(pszName, cbName, "%s", "no sound output");
  if (pPrivate->fNoOutput) return;
  for (const os2x::mdm::MasterOutput &o : os2x::mdm::masterOutputs())
    if (o.current) snprintf(pszName, cbName, "%s", o.description.c_str());
}

}  // namespace

MRESULT AnswerTooltip(MPARAM mp1, MPARAM mp2)
{
  PSZ pszText = (PSZ)PVOIDFROMMP(mp1);
  ULONG cbText = SHORT1FROMMP(mp2);
  if (!pszText || cbText == 0) return (MRESULT)FALSE;
  LONG lShown = pPrivate->lVolume < 0 ? 0 : pPrivate->lVolume > 100 ? 100 : pPrivate->lVolume;
  CHAR szOutput[128];
  QueryOutputName(szOutput, sizeof szOutput);
  snprintf(pszText, cbText, "Volume %ld %%%s \xE2\x80\x94 %s", (long)lShown,
           IsMuted(pPrivate) ? " muted" : "", szOutput);
  return (MRESULT)TRUE;
}
