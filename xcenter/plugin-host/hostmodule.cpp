// hostmodule.cpp - the host functions that widget plug-ins import by name, and the default
// widget procedure.
#include "hostmodule.h"

#include <dlfcn.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace xc::host {
namespace {

WidgetHooks& hooks() {
  static WidgetHooks h;
  return h;
}

bool keyEquals(const char* key, size_t keyLen, const char* name, size_t nameLen) {
  if (keyLen != nameLen) return false;
  for (size_t i = 0; i < keyLen; ++i) {
    if (std::tolower(static_cast<unsigned char>(key[i])) !=
        std::tolower(static_cast<unsigned char>(name[i])))
      return false;
  }
  return true;
}

PSZ copyOf(const char* begin, size_t len) {
  PSZ value = static_cast<PSZ>(std::malloc(len + 1));
  if (!value) return nullptr;
  std::memcpy(value, begin, len);
  value[len] = '\0';
  return value;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void setWidgetHooks(WidgetHooks h) { hooks() = std::move(h); }

std::string modulePath() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&ctrDefWidgetProc), &info) || !info.dli_fname) return {};
  return info.dli_fname;
}

}  // namespace xc::host

using namespace xc::host;

// Entries are "key=value;"; the first whose whole key matches, without regard to case, wins.
// An entry without "=" is passed over up to its ";".
extern "C" PSZ EXPENTRY ctrScanSetupString(PCSZ pcszSetupString, PCSZ pcszKeyword) {
  if (!pcszSetupString || !pcszKeyword || !*pcszKeyword) return nullptr;
  const size_t keyLen = std::strlen(pcszKeyword);
  const char* p = pcszSetupString;
  while (*p) {
    const char* end = std::strchr(p, ';');
    if (!end) end = p + std::strlen(p);
    const char* eq = static_cast<const char*>(std::memchr(p, '=', end - p));
    if (eq && keyEquals(p, eq - p, pcszKeyword, keyLen)) return copyOf(eq + 1, end - eq - 1);
    p = *end ? end + 1 : end;
  }
  return nullptr;
}

// RRGGBB in hexadecimal, with "#" or "0x" in front if one likes; 0 for anything else, also for
// a value beyond 24 bits, which PM would take for a colour index.
extern "C" LONG EXPENTRY ctrParseColorString(PCSZ pcszValue) {
  if (!pcszValue) return 0;
  const char* p = pcszValue;
  while (*p == ' ') ++p;
  if (*p == '#') {
    ++p;
  } else if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    p += 2;
  }
  ULONG value = 0;
  int digits = 0;
  for (; hexDigit(*p) >= 0; ++p, ++digits) value = (value << 4) | static_cast<ULONG>(hexDigit(*p));
  while (*p == ' ') ++p;
  if (digits == 0 || digits > 8 || *p || value > 0xFFFFFF) return 0;
  return static_cast<LONG>(value);
}

extern "C" VOID EXPENTRY ctrFreeSetupValue(PSZ pszValue) { std::free(pszValue); }

extern "C" BOOL EXPENTRY winhSetWindowFont(HWND hwnd, PCSZ pcszFont) {
  if (!pcszFont) return FALSE;
  return WinSetPresParam(hwnd, PP_FONTNAMESIZE, static_cast<ULONG>(std::strlen(pcszFont) + 1),
                         const_cast<char*>(pcszFont));
}

// The window's own colour attribute (or an owner's, with fInherit), else the system colour.
extern "C" LONG EXPENTRY winhQueryPresColor(HWND hwnd, ULONG ulPP, BOOL fInherit, LONG lSysColor) {
  LONG rgb = 0;
  ULONG found = 0;
  ULONG cb =
      WinQueryPresParam(hwnd, ulPP, 0, &found, sizeof rgb, &rgb, fInherit ? 0 : QPF_NOINHERIT);
  if (cb == sizeof rgb) return rgb;
  return WinQuerySysColor(HWND_DESKTOP, lSysColor, 0);
}

extern "C" MRESULT EXPENTRY ctrDefWidgetProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_CREATE:
      if (mp1) static_cast<PXCENTERWIDGET>(mp1)->hwndWidget = hwnd;
      return MRFROMLONG(0);
    case WM_DESTROY:
      if (hooks().destroyed) hooks().destroyed(hwnd);
      return MRFROMLONG(0);
    case WM_MOUSEMOVE:
    case WM_MOUSELEAVE:
    case WM_BUTTON1DOWN:
    case WM_BUTTON2DOWN:
    case WM_BUTTON3DOWN:
    case WM_PAINT:
      if (hooks().pointer) hooks().pointer(hwnd, msg);
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_CONTEXTMENU: {
      if (!hooks().contextMenu) return MRFROMLONG(FALSE);
      POINTL ptl{};
      WinQueryPointerPos(HWND_DESKTOP, &ptl);
      hooks().contextMenu(hwnd, ptl);
      return MRFROMLONG(TRUE);
    }
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}
