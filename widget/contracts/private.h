/* private.h - the instance record of one volume widget, and the master-audio commands as the
 * widget sends them. */
#ifndef WIDGET_CONTRACTS_PRIVATE_H
#define WIDGET_CONTRACTS_PRIVATE_H

#define INCL_WIN
#define INCL_GPI
#define INCL_OS2MM
#include <os2.h>

#include "xcenter.h"

/* MCI_MASTERAUDIO flags: query the current level, set a new one; both wait. */
#define MASTERAUDIO_QUERY (MCI_WAIT | MCI_MASTERVOL | MCI_QUERYCURRENTSETTING) /* 0x9002 */
#define MASTERAUDIO_SET   (MCI_WAIT | MCI_MASTERVOL)                           /* 0x1002 */
/* mciPlayResource flag of the drag-end click. */
#define CLICK_PLAY_FLAGS  MCI_ASYNC /* 0x10 */

typedef struct _Private {
  LONG lcolBackground;    /* BGNDCOL */
  LONG lcolText;          /* TEXTCOL */
  LONG lcolVolume;        /* VOLMCOL */
  LONG lcolBarBackground; /* VOLBGND */
  LONG lcolMute;          /* MUTECOL */
  LONG lVolume;           /* level shown, 0..100 */
  HBITMAP hbmDownPressed; /* loaded on first need; 0 until then */
  HBITMAP hbmDown;
  HBITMAP hbmUpPressed;
  HBITMAP hbmUp;
  HBITMAP hbmMutedPressed;
  HBITMAP hbmMuted;
  HBITMAP hbmSpeakerPressed;
  HBITMAP hbmSpeaker;
  XCENTERWIDGET *pWidget; /* the host's record of this widget */
  MCI_MASTERAUDIO_PARMS MasterAudio;
  USHORT usDeviceID; /* never assigned: always 0 */
  BYTE fMuted;
  struct _Private *pNextInstance; /* the module's list of live instances */
  struct _Private *pPrevInstance;
  HWND hwndWidget;     /* its window, told of outside changes */
  LONG lBarEnd;        /* where its bar's filled part ends (exclusive) */
  BYTE fFlagMuted;     /* the output's own mute flag is set (from outside) */
  BYTE fNoticePending; /* an outside change came during a press: follow at release */
  BYTE fMuteKept;      /* the host's setup string holds the level of a kept mute */
  BYTE fSetupComposed; /* a colour drop sent the host a setup string of its own */
  BYTE fNoOutput;      /* MDM has no working output: number and bar drawn disabled */
} _Private, *PPRIVATE;

void PPrivate_cleanup(_Private *pPriv);

#endif
