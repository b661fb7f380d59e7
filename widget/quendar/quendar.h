/* quendar.h - module globals and functions of the volume widget, shared by its source files. */
#ifndef WIDGET_QUENDAR_H
#define WIDGET_QUENDAR_H

#define INCL_DOS
#define INCL_WIN
#define INCL_GPI
#define INCL_OS2MM
#include <os2.h>

#include "os2x/mdm.h"

#include "kestram.h"
#include "memmgr.h"
#include "private.h"
#include "xcenter.h"

#define WIDGET_CLASS_NAME "OZM_MASTER_QUENDAR"
#define WIDGET_FONT       "2.System VIO"
#define SETUP_BUFFER_SIZE 128

/* host functions, resolved by WgtInitModule */
extern PFNWINHSETWINDOWFONT pwinhSetWindowFont;
extern PFNCTRPARSECOLORSTRING pctrParseColorString;
extern PFNWINHQUERYPRESCOLOR pwinhQueryPresColor;
extern PFNCTRSCANSETUPSTRING pctrScanSetupString;
extern PFNCTRFREESETUPVALUE pctrFreeSetupValue;
extern HMODULE hmodWidget;

/* the instance whose message is being handled: set by the window procedure for each message and
   given back to the outer one when a handler's send to another widget returns; NULL between
   messages */
extern _Private *pPrivate;
/* every live instance, newest first; each is freed when its window goes, or at unload */
extern _Private *pFirstInstance;
/* unload writes the volume: the latest creation succeeded (its window may be gone since) */
extern BOOL fKeepVolume;
BOOL IsInstance(const XCENTERWIDGET *pWidget);
void FreeInstance(_Private *pPriv);
extern CHAR szVolume[4];

/* layout, shared by every widget of the class */
extern RECTL rclSpeaker, rclBar, rclDown, rclUp, rclText, rclBarArea;
extern LONG lOldOffset;

/* interaction flags */
extern BOOL fBarTracking, fDownPressed, fUpPressed, fSpeakerPressed;

/* layout */
void PlaceLayout(LONG lTextWidth);
void CentreLayout(ULONG ulHeight);
LONG BarEndForVolume(LONG lVolumeValue);
void QueryBarHitArea(PRECTL prcl);
void QueryBarFrame(PRECTL prcl);

/* settings and creation */
void qScanSetup(const char *pcszSetupString, _Private *pPriv);
void ComposeSetup(PSZ pszBuffer, ULONG cbBuffer, const _Private *pPriv);
ULONG qCreate(HWND hwnd, XCENTERWIDGET *pWidget);
/* a mute kept in the setup string across an end and the next creation */
BOOL FindKeptMute(PCSZ pcszSetupString, PLONG plLevel, BYTE *pfPresent);
void KeepMuteAtEnd(_Private *pPriv);
void DropKeptMute(_Private *pPriv);

/* painting */
void DrawVolumeText(HPS hps);
void DrawVolumeBar(HPS hps);
void FormatDecimal(ULONG ulValue, PSZ pszBuffer, ULONG cbBuffer);
void DrawButton(HPS hps, HBITMAP hbm, const RECTL *prcl);
void PaintWidget(HWND hwnd);

/* mouse, mute, colours */
void QueryPointerInWindow(HWND hwnd, PPOINTL pptl);
void ButtonDown(HWND hwnd);
void PointerMotion(HWND hwnd);
void ButtonUp(HWND hwnd);
void ButtonClick(HWND hwnd);
void StepDown(HWND hwnd);
void StepUp(HWND hwnd);
void WheelStep(HWND hwnd, USHORT usCommand); /* WM_VSCROLL: the wheel steps as the arrows */
BOOL IsPressInProgress(HWND hwnd);
void SpeakerClick(HWND hwnd);
void LoadMutedBitmap(HWND hwnd);
/* muted: the widget's own fade, or the output's flag set from outside */
inline BOOL IsMuted(const _Private *pPriv) { return pPriv->fMuted || pPriv->fFlagMuted; }

/* following the master volume when it changes from outside */
void MasterChanged(HWND hwnd);
void FollowMaster(HWND hwnd);
/* MDM's output stopped or started working: the number and bar drawn disabled, or as before */
void OutputChanged(HWND hwnd, BOOL fWorks);
/* the colour of the number's text and of the bar's filled part */
LONG TextColour(const _Private *pPriv);
LONG FillColour(const _Private *pPriv);
MRESULT ColourDrop(HWND hwnd, ULONG ulAttribute);
/* the host asks for the tooltip: the level shown and the output's name into mp1's buffer */
MRESULT AnswerTooltip(MPARAM mp1, MPARAM mp2);

/* master audio */
ULONG QueryMasterVolume(_Private *pPriv);
void SetMasterVolume(_Private *pPriv);
/* the level and the output's mute flag a notice told of, as MDM knows them (else queried);
   FALSE: nothing known to follow */
BOOL QueryFollowedState(_Private *pPriv, PULONG pulLevel, PBOOL pfFlagMuted);
/* the level now in effect, else the last one set or queried successfully; FALSE: none known */
BOOL QueryLevelToKeep(PULONG pulLevel);
void ForgetKeptLevel(void);

#endif
