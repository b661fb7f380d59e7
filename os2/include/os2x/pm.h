// os2x/pm.h - the interface between Presentation Manager and a front end (wayland, window,
// terminal, headless) or a test: desktop size, input, surfaces and what changed in them, system colours,
// PNG files. Not part of the OS/2 API. All calls are made on the PM thread.
//
// A test host needs nothing beyond this header and the OS/2 API:
//   HAB hab = WinInitialize(0); WinCreateMsgQueue(hab, 0);   // once per thread; asking again
//                                                            // gives the same queue
//   WinRegisterClass(hab, "TESTCLASS", Proc, CS_SYNCPAINT, 4);
//   HWND top = WinCreateWindow(HWND_DESKTOP, "TESTCLASS", "", WS_VISIBLE, x, y, cx, cy,
//                              0, HWND_TOP, id, pCtlData, NULL);   // at (x, y) on the desktop
//   HWND child = WinCreateWindow(top, ...);                        // in top's coordinates
//   POINTL p{5, 5}; WinMapWindowPoints(child, HWND_DESKTOP, &p, 1);
//   inputPointer(p.x, p.y); inputButton(1, true, 0); inputButton(1, false, 0);
//   pumpMessages(hab);            // down, up and click reach the procedure, then any WM_PAINT
//   windowPixels(child, &px, &cx, &cy);
// Input is queued and routed when it is taken from the queue, so a capture set while handling
// the press holds for the input that follows it. PM state lives as long as the process.
#ifndef OS2X_PM_H
#define OS2X_PM_H

#define INCL_WIN
#define INCL_GPI
#include <os2.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace os2x::pm {

// ---- desktop and input --------------------------------------------------------------------
// The desktop is the screen: origin lower left, y up. Default 1024 x 768.
void setDesktopSize(LONG cx, LONG cy);
SIZEL desktopSize();

// The pointer moved to (x, y) in desktop coordinates. Queues WM_MOUSEMOVE for the capture
// window, else the window under the pointer. Input stays in order: a move merges only with a
// move queued last, and each message carries the position of its own moment (QMSG.ptl;
// WinQueryPointerPos and WinQueryMsgPos answer it while the message is handled). A report of
// the position already reported queues nothing.
void inputPointer(LONG x, LONG y);
// The pointer left every window of ours (it is over another program's): PM keeps its position.
// When the window under the pointer changes (a move, or this), the window it was over gets
// WM_MOUSELEAVE (mp1 = that window, mp2 = the window now under the pointer, NULLHANDLE for
// none), before the move.
void inputPointerLeft();
// Button 1..3 pressed or released at the current pointer position, with KC_SHIFT/KC_CTRL/KC_ALT.
// Queues WM_BUTTONnDOWN/UP and, after the up, WM_BUTTONnCLICK or MOTIONSTART/MOTIONEND, and
// WM_CONTEXTMENU after a button-2 click.
void inputButton(int button, bool down, ULONG kcFlags);
// A key: WM_CHAR to the focus window (else the capture window, else the active top window).
// vk is a VK_ value or 0; ch the character or 0; kcFlags as for WM_CHAR (KC_KEYUP for release).
void inputKey(USHORT vk, USHORT ch, ULONG kcFlags);
// One wheel step (or several): steps > 0 up, < 0 down. Queues one WM_VSCROLL per step for the
// capture window, else the window under the pointer: mp1 = its id, mp2 = MPFROM2SHORT(0,
// SB_LINEUP) for up and SB_LINEDOWN for down.
void inputWheel(int steps);
// Current modifier state, added to later mouse messages (KC_SHIFT | KC_CTRL | KC_ALT).
void inputModifiers(ULONG kcFlags);

// Drains the queue of the calling thread: every posted message, input message and WM_PAINT is
// dispatched until none is left. Returns false when WM_QUIT was seen.
bool pumpMessages(HAB hab);

// The window whose procedure the calling thread is running now (the innermost, when one
// procedure sent to another), or NULLHANDLE outside any window procedure. MDM uses it to tell
// a widget's own set commands apart from changes made elsewhere.
HWND dispatchingWindow();

// Posts msg for hwnd into the queue hmq, from any thread: unlike WinPostMsg it reads no window
// (the window table belongs to the PM thread). A window gone by the time the message is taken
// from the queue gets nothing. False for an unknown queue.
bool postQueueMsg(HMQ hmq, HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Called whenever a message is queued (posted or input) or a timer is started, so that a front
// end blocked in its own event wait can wake up. May be null.
void setWakeHook(std::function<void()> hook);

// Milliseconds until the calling thread's next timer (WinStartTimer) is due: 0 when one is due
// now, -1 when no timer runs. A front end's loop waits at most this long, then pumps messages,
// which delivers WM_TIMER; with no timer running it sleeps until input or a post.
int timerWait();

// ---- surfaces -----------------------------------------------------------------------------
// Each visible top-level window (child of the desktop) owns a surface of its size. Pixels are
// 0x00RRGGBB, row 0 is the TOP row (as images and screens have it), stride in pixels.
struct SurfaceView {
  HWND hwnd;         // the top-level window
  RECTL rclDesktop;  // its rectangle on the desktop
  LONG cx, cy;
  const uint32_t *pixels;
  LONG stride;
  bool visible;
};
// The top-level windows in z-order, bottom first.
std::vector<SurfaceView> surfaces();
bool surface(HWND hwndTop, SurfaceView *out);
// Rectangles (desktop coordinates, PM convention: right and top exclusive) painted since the
// last call, and whether windows were created, destroyed, moved, resized, shown or hidden.
struct Changes {
  std::vector<RECTL> damage;
  bool layoutChanged = false;
};
Changes takeChanges();

// ---- pixels -------------------------------------------------------------------------------
// Pixels of a window (any window, child or top level) as it stands in its top-level surface,
// cx x cy, row 0 on top.
bool windowPixels(HWND hwnd, std::vector<uint32_t> *pixels, LONG *cx, LONG *cy);
// PNG files (libpng, 8-bit RGB). writePng scales by an integer factor (nearest neighbour).
bool writePng(const std::string &path, const uint32_t *pixels, LONG cx, LONG cy, LONG stride,
              int scale = 1, std::string *error = nullptr);
bool readPng(const std::string &path, std::vector<uint32_t> *pixels, LONG *cx, LONG *cy,
             std::string *error = nullptr);
bool writeWindowPng(HWND hwnd, const std::string &path, int scale = 1,
                    std::string *error = nullptr);

// ---- system colours -----------------------------------------------------------------------
// Overrides the default scheme (e.g. from a user setting): clr is a SYSCLR_ index, rgb 0xRRGGBB.
void setSysColor(LONG clr, LONG rgb);
// Reads overrides from a string "DIALOGBACKGROUND=DDDDDD,WINDOWSTATICTEXT=000000"; false and
// the offending entry in *error when a name or value is not understood.
bool setSysColorsFromString(const std::string &text, std::string *error);

}  // namespace os2x::pm

#endif
