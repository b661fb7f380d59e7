// winproc.cpp - the widget's window procedure: every message is handled on the instance of its
// own window, and whatever the widget leaves unanswered goes on to the host.
#include "quendar.h"

#include "os2x/widget.h"

namespace {

MRESULT CreateWidget(HWND hwnd, XCENTERWIDGET *pWidget)
{
  WinSetWindowPtr(hwnd, QWL_USER, pWidget);
  return (MRESULT)(uintptr_t)qCreate(hwnd, pWidget);
}

MRESULT AnswerSize(MPARAM mp1, MPARAM mp2)
{
  if (SHORT1FROMMP(mp1) != ID_XCENTER_CLIENT || SHORT2FROMMP(mp1) != XN_QUERYSIZE) return 0;
  PSIZEL pszl = (PSIZEL)PVOIDFROMMP(mp2);
  pszl->cx = rclBar.xRight + 3;
  pszl->cy = 20;
  return (MRESULT)TRUE;
}

MRESULT HandleMessage(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
  switch (msg) {
    case WM_SIZE:
      CentreLayout(SHORT2FROMMP(mp2));
      break;
    case WM_PAINT:
      PaintWidget(hwnd);
      break;
    case WM_PRESPARAMCHANGED:
      return ColourDrop(hwnd, LONGFROMMP(mp1));
    case WM_CONTROL:
      return AnswerSize(mp1, mp2);
    case WM_MOUSEMOVE:
      PointerMotion(hwnd);
      break;
    case WM_BUTTON1DOWN:
      ButtonDown(hwnd);
      break;
    case WM_BUTTON1UP:
      ButtonUp(hwnd);
      break;
    case WM_BUTTON1CLICK:
      ButtonClick(hwnd);
      break;
    case WM_BUTTON3CLICK:  // the middle button mutes and unmutes anywhere on the widget
      SpeakerClick(hwnd);
      break;
    case WM_VSCROLL:
      WheelStep(hwnd, SHORT2FROMMP(mp2));
      break;
    case os2x::mdm::WM_MDM_MASTERCHANGED:
      MasterChanged(hwnd);
      break;
    case os2x::widget::WM_XC_QUERYTOOLTIP:
      return AnswerTooltip(mp1, mp2);
    case os2x::mdm::WM_MDM_OUTPUTCHANGED:
      OutputChanged(hwnd, (BOOL)LONGFROMMP(mp1));
      break;
  }
  return 0;
}

// Whether a record is still live: a message sent on from a handler may have freed it.
BOOL IsLive(const _Private *pPriv)
{
  for (const _Private *p = pFirstInstance; p; p = p->pNextInstance)
    if (p == pPriv) return TRUE;
  return FALSE;
}

}  // namespace

extern "C" MRESULT EXPENTRY QuendarWinProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
  MRESULT mr = 0;
  XCENTERWIDGET *pWidget = (XCENTERWIDGET *)WinQueryWindowPtr(hwnd, QWL_USER);
  // A handler that sends to another widget of ours has its own record back when the send
  // returns; the list is walked only then, never for a message from the queue.
  _Private *pOuter = pPrivate;

  if (msg == WM_CREATE) {
    pWidget = (XCENTERWIDGET *)PVOIDFROMMP(mp1);
    if (!pWidget || !pWidget->pfnwpDefWidgetProc) return (MRESULT)TRUE;
    mr = CreateWidget(hwnd, pWidget);
  } else if (!pWidget) {
    // No widget record: creation never reached this window, so there is no host to ask.
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
  } else if (IsInstance(pWidget)) {
    pPrivate = (_Private *)pWidget->pUser;
    fKeepVolume = TRUE;
    if (msg == WM_DESTROY) {
      FreeInstance(pPrivate);
    } else {
      mr = HandleMessage(hwnd, msg, mp1, mp2);
      DropKeptMute(pPrivate);  // unmuted, by whatever way: the kept level is stale
    }
  }
  // A window whose creation was refused has no instance: the host answers all its messages.
  if (!mr) mr = pWidget->pfnwpDefWidgetProc(hwnd, msg, mp1, mp2);
  pPrivate = pOuter && IsLive(pOuter) ? pOuter : NULL;
  return mr;
}
