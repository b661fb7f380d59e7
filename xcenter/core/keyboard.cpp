// keyboard.cpp - the bar from the keyboard (keyboard.h).
#define INCL_WIN
#define INCL_GPI
#define INCL_OS2MM
#include "keyboard.h"

#include <os2x/widget.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host.h"
#include "widget_layout.h"

namespace xc {
namespace {

constexpr int kPageStep = 10;  // Page Up and Page Down, as sliders step

// The weights add up to 1000, so the result stays within 0 to 255: pure red, 0xFF0000, gives 76.
LONG luminance(LONG rgb) {
  return (299 * ((rgb >> 16) & 0xFF) + 587 * ((rgb >> 8) & 0xFF) + 114 * (rgb & 0xFF)) / 1000;
}

// Only an answer of exactly the colour's size counts; anything else falls back to the system
// colour.
LONG presColour(HWND hwnd, ULONG pp, LONG sysColour) {
  LONG rgb = 0;
  ULONG found = 0;
  if (WinQueryPresParam(hwnd, pp, 0, &found, sizeof rgb, &rgb, 0) == sizeof rgb) return rgb;
  return WinQuerySysColor(HWND_DESKTOP, sysColour, 0);
}

// The widget's own text colour where it stands out from the widget's background, else black or
// white, whichever does.
LONG ringColour(HWND hwnd) {
  const LONG bg = presColour(hwnd, PP_BACKGROUNDCOLOR, SYSCLR_DIALOGBACKGROUND);
  const LONG fg = presColour(hwnd, PP_FOREGROUNDCOLOR, SYSCLR_WINDOWSTATICTEXT);
  // Grey text 0x808080 on 0xCCCCCC differs by 204 - 128 = 76, too little, so the light background
  // gets a black ring.
  if (std::abs(luminance(fg) - luminance(bg)) >= 96) return fg;
  return luminance(bg) >= 128 ? 0x000000 : 0xFFFFFF;
}

// What the widget says of itself in its tooltip answer: "Volume 46 % muted — Output".
bool tooltipOf(HWND hwnd, char* text, size_t size) {
  text[0] = '\0';
  return WinSendMsg(hwnd, os2x::widget::WM_XC_QUERYTOOLTIP, MPFROMP(text),
                    MPFROM2SHORT(USHORT(size), 0)) != 0;
}

}  // namespace

// Built afresh on each call, so a handle kept from earlier may be absent from it; empty while
// there is no bar.
std::vector<HWND> Keyboard::widgets() const {
  std::vector<HWND> out;
  HWND bar = host_.barWindow();
  if (bar)
    for (HWND h = WinQueryWindow(bar, QW_TOP); h; h = WinQueryWindow(h, QW_NEXT))
      if (layout::widgetRecord(h)) out.push_back(h);
  // PM lists siblings in stacking order, so the x position decides what is next.
  std::stable_sort(out.begin(), out.end(), [](HWND a, HWND b) {
    SWP sa = {}, sb = {};
    WinQueryWindowPos(a, &sa);
    WinQueryWindowPos(b, &sb);
    return sa.x < sb.x;
  });
  return out;
}

void Keyboard::showRing(bool shown) {
  if (shown_ == shown) return;
  // Set before the repaint is asked for, because painted() reads it to draw the ring or leave it
  // out.
  shown_ = shown;
  if (focus_ && WinIsWindow(host_.hab(), focus_)) WinInvalidateRect(focus_, nullptr, FALSE);
}

void Keyboard::moveFocus(int by) {
  const std::vector<HWND> all = widgets();
  if (all.empty()) {
    focus_ = NULLHANDLE;
    return;
  }
  auto it = std::find(all.begin(), all.end(), focus_);
  const int n = int(all.size());
  // Adding n keeps the remainder from going negative: from 0 of 3 widgets, -1 gives (0 - 1 + 3) %
  // 3 = 2. A focus no longer listed enters at the end that the step comes from.
  const int at = it == all.end() ? (by > 0 ? 0 : n - 1) : (int(it - all.begin()) + by + n) % n;
  const HWND old = focus_;
  focus_ = all[size_t(at)];
  if (old != focus_ && old && WinIsWindow(host_.hab(), old)) WinInvalidateRect(old, nullptr, FALSE);
  if (shown_) WinInvalidateRect(focus_, nullptr, FALSE);
}

// -1 when the widget gives no tooltip or one that does not begin with a volume.
int Keyboard::shownLevel() const {
  char text[256];
  int level = -1;
  if (tooltipOf(focus_, text, sizeof text)) std::sscanf(text, "Volume %d %%", &level);
  return level;
}

bool Keyboard::muted() const {
  char text[256];
  return tooltipOf(focus_, text, sizeof text) && std::strstr(text, " % muted") != nullptr;
}

// As a slider sets its value: through MDM, which tells every widget as of an outside change.
void Keyboard::setLevel(int level) {
  MCI_MASTERAUDIO_PARMS p = {};
  // Clamped while still signed: 4 - 10 becomes 0 instead of wrapping to a huge ULONG.
  p.ulMasterVolume = ULONG(std::clamp(level, 0, 100));
  mciSendCommand(0, MCI_MASTERAUDIO, MCI_WAIT | MCI_MASTERVOL, &p, 0);
}

bool Keyboard::key(MPARAM mp1, MPARAM mp2) {
  const USHORT fs = SHORT1FROMMP(mp1), ch = SHORT1FROMMP(mp2), vk = SHORT2FROMMP(mp2);
  if (fs & KC_KEYUP) return false;
  // Without KC_VIRTUALKEY the key code means nothing; 0 leaves just the character tests below.
  const USHORT v = (fs & KC_VIRTUALKEY) ? vk : 0;
  const bool shift = fs & KC_SHIFT;
  // The focused widget may have been destroyed since the last key; on a bar without widgets the
  // key stays unused.
  if (!focus_ || !WinIsWindow(host_.hab(), focus_)) {
    focus_ = NULLHANDLE;
    moveFocus(1);
  }
  if (!focus_) return false;
  if (v == VK_ESC) {
    showRing(false);
    return true;
  }
  if (v == VK_TAB || v == VK_BACKTAB) {
    // The ring goes on first, since moveFocus() repaints the newly focused widget only while it is
    // shown.
    showRing(true);
    moveFocus(v == VK_BACKTAB || shift ? -1 : 1);
    return true;
  }
  layout::Controls c;
  const bool controls = layout::masterVolumeControls(focus_, &c);
  showRing(true);
  if (v == VK_MENU) {  // F10, the Menu key; Shift+F10 too
    RECTL r = {};
    WinQueryWindowRect(focus_, &r);
    const POINTL at = layout::middleOnDesktop(focus_, r);
    builtins::contextMenu(host_, focus_, at);
    return true;
  }
  // Tested after the menu key, so a widget without volume controls still gets its context menu.
  if (!controls) return false;
  const HAB hab = host_.hab();
  acting_ = true;  // the presses below are the keyboard's, not the pointer's
  // Clears the flag on every way out, the unused key's return included; left set, it would keep
  // pointerUsed() from hiding the ring.
  struct Done {
    bool& b;
    ~Done() { b = false; }
  } done{acting_};
  if (v == VK_LEFT || v == VK_DOWN) {
    layout::clickAt(hab, focus_, c.down);
  } else if (v == VK_RIGHT || v == VK_UP) {
    layout::clickAt(hab, focus_, c.up);
  } else if (v == VK_SPACE || ch == ' ' || ch == 'm' || ch == 'M') {
    layout::clickAt(hab, focus_, c.speaker);
  } else if (v == VK_PAGEUP || v == VK_PAGEDOWN || v == VK_HOME || v == VK_END) {
    // Muted, a step does nothing, as the arrows do nothing then.
    const int level = shownLevel();
    // An unknown level must not be stepped from: -1 + 10 would set the volume to 9.
    if (level < 0 || muted()) return true;
    setLevel(v == VK_HOME  ? 0
             : v == VK_END ? 100
                           : level + (v == VK_PAGEUP ? kPageStep : -kPageStep));
  } else {
    return false;
  }
  return true;
}

void Keyboard::painted(HWND hwndWidget) {
  if (!shown_ || hwndWidget != focus_) return;
  HPS hps = WinGetPS(hwndWidget);
  if (!hps) return;
  // Makes the fills take ringColour()'s 0xRRGGBB value as a colour, not as an index.
  GpiCreateLogColorTable(hps, 0, LCOLF_RGB, 0, 0, nullptr);
  RECTL r = {};
  WinQueryWindowRect(hwndWidget, &r);
  const LONG rgb = ringColour(hwndWidget);
  // Four strips one pixel thick; right and top edges are exclusive, hence the - 1 there.
  const RECTL sides[] = {{r.xLeft, r.yBottom, r.xRight, r.yBottom + 1},
                         {r.xLeft, r.yTop - 1, r.xRight, r.yTop},
                         {r.xLeft, r.yBottom, r.xLeft + 1, r.yTop},
                         {r.xRight - 1, r.yBottom, r.xRight, r.yTop}};
  for (RECTL s : sides) WinFillRect(hps, &s, rgb);
  WinReleasePS(hps);
}

void Keyboard::pointerUsed() {
  if (!acting_) showRing(false);
}

}  // namespace xc
