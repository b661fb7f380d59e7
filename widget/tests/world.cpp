// world.cpp - the test session: PM, the bar, the host module, KESTRAM, input and pixels.
#include "world.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "os2x/mdm.h"
#include "os2x/pm.h"
#include "pictures.h"
#include "temp_folder.h"

#include <algorithm>
#include <filesystem>

// The window procedures below get no pointer to their World and reach it through this, so only one
// World may exist at a time.
World *pWorld = nullptr;

namespace {

// The folder of the running case: every file of it lies inside, and drive C: maps there, so an
// OS/2 path without a directory (an empty MMBASE) cannot reach the real root.
std::string sCaseDir;

// An empty TMPDIR counts as unset.
std::string TempRoot()
{
  const char *pszTmp = getenv("TMPDIR");
  return pszTmp && *pszTmp ? pszTmp : "/tmp";
}

}  // namespace

// The parent makes the folder, forks and judges the child by its exit code alone. A failure is
// recorded with EXPECT, so the cases that follow still run.
void Isolated(const std::string &what, const std::function<void()> &fn)
{
  mvtest::TempFolder folder("kestram-test");
  const std::string dir = folder.str();
  // Text still buffered at the fork would be copied into the child and printed twice.
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    sCaseDir = dir;
    mkdir((dir + "/c").c_str(), 0700);
    // Set before fn runs, so the drive map and the unset MMBASE are in place before PM or a module
    // is loaded.
    setenv("OS2_DRIVES", ("C=" + dir + "/c").c_str(), 1);
    unsetenv("MMBASE");
    fn();
    // _exit does not flush stdio, so the failure messages would be lost without this. It also
    // skips destructors, which leaves the folder object to the parent.
    fflush(stdout);
    fflush(stderr);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal has no exit code, so WIFEXITED has to be asked first.
  bool fPassed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  EXPECT_TRUE(fPassed) << what << ": " << (WIFSIGNALED(status) ? "crashed" : "failed")
                       << " (messages above); its files are kept in " << dir;
}

// A static inside the function is built on first use, so the hooks below work even when called
// before the globals of this file are set up.
BitmapCalls &bitmapCalls()
{
  static BitmapCalls calls;
  return calls;
}

// Gives the ids in the order of the deletes, with 0 for a handle that no counted load returned.
// The lookup happens at the time of this call, so a handle loaded again since its delete shows the
// later id.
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
  // RTLD_NEXT finds the definition behind this one; a plain call by name would come straight back
  // here.
  static Fn real = (Fn)dlsym(RTLD_NEXT, "GpiLoadBitmap");
  HBITMAP hbm = real(hps, hmod, id, cx, cy);
  // A failed load is listed here too, but has no handle to track and so never counts as live.
  bitmapCalls().loadedIds.push_back(id);
  if (hbm) bitmapCalls().idOfHandle[hbm] = id;
  if (hbm) bitmapCalls().live[hbm]++;
  return hbm;
}

// The books are kept before PM gets the call. For a handle loaded once and deleted twice, the
// first delete takes its count from 1 to 0 and drops the entry, and the second finds no entry and
// counts as stray.
extern "C" BOOL GpiDeleteBitmap(HBITMAP hbm)
{
  using Fn = BOOL (*)(HBITMAP);
  static Fn real = (Fn)dlsym(RTLD_NEXT, "GpiDeleteBitmap");
  bitmapCalls().deleted.push_back(hbm);
  auto it = bitmapCalls().live.find(hbm);
  if (it == bitmapCalls().live.end() || it->second == 0)
    bitmapCalls().cStrayDeletes++;
  else if (--it->second == 0)
    bitmapCalls().live.erase(it);
  // Stray deletes are passed on as well, so the counting does not change what the module gets
  // back.
  return real(hbm);
}

// Adds up the counts instead of taking the size of the map, because a handle returned by two loads
// stands for two.
size_t BitmapCalls::LiveCount() const
{
  size_t c = 0;
  for (const auto &[hbm, n] : live) c += size_t(n);
  return c;
}

