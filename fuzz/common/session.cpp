// session.cpp - the widget targets' PM session and the three calls they stand between.
#include "session.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "check.h"
#include "hostmodule.h"
#include "os2x/mdm.h"
#include "os2x/pm.h"

namespace {

// One call of the widget's procedure in progress; nested calls (WM_PAINT inside a click) stack.
struct Frame {
  HWND hwnd;
  ULONG msg;
  MPARAM mp1, mp2;
  bool forwarded;
};
std::vector<Frame> frames;
PFNWP pfnWidgetProc = nullptr;

// Finds the definition of name that comes after this program's own in the lookup order, so a
// wrapper can call the real function instead of itself.
template <typename Fn>
Fn next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// The only answers of its own: creation refused or not, the size query, a colour drop.
bool mayAnswer(ULONG msg, MPARAM mp1) {
  const ULONG ul = ULONG(uintptr_t(mp1));
  if (msg == WM_CREATE) return true;
  // mp1 packs the id in its low 16 bits and the notification code above them, as load builds it
  // with MPFROM2SHORT.
  if (msg == WM_CONTROL) return (ul & 0xFFFF) == ID_XCENTER_CLIENT && (ul >> 16) == XN_QUERYSIZE;
  if (msg == WM_PRESPARAMCHANGED) return ul == PP_FOREGROUNDCOLOR || ul == PP_BACKGROUNDCOLOR;
  return false;
}

// Runs in place of the widget's procedure and holds it to one rule: an answer of 0 must have come
// by way of DefProc, and any other answer must be one that mayAnswer allows, without forwarding
// unless the message is WM_CREATE.
MRESULT EXPENTRY WatchedProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  ++fuzz::Session::get().messages;
  frames.push_back({hwnd, msg, mp1, mp2, false});
  const MRESULT mr = pfnWidgetProc(hwnd, msg, mp1, mp2);
  // Copied after the call, since nested messages may have grown the vector and moved its elements.
  const Frame f = frames.back();
  frames.pop_back();
  const std::string what =
      "message 0x" + std::to_string(msg) + " mp1 " + std::to_string(uintptr_t(mp1));
  if (!mr) FUZZ_CHECK(f.forwarded, what + ": answered 0 without the default widget procedure");
  if (mr)
    FUZZ_CHECK(mayAnswer(msg, mp1) && (msg == WM_CREATE || !f.forwarded),
               what + ": answered " + std::to_string(uintptr_t(mr)));
  return mr;
}

MRESULT EXPENTRY DefProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (!frames.empty()) {
    Frame& f = frames.back();
    FUZZ_CHECK(f.hwnd == hwnd && f.msg == msg && f.mp1 == mp1 && f.mp2 == mp2,
               "the default procedure got another message than the one handled");
    FUZZ_CHECK(!f.forwarded, "message forwarded twice");
    // Marked before the call below, which may send further messages: a push onto frames could
    // leave f dangling.
    f.forwarded = true;
  }
  return ctrDefWidgetProc(hwnd, msg, mp1, mp2);
}

MRESULT EXPENTRY BarProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == XCM_SAVESETUP) return MRFROMLONG(TRUE);
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

template <typename T>
T proc(HMODULE hmod, const char* name) {
  PFN pfn = nullptr;
  FUZZ_CHECK(DosQueryProcAddr(hmod, 0, name, &pfn) == NO_ERROR && pfn, name);
  return reinterpret_cast<T>(reinterpret_cast<void (*)()>(pfn));
}

}  // namespace

// ---- the calls the program stands between --------------------------------------------------
extern "C" BOOL APIENTRY WinRegisterClass(HAB hab, PCSZ pszClassName, PFNWP pfnWndProc,
                                          ULONG flStyle, ULONG cbWindowData) {
  static auto real = next<BOOL(APIENTRY*)(HAB, PCSZ, PFNWP, ULONG, ULONG)>("WinRegisterClass");
  // Only the widget's class is diverted; the real procedure is stored before registration, so
  // WatchedProc has it from the first message.
  if (pszClassName && std::strcmp(pszClassName, "OZM_MASTER_QUENDAR") == 0 && pfnWndProc) {
    pfnWidgetProc = pfnWndProc;
    pfnWndProc = WatchedProc;
  }
  return real(hab, pszClassName, pfnWndProc, flStyle, cbWindowData);
}

extern "C" ULONG APIENTRY mciSendCommand(USHORT usDeviceID, USHORT usMessage, ULONG ulParam1,
                                         PVOID pParam2, USHORT usUserParm) {
  static auto real = next<ULONG(APIENTRY*)(USHORT, USHORT, ULONG, PVOID, USHORT)>("mciSendCommand");
  auto* p = static_cast<PMCI_MASTERAUDIO_PARMS>(pParam2);
  // Queries pass unrecorded. setVolume comes through here too, so its level is also noted.
  if (usMessage == MCI_MASTERAUDIO && p && !(ulParam1 & MCI_QUERYCURRENTSETTING))
    fuzz::Session::get().levelsSet.push_back(p->ulMasterVolume);
  return real(usDeviceID, usMessage, ulParam1, pParam2, usUserParm);
}

