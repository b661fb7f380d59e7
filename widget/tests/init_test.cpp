// Binding to the host: the version asked for, the five imports in order, the class record.
#include <gtest/gtest.h>

#include <cstring>

#include "world.h"

namespace {

TEST(Init, QueryVersionWritesZeroNineNine)
{
  Isolated("version", [] {
    World w("full", false);
    ULONG a = 7, b = 7, c = 7;
    w.pfnVersion(&a, &b, &c);
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 9u);
    EXPECT_EQ(c, 9u);
  });
}

struct MissingCase {
  const char *variant;
  const char *text;  // the whole buffer afterwards
};

TEST(Init, MissingImportNamesTheFirstInTableOrder)
{
  const MissingCase cases[] = {
      {"no1", "Import winhSetWindowFont failed."},
      {"no2", "Import ctrParseColorString failed."},
      {"no3", "Import winhQueryPresColor failed."},
      {"no4", "Import ctrScanSetupString failed."},
      {"no5", "Import ctrFreeSetupValue failed."},
      {"no3and5", "Import winhQueryPresColor failed."},
  };
  for (const MissingCase &c : cases) {
    Isolated(c.variant, [&] {
      World w(c.variant, false);
      // Text already in the buffer is overwritten, not appended to.
      memset(w.szError, 'x', sizeof w.szError - 1);
      PCXCENTERWIDGETCLASS pBefore = (PCXCENTERWIDGETCLASS)0x1234;
      w.pClasses = pBefore;
      EXPECT_EQ(w.Init(), 0u);
      EXPECT_STREQ(w.szError, c.text);
      EXPECT_EQ(w.pClasses, pBefore) << "out-pointer written on failure";
      // The class stays unregistered: a window of it cannot be made.
      HWND hwnd = WinCreateWindow(w.hwndBar, "OZM_MASTER_QUENDAR", "", 0, 0, 0, 10, 10, w.hwndBar,
                                  HWND_TOP, 5, nullptr, nullptr);
      EXPECT_EQ(hwnd, NULLHANDLE);
    });
  }
}

TEST(Init, LongestErrorTextFitsThirtyFiveBytes)
{
  EXPECT_EQ(strlen("Import ctrParseColorString failed."), 34u);
}

TEST(Init, SuccessHandsOverTheClassAndLeavesTheBuffer)
{
  Isolated("success", [] {
    World w("full", false);
    strcpy(w.szError, "untouched");
    ASSERT_EQ(w.Init(), 1u);
    EXPECT_STREQ(w.szError, "untouched");
    ASSERT_NE(w.pClasses, nullptr);
    EXPECT_STREQ(w.pClasses->pcszPMClass, "OZM_MASTER_QUENDAR");
    EXPECT_EQ(w.pClasses->pcszPMClass, w.pClasses->pcszWidgetClass) << "one stored string";
    EXPECT_STREQ(w.pClasses->pcszClassTitle, "Master Volume");
    EXPECT_EQ(w.pClasses->ulExtra, 0u);
    EXPECT_EQ(w.pClasses->ulClassFlags, 4u);
    EXPECT_EQ(w.pClasses->pShowSettingsDlg, nullptr);
    // hmodWidget is the handle passed in: the bitmaps of a new widget come from it.
    bitmapCalls() = {};
    HWND hwnd = w.Create("");
    ASSERT_NE(hwnd, NULLHANDLE);
    EXPECT_EQ(bitmapCalls().loadedIds, (std::vector<ULONG>{307, 301, 303}));
    EXPECT_EQ(bitmapCalls().idOfHandle.size(), 3u) << "all three loaded from the module";
  });
}

}  // namespace
