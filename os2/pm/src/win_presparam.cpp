// win_presparam.cpp - setting, querying and removing presentation parameters (looked up from the
// owner, else the parent), WM_PRESPARAMCHANGED, and the system colours.
#include "win_state.h"

#include <os2x/pm.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace pm::win {
namespace {

// One default colour. The name is the one that setSysColorsFromString accepts.
struct SysColor {
  LONG clr;
  const char* name;
  LONG rgb;
};

// The default scheme: grey dialogs, black text, white fields, navy titles.
constexpr std::array<SysColor, SYSCLR_CSYSCOLORS> kDefaultScheme{{
    {SYSCLR_SHADOWHILITEBGND, "SHADOWHILITEBGND", 0x808080},
    {SYSCLR_SHADOWHILITEFGND, "SHADOWHILITEFGND", 0xFFFFFF},
    {SYSCLR_SHADOWTEXT, "SHADOWTEXT", 0x808080},
    {SYSCLR_ENTRYFIELD, "ENTRYFIELD", 0xFFFFCC},
    {SYSCLR_MENUDISABLEDTEXT, "MENUDISABLEDTEXT", 0x808080},
    {SYSCLR_MENUHILITE, "MENUHILITE", 0xFFFFFF},
    {SYSCLR_MENUHILITEBGND, "MENUHILITEBGND", 0x808080},
    {SYSCLR_PAGEBACKGROUND, "PAGEBACKGROUND", 0xFFFFFF},
    {SYSCLR_FIELDBACKGROUND, "FIELDBACKGROUND", 0xCCCCCC},
    {SYSCLR_BUTTONLIGHT, "BUTTONLIGHT", 0xFFFFFF},
    {SYSCLR_BUTTONMIDDLE, "BUTTONMIDDLE", 0xCCCCCC},
    {SYSCLR_BUTTONDARK, "BUTTONDARK", 0x808080},
    {SYSCLR_BUTTONDEFAULT, "BUTTONDEFAULT", 0x000000},
    {SYSCLR_TITLEBOTTOM, "TITLEBOTTOM", 0x808080},
    {SYSCLR_SHADOW, "SHADOW", 0x808080},
    {SYSCLR_ICONTEXT, "ICONTEXT", 0xFFFFFF},
    {SYSCLR_DIALOGBACKGROUND, "DIALOGBACKGROUND", 0xCCCCCC},
    {SYSCLR_HILITEFOREGROUND, "HILITEFOREGROUND", 0xFFFFFF},
    {SYSCLR_HILITEBACKGROUND, "HILITEBACKGROUND", 0x808080},
    {SYSCLR_INACTIVETITLETEXTBGND, "INACTIVETITLETEXTBGND", 0xCCCCCC},
    {SYSCLR_ACTIVETITLETEXTBGND, "ACTIVETITLETEXTBGND", 0x000080},
    {SYSCLR_INACTIVETITLETEXT, "INACTIVETITLETEXT", 0x808080},
    {SYSCLR_ACTIVETITLETEXT, "ACTIVETITLETEXT", 0xFFFFFF},
    {SYSCLR_OUTPUTTEXT, "OUTPUTTEXT", 0x000000},
    {SYSCLR_WINDOWSTATICTEXT, "WINDOWSTATICTEXT", 0x000000},
    {SYSCLR_SCROLLBAR, "SCROLLBAR", 0xCCCCCC},
    {SYSCLR_BACKGROUND, "BACKGROUND", 0x008080},
    {SYSCLR_ACTIVETITLE, "ACTIVETITLE", 0x000080},
    {SYSCLR_INACTIVETITLE, "INACTIVETITLE", 0xCCCCCC},
    {SYSCLR_MENU, "MENU", 0xCCCCCC},
    {SYSCLR_WINDOW, "WINDOW", 0xFFFFFF},
    {SYSCLR_WINDOWFRAME, "WINDOWFRAME", 0x000000},
    {SYSCLR_MENUTEXT, "MENUTEXT", 0x000000},
    {SYSCLR_WINDOWTEXT, "WINDOWTEXT", 0x000000},
    {SYSCLR_TITLETEXT, "TITLETEXT", 0xFFFFFF},
    {SYSCLR_ACTIVEBORDER, "ACTIVEBORDER", 0xCCCCCC},
    {SYSCLR_INACTIVEBORDER, "INACTIVEBORDER", 0xCCCCCC},
    {SYSCLR_APPWORKSPACE, "APPWORKSPACE", 0xCCCCCC},
    {SYSCLR_HELPBACKGROUND, "HELPBACKGROUND", 0xFFFFFF},
    {SYSCLR_HELPTEXT, "HELPTEXT", 0x000080},
    {SYSCLR_HELPHILITE, "HELPHILITE", 0x008080},
}};

// The current colours, filled from the defaults on first use. They are copied by position and read
// through sysIndex, so the entries of kDefaultScheme must stand in ascending SYSCLR_ order without
// gaps.
std::array<LONG, SYSCLR_CSYSCOLORS>& scheme() {
  static std::array<LONG, SYSCLR_CSYSCOLORS> s = [] {
    std::array<LONG, SYSCLR_CSYSCOLORS> a{};
    for (size_t i = 0; i < a.size(); ++i) a[i] = kDefaultScheme[i].rgb;
    return a;
  }();
  return s;
}

// Guards sysIndex, which does not check its argument and would give an index outside the array for
// other values.
bool isSysColor(LONG clr) {
  return clr >= SYSCLR_SHADOWHILITEBGND && clr < SYSCLR_SHADOWHILITEBGND + SYSCLR_CSYSCOLORS;
}

size_t sysIndex(LONG clr) { return size_t(clr - SYSCLR_SHADOWHILITEBGND); }

// The RGB value of a colour index as a new PS has it (CLR_ values) or a system colour.
bool indexToRgb(LONG index, LONG* rgb) {
  if (isSysColor(index)) {
    *rgb = scheme()[sysIndex(index)];
    return true;
  }
  // A temporary PS with freshly reset colours resolves the index, so changes that a program made
  // to the colours of its own PS have no effect here.
  PresSpace ps;
  resetColorState(ps);
  uint32_t v = 0;
  if (!resolveColor(ps, index, &v)) return false;
  *rgb = LONG(v);
  return true;
}

// The windows that w owns on the desktop, in the desktop's preorder.
std::vector<HWND> ownedInOrder(const Window& w) {
  std::vector<std::pair<ULONG, HWND>> keyed;
  for (HWND h : w.owned)
    if (Window* o = find(h); o && preorderIndex(*o) != ULONG(-1))
      keyed.emplace_back(preorderIndex(*o), h);
  std::sort(keyed.begin(), keyed.end());
  // Returns handles and not pointers, since the messages sent while the list is walked may destroy
  // some of the windows.
  std::vector<HWND> out;
  for (const auto& [order, h] : keyed) out.push_back(h);
  return out;
}

// WM_PRESPARAMCHANGED to w and to the windows that it owns, as far as they inherit the value.
void notifyChange(HWND hwnd, ULONG id, bool first) {
  Window* w = find(hwnd);
  // The window whose value changed is told in any case. An owned window with its own value for id
  // ends that branch, and the windows it owns are not told either.
  if (!w || (!first && w->presParams.count(id))) return;
  WinSendMsg(hwnd, WM_PRESPARAMCHANGED, MPFROMLONG(id), nullptr);
  // Looked up again because the handler may have destroyed the window.
  if ((w = find(hwnd)))
    for (HWND h : ownedInOrder(*w)) notifyChange(h, id, false);
}

}  // namespace

}  // namespace pm::win