extern "C" APIRET APIENTRY DosSleep(ULONG msec) {
  // Counts the time instead of waiting, so sleeps do not slow a run.
  fuzz::Session::get().msSlept += msec;
  return NO_ERROR;
}

namespace fuzz {

// The constructor runs inside this static's initialisation, so nothing it calls may come back to
// get(); its trace sink reaches the session through this instead.
Session& Session::get() {
  static Session s;
  return s;
}

Session::Session() {
  setenv("MMPM_AUDIO", "embedded", 1);
  std::string report;
  FUZZ_CHECK(os2x::mdm::selectBackend("embedded", &report), report);
  os2x::mdm::setTraceSink([this](const std::string& line) { audio.push_back(line); });
  hab = WinInitialize(0);
  WinCreateMsgQueue(hab, 0);
  WinRegisterClass(hab, "FUZZBAR", BarProc, 0, 4);
  hwndBar = WinCreateWindow(HWND_DESKTOP, "FUZZBAR", "bar", WS_VISIBLE, 100, 100, 400, 40,
                            NULLHANDLE, HWND_TOP, 1, nullptr, nullptr);
#ifdef MV_LIBFUZZER
  // libFuzzer keeps counters inside the module's code: it must stay mapped when it is freed.
  FUZZ_CHECK(dlopen(KESTRAM_PATH, RTLD_NOW | RTLD_NODELETE) != nullptr, dlerror());
#endif
  char szFail[260] = {};
  const std::string host = xc::host::modulePath();
  FUZZ_CHECK(DosLoadModule(szFail, sizeof szFail, host.c_str(), &hmodHost_) == NO_ERROR, host);
}

// Holds one widget at a time: setup_, record_ and the handles are overwritten here, so unload must
// come between two loads.
HWND Session::load(const std::string& setup, ULONG ulVolume) {
  char szFail[260] = {};
  FUZZ_CHECK(DosLoadModule(szFail, sizeof szFail, KESTRAM_PATH, &hmodWidget_) == NO_ERROR,
             KESTRAM_PATH);
  auto pfnInit = proc<PFNWGTINITMODULE>(hmodWidget_, "WgtInitModule");
  pfnUnInit_ = proc<PFNWGTUNINITMODULE>(hmodWidget_, "WgtUnInitModule");
  PCXCENTERWIDGETCLASS pClasses = nullptr;
  char szError[500] = {};
  FUZZ_CHECK(pfnInit(hab, hmodWidget_, hmodHost_, &pClasses, szError) == 1, szError);
  // Set before the window exists, so the widget starts out at this level.
  setVolume(ulVolume);
  // Copied first, as the record holds only a pointer into the string, which must last as long as
  // the widget.
  setup_ = setup;
  record_ = {};
  record_.habWidget = hab;
  record_.pfnwpDefWidgetProc = DefProc;
  record_.pcszWidgetClass = "OZM_MASTER_QUENDAR";
  record_.pcszSetupString = setup_.c_str();
  hwndWidget = WinCreateWindow(hwndBar, "OZM_MASTER_QUENDAR", "", WS_VISIBLE, 0, 0, 0, 20, hwndBar,
                               HWND_TOP, 100, &record_, nullptr);
  FUZZ_CHECK(hwndWidget != 0, "widget not created");
  record_.hwndWidget = hwndWidget;
  // Created 0 wide, the window gets its width from the widget's answer to XN_QUERYSIZE; the height
  // stays 20.
  SIZEL szl = {0, 0};
  WinSendMsg(hwndWidget, WM_CONTROL, MPFROM2SHORT(ID_XCENTER_CLIENT, XN_QUERYSIZE), &szl);
  WinSetWindowPos(hwndWidget, NULLHANDLE, 0, 0, szl.cx, 20, SWP_SIZE | SWP_MOVE);
  pump();
  // Drops what start-up recorded, so that a target sees only what follows; messages and msSlept
  // run on across loads.
  levelsSet.clear();
  audio.clear();
  return hwndWidget;
}

void Session::unload() {
  if (std::getenv("FUZZ_VERBOSE")) {
    std::fprintf(stderr, "messages %u, slept %u ms, audio:", messages, msSlept);
    for (const std::string& line : audio) std::fprintf(stderr, " [%s]", line.c_str());
    std::fprintf(stderr, "\n");
  }
  pfnUnInit_();
  // The window goes and the queue is drained while the module is still loaded, because the
  // window's procedure lies in its code.
  WinDestroyWindow(hwndWidget);
  pump();
  hwndWidget = 0;
  FUZZ_CHECK(DosFreeModule(hmodWidget_) == NO_ERROR, "DosFreeModule");
  hmodWidget_ = 0;
}

void Session::pump() { os2x::pm::pumpMessages(hab); }

void Session::setVolume(ULONG ulVolume) {
  MCI_MASTERAUDIO_PARMS parms{};
  parms.ulMasterVolume = ulVolume;
  mciSendCommand(0, MCI_MASTERAUDIO, MCI_WAIT | MCI_MASTERVOL, &parms, 0);
}

}  // namespace fuzz