MemoryObjects &memoryObjects()
{
  static MemoryObjects objects;
  return objects;
}

extern "C" APIRET APIENTRY DosAllocMem(PPVOID ppb, ULONG cb, ULONG flag)
{
  using Fn = APIRET (*)(PPVOID, ULONG, ULONG);
  static Fn real = (Fn)dlsym(RTLD_NEXT, "DosAllocMem");
  // The flag is read on each call, so a case can switch refusals on and off at any point.
  if (!memoryObjects().fFail) return real(ppb, cb, flag);
  memoryObjects().cRefused++;
  return ERROR_NOT_ENOUGH_MEMORY;
}

MasterAudioFaults &masterAudioFaults()
{
  static MasterAudioFaults faults;
  return faults;
}

// Only queries of the current setting are held back. Sets still go through, so a case can press
// the widget or call SetVolume while queries fail.
extern "C" ULONG APIENTRY mciSendCommand(USHORT usDeviceID, USHORT usMessage, ULONG ulParam1,
                                         PVOID pParam2, USHORT usUserParm)
{
  using Fn = ULONG (*)(USHORT, USHORT, ULONG, PVOID, USHORT);
  static Fn real = (Fn)dlsym(RTLD_NEXT, "mciSendCommand");
  MasterAudioFaults &f = masterAudioFaults();
  // The flags are tested as bits, since ulParam1 carries others such as MCI_WAIT along with them.
  if (f.fFailQueries && usMessage == MCI_MASTERAUDIO && (ulParam1 & MCI_QUERYCURRENTSETTING)) {
    ((MCI_MASTERAUDIO_PARMS *)pParam2)->ulReturn = f.ulStaleReturn;
    f.cFailed++;
    return MCIERR_DEVICE_NOT_READY;
  }
  return real(usDeviceID, usMessage, ulParam1, pParam2, usUserParm);
}

