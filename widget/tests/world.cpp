// world.cpp - the test session: PM, the bar, the host module, KESTRAM, input and pixels.
#include "world.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "os2x/mdm.h"
#include "os2x/pm.h"

World* pWorld = nullptr;

void Isolated(const std::string& what, const std::function<void()>& fn)
{
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    fn();
    fflush(stdout);
    fflush(stderr);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << what << ": " << (WIFSIGNALED(status) ? "crashed" : "failed") << " (messages above)";
}

BitmapCalls& bitmapCalls()
{
  static BitmapCalls calls;
  return calls;
}

std::vector<ULONG> BitmapCalls::DeletedIds() const
{
  std::vector<ULONG> ids;
  for (HBITMAP hbm : deleted) {
    auto it = idOfHandle.find(hbm);
    ids.push_back(it == idOfHandle.end() ? 0 : it->second);
  }
  return ids;
}

// Interposed on the module's calls: counted, then passed to PM.
extern "C" HBITMAP GpiLoadBitmap(HPS hps, HMODULE hmod, ULONG id, LONG cx, LONG cy)
{
  using Fn = HBITMAP (*)(HPS, HMODULE, ULONG, LONG, LONG);
  static Fn real = (Fn)dlsym(RTLD_NEXT, "GpiLoadBitmap");
  HBITMAP hbm = real(hps, hmod, id, cx, cy);
  bitmapCalls().loadedIds.push_back(id);
  if (hbm) bitmapCalls().idOfHandle[hbm] = id;
  return hbm;
}

extern "C" BOOL GpiDeleteBitmap(HBITMAP hbm)
{
  using Fn = BOOL (*)(HBITMAP);
  static Fn real = (Fn)dlsym(RTLD_NEXT, "GpiDeleteBitmap");
  bitmapCalls().deleted.push_back(hbm);
  return real(hbm);
}

namespace {

MRESULT EXPENTRY DefWidgetProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
  pWorld->defMsgs.push_back({hwnd, msg, mp1, mp2});
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

MRESULT EXPENTRY BarProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
  if (msg == XCM_SAVESETUP) {
    pWorld->saved.push_back((const char*)PVOIDFROMMP(mp2));
    return (MRESULT)TRUE;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

template <typename T>
T Proc(HMODULE hmod, const char* name)
{
  PFN pfn = nullptr;
  EXPECT_EQ(DosQueryProcAddr(hmod, 0, name, &pfn), NO_ERROR) << name;
  return (T)pfn;
}

}  // namespace

World::World(const std::string& hostVariant, bool fInit)
{
  pWorld = this;
  os2x::mdm::setTraceSink([this](const std::string& line) { audio.push_back(line); });
  hab = WinInitialize(0);
  WinCreateMsgQueue(hab, 0);
  WinRegisterClass(hab, "TESTBAR", BarProc, 0, 4);
  hwndBar = WinCreateWindow(HWND_DESKTOP, "TESTBAR", "bar", WS_VISIBLE, 100, 100, 400, 40,
                            NULLHANDLE, HWND_TOP, 1, nullptr, nullptr);
  std::string host = std::string(MV_TESTHOST_DIR) + "/libkestram_testhost_" + hostVariant + ".so";
  char szFail[260] = {};
  EXPECT_EQ(DosLoadModule(szFail, sizeof szFail, host.c_str(), &hmodHost), NO_ERROR) << host;
  EXPECT_EQ(DosLoadModule(szFail, sizeof szFail, KESTRAM_PATH, &hmodWidget), NO_ERROR)
      << KESTRAM_PATH;
  pStats = Proc<PFNTHOSTSTATS>(hmodHost, "thostStats")();
  pfnInit = Proc<PFNWGTINITMODULE>(hmodWidget, "WgtInitModule");
  pfnUnInit = Proc<PFNWGTUNINITMODULE>(hmodWidget, "WgtUnInitModule");
  pfnVersion = Proc<PFNWGTQUERYVERSION>(hmodWidget, "WgtQueryVersion");
  pfnWinProc = Proc<PFNWP>(hmodWidget, "QuendarWinProc");
  if (fInit) EXPECT_EQ(Init(), 1u) << szError;
}

World::~World()
{
  os2x::mdm::setTraceSink(nullptr);
  pWorld = nullptr;
}

ULONG World::Init()
{
  ulInit = pfnInit(hab, hmodWidget, hmodHost, &pClasses, szError);
  return ulInit;
}

HWND World::Create(const std::string& setup, LONG cyHeight, LONG x)
{
  setups_.push_back(setup);
  XCENTERWIDGET rec = {};
  rec.habWidget = hab;
  rec.pfnwpDefWidgetProc = DefWidgetProc;
  rec.pcszWidgetClass = "OZM_MASTER_QUENDAR";
  rec.pcszSetupString = setups_.back().c_str();
  records_.push_back(rec);
  XCENTERWIDGET* p = &records_.back();
  HWND hwnd = WinCreateWindow(hwndBar, "OZM_MASTER_QUENDAR", "", WS_VISIBLE, x, 0, 0, cyHeight,
                              hwndBar, HWND_TOP, idNext_++, p, nullptr);
  if (!hwnd) return 0;
  p->hwndWidget = hwnd;
  SIZEL szl = QuerySize(hwnd);
  WinSetWindowPos(hwnd, NULLHANDLE, x, 0, szl.cx, cyHeight, SWP_SIZE | SWP_MOVE);
  Pump();
  return hwnd;
}

XCENTERWIDGET& World::Record(HWND hwnd)
{
  return *(XCENTERWIDGET*)WinQueryWindowPtr(hwnd, QWL_USER);
}

SIZEL World::QuerySize(HWND hwnd)
{
  SIZEL szl = {0, 0};
  WinSendMsg(hwnd, WM_CONTROL, MPFROM2SHORT(ID_XCENTER_CLIENT, XN_QUERYSIZE), &szl);
  return szl;
}

void World::Resize(HWND hwnd, LONG cyHeight)
{
  SWP swp = {};
  WinQueryWindowPos(hwnd, &swp);
  WinSetWindowPos(hwnd, NULLHANDLE, swp.x, swp.y, swp.cx, cyHeight, SWP_SIZE);
  Pump();
}

void World::MoveTo(HWND hwnd, LONG x, LONG y)
{
  POINTL ptl = {x, y};
  WinMapWindowPoints(hwnd, HWND_DESKTOP, &ptl, 1);
  os2x::pm::inputPointer(ptl.x, ptl.y);
  Pump();
}

void World::Button(bool fDown)
{
  os2x::pm::inputButton(1, fDown, 0);
  Pump();
}

void World::ClickAt(HWND hwnd, LONG x, LONG y)
{
  MoveTo(hwnd, x, y);
  Button(true);
  Button(false);
}

void World::Drop(HWND hwnd, LONG x, LONG y, ULONG ulAttr, LONG lRgb)
{
  MoveTo(hwnd, x, y);
  WinSetPresParam(hwnd, ulAttr, sizeof lRgb, &lRgb);
  Pump();
}

void World::Pump() { os2x::pm::pumpMessages(hab); }

void World::Snap(HWND hwnd)
{
  Pump();
  ASSERT_TRUE(os2x::pm::windowPixels(hwnd, &px, &cx, &cy));
}

int World::ModuleFree(void* p)
{
  return Proc<int (*)(void*)>(hmodWidget, "_Z5qFreePv")(p);
}

std::vector<std::string> World::TakeAudio()
{
  std::vector<std::string> out;
  out.swap(audio);
  return out;
}