using namespace pm::win;
using pm::setLastError;

// ---- presentation parameters ---------------------------------------------------------------
BOOL APIENTRY WinSetPresParam(HWND hwnd, ULONG id, ULONG cbParam, PVOID pbParam) {
  Window* w = findOrFail(hwnd);
  // Id 0 is refused. A null pointer is accepted only with length 0, which stores an empty value
  // that still counts as set.
  bool ok = w && id && (pbParam || cbParam == 0);
  if (w && !ok) setLastError(PMERR_INVALID_PARAMETERS);
  if (ok) {
    const BYTE* b = static_cast<const BYTE*>(pbParam);
    // Stored before the notification, so handlers that query the parameter get the new value.
    w->presParams[id].assign(b, b + cbParam);
    notifyChange(hwnd, id, true);
  }
  OS2X_TRACE("pm", "WinSetPresParam(%u, %u, %u) = %d", hwnd, id, cbParam, ok);
  return ok;
}

ULONG APIENTRY WinQueryPresParam(HWND hwnd, ULONG id1, ULONG id2, PULONG pulId, ULONG cbBuf,
                                 PVOID pbBuf, ULONG fs) {
  Window* w = findOrFail(hwnd);
  ULONG copied = 0, found = 0;
  if (w && (fs & ~ULONG(QPF_VALIDFLAGS)))
    setLastError(PMERR_INVALID_FLAG);
  else if (w && (pbBuf || cbBuf == 0)) {
    if (const std::vector<BYTE>* v = lookUpPresParam(*w, id1, id2, !(fs & QPF_NOINHERIT), &found)) {
      // Converted as a copy; the stored parameter keeps its colour index.
      std::vector<BYTE> value = *v;
      bool asIndex =
          (found == id1 && (fs & QPF_ID1COLORINDEX)) || (found == id2 && (fs & QPF_ID2COLORINDEX));
      LONG rgb = 0;
      // A value that is too short or an index that cannot be resolved is returned unconverted.
      if (asIndex && value.size() >= 4 && indexToRgb(LONG(readUlong(value.data())), &rgb))
        value.assign(reinterpret_cast<BYTE*>(&rgb), reinterpret_cast<BYTE*>(&rgb) + 4);
      // A longer value is cut to the buffer: with cbBuf 2 and 4 stored bytes, 2 are copied and 2
      // is returned.
      copied = ULONG(std::min<size_t>(cbBuf, value.size()));
      std::memcpy(pbBuf, value.data(), copied);
      if (pulId) *pulId = found;
    }
  }
  OS2X_TRACE("pm", "WinQueryPresParam(%u, %u, %u, 0x%x) = %u (id %u)", hwnd, id1, id2, fs, copied,
             found);
  return copied;
}