namespace {

// The message is logged first and then handled as usual, so the log does not alter how the widget
// behaves. It needs a live World.
MRESULT EXPENTRY DefWidgetProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
  pWorld->defMsgs.push_back({hwnd, msg, mp1, mp2});
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

MRESULT EXPENTRY BarProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
  if (msg == XCM_SAVESETUP) {
    // Copied into a string of our own, so the entry stays valid whatever the sender does with its
    // buffer.
    pWorld->saved.push_back((const char *)PVOIDFROMMP(mp2));
    return (MRESULT)TRUE;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// A missing export is recorded as a failure and gives a null pointer, but does not stop the
// caller. The cast goes by way of void (*)(), which compilers accept for any function type without
// a warning.
template <typename T>
T Proc(HMODULE hmod, const char *name)
{
  PFN pfn = nullptr;
  EXPECT_EQ(DosQueryProcAddr(hmod, 0, name, &pfn), NO_ERROR) << name;
  return reinterpret_cast<T>(reinterpret_cast<void (*)()>(pfn));
}

}  // namespace

// The order matters: pWorld and the trace sink come first, so that no message or audio line is
// missed, then PM with its queue and the bar, then the modules. hostVariant picks the host library
// by the end of its file name. With fInit false the caller has to call Init before making widgets.
World::World(const std::string &hostVariant, bool fInit)
{
  pWorld = this;
  os2x::mdm::setTraceSink([this](const std::string &line) { audio.push_back(line); });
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
  if (fInit) {
    EXPECT_EQ(Init(), 1u) << szError;
  }
}

// The sink holds a pointer to this World, so it has to go first. Windows and modules are left as
// they are until the child process ends.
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

// The first name has to equal the font that the widget asks for, since the host module swaps the
// font only on an exact match. Longer names are cut to 63 characters.
void World::GiveFont(const std::string &font)
{
  snprintf(pStats->szFontAsked, sizeof pStats->szFontAsked, "2.System VIO");
  snprintf(pStats->szFontGiven, sizeof pStats->szFontGiven, "%s", font.c_str());
}

// The window is made with no width, asked for its size, and then given that width with the
// caller's height. When the window is refused the result is 0, and the record stays for
// LastRecord.
HWND World::Create(const std::string &setup, LONG cyHeight, LONG x)
{
  // The record points at the setup string and the window at the record. A deque keeps its elements
  // in place when more are added, which a vector would not.
  setups_.push_back(setup);
  XCENTERWIDGET rec = {};
  rec.habWidget = hab;
  rec.pfnwpDefWidgetProc = DefWidgetProc;
  rec.pcszWidgetClass = "OZM_MASTER_QUENDAR";
  rec.pcszSetupString = setups_.back().c_str();
  rec.pUser = pvUserBefore;
  records_.push_back(rec);
  XCENTERWIDGET *p = &records_.back();
  HWND hwnd = WinCreateWindow(hwndBar, className.c_str(), "", WS_VISIBLE, x, 0, 0, cyHeight,
                              hwndBar, HWND_TOP, idNext_++, p, nullptr);
  if (!hwnd) return 0;
  p->hwndWidget = hwnd;
  SIZEL szl = QuerySize(hwnd);
  WinSetWindowPos(hwnd, NULLHANDLE, x, 0, szl.cx, cyHeight, SWP_SIZE | SWP_MOVE);
  Pump();
  return hwnd;
}

// The window has to exist and hold its record pointer in QWL_USER, as the result is dereferenced
// unchecked.
XCENTERWIDGET &World::Record(HWND hwnd)
{
  return *(XCENTERWIDGET *)WinQueryWindowPtr(hwnd, QWL_USER);
}

// Starts from zero, so a widget that does not answer shows up as 0 by 0.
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

// Also remembers the desktop position, which Button needs to tell whether a press falls near the
// last one.
void World::MoveTo(HWND hwnd, LONG x, LONG y)
{
  POINTL ptl = {x, y};
  WinMapWindowPoints(hwnd, HWND_DESKTOP, &ptl, 1);
  ptlPointer_ = ptl;
  os2x::pm::inputPointer(ptl.x, ptl.y);
  Pump();
}

void World::Button(bool fDown)
{
  // A press near the last one would be a double click: the cases want plain presses, so a
  // press on the empty desktop comes in between.
  if (fDown && std::abs(ptlPointer_.x - ptlLastPress_.x) <= 4 &&
      std::abs(ptlPointer_.y - ptlLastPress_.y) <= 4) {
    // The bar covers y 100 to 140 of the desktop, so 300 higher is clear of it. Two clicks on the
    // speaker at (8, 10) are 0 apart and take this way round.
    os2x::pm::inputPointer(ptlPointer_.x, ptlPointer_.y + 300);
    os2x::pm::inputButton(1, true, 0);
    os2x::pm::inputButton(1, false, 0);
    os2x::pm::inputPointer(ptlPointer_.x, ptlPointer_.y);
    Pump();
  }
  // Only the real press is remembered, not the one on the desktop. The starting value of -100
  // keeps a first press inside the bar from counting as near.
  if (fDown) ptlLastPress_ = ptlPointer_;
  os2x::pm::inputButton(1, fDown, 0);
  Pump();
}

void World::ClickAt(HWND hwnd, LONG x, LONG y)
{
  MoveTo(hwnd, x, y);
  Button(true);
  Button(false);
}

void World::MiddleClickAt(HWND hwnd, LONG x, LONG y)
{
  MoveTo(hwnd, x, y);
  os2x::pm::inputButton(3, true, 0);
  os2x::pm::inputButton(3, false, 0);
  Pump();
}

// The presentation parameter carries no position, so the pointer has to be at the target before it
// is set.
void World::Drop(HWND hwnd, LONG x, LONG y, ULONG ulAttr, LONG lRgb)
{
  MoveTo(hwnd, x, y);
  WinSetPresParam(hwnd, ulAttr, sizeof lRgb, &lRgb);
  Pump();
}

void World::Pump() { os2x::pm::pumpMessages(hab); }

// Waiting messages are handled first, so that paints still due are in the picture.
void World::Snap(HWND hwnd)
{
  Pump();
  ASSERT_TRUE(os2x::pm::windowPixels(hwnd, &px, &cx, &cy));
}

// The name is the C++ symbol of qFree(void *); a changed parameter type changes the symbol and
// makes the lookup fail. The same holds for qAlloc below.
int World::ModuleFree(void *p) { return Proc<int (*)(void *)>(hmodWidget, "_Z5qFreePv")(p); }

void *World::ModuleAlloc(unsigned long cb)
{
  return Proc<void *(*)(unsigned long)>(hmodWidget, "_Z6qAllocm")(cb);
}

// The swap leaves audio empty, so each call gives only the lines since the last one.
std::vector<std::string> World::TakeAudio()
{
  std::vector<std::string> out;
  out.swap(audio);
  return out;
}

// Three digits share W, so one digit is 5, 6, 7 or 8 pixels wide.
const FontWidth kFontWidths[4] = {
    {"2.System VIO", 15}, {"3.System VIO", 18}, {"4.System VIO", 21}, {"5.System VIO", 24}};

// These values have to match kBack, kText, kVolm, kMute and kBarBack in the header, which
// ExpectLook compares with.
const char kColourSetup[] =
    "BGNDCOL=102030;TEXTCOL=F0E0D0;VOLMCOL=00C000;MUTECOL=C00000;VOLBGND=000040;";

// mkdtemp replaces the six X in place, so the template has to be a writable string.
std::string MakeTempDir()
{
  EXPECT_FALSE(sCaseDir.empty()) << "files are made only inside Isolated";
  std::string templ = (sCaseDir.empty() ? TempRoot() : sCaseDir) + "/dir-XXXXXX";
  const char *dir = mkdtemp(templ.data());
  EXPECT_NE(dir, nullptr) << templ;
  return dir ? dir : sCaseDir;
}

void WriteText(const std::string &path, const std::string &text)
{
  // Binary mode and the explicit size keep CR LF and zero bytes just as the case gives them.
  FILE *f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
}

// False means that the file could not be opened, and *text is then left alone. An empty file gives
// true and an empty string.
bool ReadText(const std::string &path, std::string *text)
{
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return false;
  text->clear();
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) text->append(buf, n);
  fclose(f);
  return true;
}

