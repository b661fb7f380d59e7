// os2x/widget.h - what a widget may answer its host beyond the XCenter interface. Not part of the
// OS/2 API: a widget that handles none of these behaves as before.
#ifndef OS2X_WIDGET_H
#define OS2X_WIDGET_H

#define INCL_WIN
#include <os2.h>

namespace os2x::widget {

// Sent by the host when the pointer has rested on the widget, and again while its tooltip is
// shown and the widget repaints: mp1 points to a buffer of SHORT1FROMMP(mp2) bytes. A widget
// that has a tooltip writes it there (UTF-8, NUL-terminated, cut to the buffer) and returns
// TRUE; left to the default widget procedure the answer is FALSE, and no tooltip shows.
constexpr ULONG WM_XC_QUERYTOOLTIP = 0x1000 /* WM_USER */ + 0x0E00;

}  // namespace os2x::widget

#endif
