// Creation when the pool cannot supply the instance record.
#include <gtest/gtest.h>

#include <unistd.h>

#include "world.h"

namespace {

MRESULT mrCreate = (MRESULT)-1;

// The widget's own procedure, with the answer to WM_CREATE kept.
MRESULT EXPENTRY RecordingProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
  MRESULT mr = pWorld->pfnWinProc(hwnd, msg, mp1, mp2);
  if (msg == WM_CREATE) mrCreate = mr;
  return mr;
}

// Fills the pools the module has, so that a record can only come from a new one, which
// DosAllocMem refuses.
void ExhaustPool(World &w)
{
  memoryObjects().fFail = true;
  while (w.ModuleAlloc(1)) {
  }
}

void CheckRefusedCreation(bool fWidgetBefore)
{
  std::string dir = StartAtVolume(75);
  World w;
  ASSERT_TRUE(WinRegisterClass(w.hab, "KESTRAM_RECORDING", RecordingProc, CS_SYNCPAINT, 4));
  w.className = "KESTRAM_RECORDING";
  if (fWidgetBefore) {
    ASSERT_NE(w.Create(kColourSetup), NULLHANDLE);
  }
  w.SetVolume(40);  // what an unload with a current record would write
  ExhaustPool(w);
  const int cFontCalls = w.pStats->cFontCalls, cRefused = memoryObjects().cRefused;
  bitmapCalls() = {};
  w.TakeAudio();
  w.defMsgs.clear();
  static char cHostsOwn;
  w.pvUserBefore = &cHostsOwn;

  HWND hwnd = w.Create(kColourSetup);
  memoryObjects().fFail = false;
  EXPECT_EQ(hwnd, NULLHANDLE);
  EXPECT_EQ((uintptr_t)mrCreate, 1u) << "the answer to WM_CREATE";
  EXPECT_GT(memoryObjects().cRefused, cRefused) << "the record was not asked of a new pool";
  EXPECT_EQ(w.LastRecord().pUser, (PVOID)&cHostsOwn) << "pUser changed";
  EXPECT_EQ(w.pStats->cFontCalls, cFontCalls) << "a font was set";
  EXPECT_TRUE(bitmapCalls().loadedIds.empty()) << "bitmaps were loaded";
  EXPECT_TRUE(w.TakeAudio().empty()) << "the master volume was queried";
  for (const Msg &m : w.defMsgs) EXPECT_NE(m.msg, (ULONG)WM_CREATE) << "WM_CREATE passed on";
  // The refused window's WM_DESTROY still reaches the host's procedure.
  std::vector<ULONG> passed;
  for (const Msg &m : w.defMsgs) passed.push_back(m.msg);
  EXPECT_EQ(passed, (std::vector<ULONG>{WM_DESTROY})) << "messages the host saw";

  // No current record: the unload queries nothing and writes nothing; a widget made before
  // is still live and is released.
  w.pfnUnInit();
  std::string text;
  ASSERT_TRUE(ReadText(dir + "/mmpm2.ini", &text));
  EXPECT_EQ(text, "[mmpm2]\r\nmastervolume=75\r\n");
  EXPECT_EQ(access((dir + "/mmpm2.bak").c_str(), F_OK), -1) << "a backup was made";
  EXPECT_TRUE(w.TakeAudio().empty());
  EXPECT_EQ(bitmapCalls().deleted.size(), fWidgetBefore ? 3u : 0u) << "bitmaps released";
}

TEST(Create, PoolWithoutRoomRefusesTheWindowAndTouchesNothing)
{
  Isolated("first widget", [] { CheckRefusedCreation(false); });
  Isolated("after a widget", [] { CheckRefusedCreation(true); });
}

}  // namespace