// Call it before the World is made, so that the level is read from this file.
std::string StartAtVolume(int volume)
{
  std::string dir = MakeTempDir();
  WriteText(dir + "/mmpm2.ini", "[mmpm2]\r\nmastervolume=" + std::to_string(volume) + "\r\n");
  setenv("MMBASE", dir.c_str(), 1);
  return dir;
}

namespace {

// The grid and the image have their top row first, while x and y name the lower left corner with y
// up. For 10 rows at y 3, row 0 lands at y 12, which in an image 20 high is row 7 from the top.
// Pixels outside the image are dropped.
void PutBitmap(std::vector<uint32_t> &img, LONG cxImg, LONG cyImg, unsigned id, LONG x, LONG y)
{
  Grid g = PictureOf(id);
  const uint32_t *pal = PaletteOf(id);
  LONG n = (LONG)g.size();
  for (LONG r = 0; r < n; r++)
    for (LONG c = 0; c < n; c++) {
      LONG px = x + c, py = y + n - 1 - r;
      if (px >= 0 && px < cxImg && py >= 0 && py < cyImg) {
        img[size_t(cyImg - 1 - py) * size_t(cxImg) + size_t(px)] = pal[IndexOf(g[r][c])];
      }
    }
}

// The right and top edges are not filled, as in PM, and the rectangle is cut to the image.
void PutRect(std::vector<uint32_t> &img, LONG cxImg, LONG cyImg, RECTL r, uint32_t rgb)
{
  for (LONG y = std::max<LONG>(r.yBottom, 0); y < std::min(r.yTop, cyImg); y++)
    for (LONG x = std::max<LONG>(r.xLeft, 0); x < std::min(r.xRight, cxImg); x++)
      img[size_t(cyImg - 1 - y) * size_t(cxImg) + size_t(x)] = rgb;
}

}  // namespace