BOOL APIENTRY WinRemovePresParam(HWND hwnd, ULONG id) {
  Window* w = findOrFail(hwnd);
  bool ok = w && w->presParams.erase(id) > 0;
  // Sent only if a value was really removed. By then it is gone, so a handler that queries it gets
  // the inherited value, if there is one.
  if (ok) notifyChange(hwnd, id, true);
  OS2X_TRACE("pm", "WinRemovePresParam(%u, %u) = %d", hwnd, id, ok);
  return ok;
}

// ---- system colours ------------------------------------------------------------------------
LONG APIENTRY WinQuerySysColor(HWND hwndDesktop, LONG clr, LONG lReserved) {
  LONG rgb = 0;
  // An index outside the range gives 0 and sets the error. Since 0 is also black, the result alone
  // does not show the failure.
  if (isSysColor(clr))
    rgb = scheme()[sysIndex(clr)];
  else
    setLastError(PMERR_PARAMETER_OUT_OF_RANGE);
  OS2X_TRACE("pm", "WinQuerySysColor(%u, %d) = 0x%06x", hwndDesktop, clr, rgb);
  return rgb;
}

namespace os2x::pm {

void setSysColor(LONG clr, LONG rgb) {
  OS2X_TRACE("pm", "setSysColor(%d, 0x%06x)", clr, rgb);
  // An unknown index is ignored without an error, and bits above the 24 of the colour are dropped.
  // Windows are not repainted from here.
  if (isSysColor(clr)) scheme()[sysIndex(clr)] = rgb & 0xFFFFFF;
}

namespace {

// Reads one entry of the form NAME=RRGGBB: "MENU=CCCCCC" gives SYSCLR_MENU and 0xCCCCCC. Names
// must match exactly, including case, and blanks are not trimmed. On failure the outputs stay
// unset.
bool parseEntry(const std::string& entry, LONG* clr, LONG* rgb) {
  size_t eq = entry.find('=');
  if (eq == std::string::npos) return false;
  std::string name = entry.substr(0, eq), hex = entry.substr(eq + 1);
  auto it = std::find_if(kDefaultScheme.begin(), kDefaultScheme.end(),
                         [&](const SysColor& c) { return name == c.name; });
  // Exactly six hex digits are required, so std::stoul below cannot throw and the value fits in 24
  // bits.
  if (it == kDefaultScheme.end() || hex.size() != 6 ||
      hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    return false;
  *clr = it->clr;
  *rgb = LONG(std::stoul(hex, nullptr, 16));
  return true;
}

}  // namespace

// All entries are checked before any is applied: a bad string changes nothing.
bool setSysColorsFromString(const std::string& text, std::string* error) {
  std::vector<std::pair<LONG, LONG>> parsed;
  size_t start = 0;
  // An empty text succeeds and changes nothing, and a comma at the very end is accepted. An empty
  // entry between two commas fails.
  while (start < text.size()) {
    size_t comma = text.find(',', start);
    std::string entry = text.substr(start, comma == std::string::npos ? comma : comma - start);
    LONG clr, rgb;
    if (!parseEntry(entry, &clr, &rgb)) {
      // The caller gets the text of the first bad entry, not a message.
      if (error) *error = entry;
      return false;
    }
    parsed.emplace_back(clr, rgb);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // Applied in the order of the text, so the last entry wins if a colour is named twice.
  for (auto [clr, rgb] : parsed) setSysColor(clr, rgb);
  return true;
}

}  // namespace os2x::pm