// Paints the expected picture in memory from the look and compares it with the window pixel by
// pixel. The number is not drawn there; its pixels are accepted by colour and place.
void ExpectLook(World &w, HWND hwnd, const Look &look)
{
  w.Snap(hwnd);
  const LONG o = look.offset, W = look.W;
  std::vector<uint32_t> img(w.px.size(), uint32_t(kBack));
  unsigned idSpeaker = look.idSpeaker ? look.idSpeaker : (look.fMuted ? 305 : 307);
  PutBitmap(img, w.cx, w.cy, idSpeaker, 2, 3 + o);
  PutRect(img, w.cx, w.cy, {20, 1 + o, W + 48, 6 + o}, kBarBack);
  // The right edge is exclusive, so a lBarEnd of 21 means an empty bar.
  PutRect(img, w.cx, w.cy, {21, 2 + o, look.lBarEnd, 5 + o}, look.fMuted ? kMute : kVolm);
  PutBitmap(img, w.cx, w.cy, look.idDown, 21, 9 + o);
  PutBitmap(img, w.cx, w.cy, look.idUp, W + 37, 9 + o);
  const RECTL rclText = {31, 8 + o, W + 36, 20 + o};
  // For "50" at W 15 this is 10. The text area runs from 31 to 51, so ink may lie from x 35 up to
  // but not including 47, one pixel of slack on each side.
  LONG adv = W / 3 * (LONG)look.text.size();
  LONG inkLeft = rclText.xLeft + (rclText.xRight - rclText.xLeft - adv) / 2 - 1;
  LONG inkRight = inkLeft + adv + 2;
  int cBad = 0, cInk = 0;
  for (LONG y = 0; y < w.cy; y++)
    for (LONG x = 0; x < w.cx; x++) {
      uint32_t got = w.At(x, y), want = img[size_t(w.cy - 1 - y) * size_t(w.cx) + size_t(x)];
      // Outside the repainted area the marker colour must still be there, which proves that the
      // widget did not paint more than it had to.
      const RECTL *prcl = look.prclRepainted;
      if (prcl && !(x >= prcl->xLeft && x < prcl->xRight && y >= prcl->yBottom && y < prcl->yTop))
        want = uint32_t(kMarker);
      bool inText =
          x >= rclText.xLeft && x < rclText.xRight && y >= rclText.yBottom && y < rclText.yTop;
      // Ink outside the allowed columns still counts here, but then falls through to the
      // comparison and is reported.
      if (inText && got == uint32_t(kText)) {
        cInk++;
        if (x >= inkLeft && x < inkRight) continue;
      }
      if (got == want) continue;
      // Only the first eight pixels are printed, while cBad goes on counting.
      if (++cBad <= 8)
        ADD_FAILURE() << "pixel (" << x << ", " << y << "): expected " << std::hex << want
                      << ", got " << got << std::dec;
    }
  EXPECT_EQ(cBad, 0) << "pixels differing from the look";
  EXPECT_GT(cInk, 0) << "no ink of the number \"" << look.text << "\"";
}

// Passes through the mciSendCommand above, which does not hold it back because it is no query.
void World::SetVolume(ULONG ulVolume)
{
  MCI_MASTERAUDIO_PARMS parms = {};
  parms.ulMasterVolume = ulVolume;
  mciSendCommand(0, MCI_MASTERAUDIO, MCI_WAIT | MCI_MASTERVOL, &parms, 0);
}

void World::Drag(HWND hwnd, LONG x, LONG y, const std::vector<LONG> &xs, LONG yMove)
{
  MoveTo(hwnd, x, y);
  Button(true);
  for (LONG xi : xs) MoveTo(hwnd, xi, yMove);
  Button(false);
}

// Without the RGB table lRgb would be taken for a colour index. The fill invalidates nothing, so
// whatever later differs from it was painted by the widget.
void FillWindow(HWND hwnd, LONG lRgb)
{
  HPS hps = WinGetPS(hwnd);
  GpiCreateLogColorTable(hps, 0, LCOLF_RGB, 0, 0, nullptr);
  RECTL rcl;
  WinQueryWindowRect(hwnd, &rcl);
  WinFillRect(hps, &rcl, lRgb);
  WinReleasePS(hps);
}
