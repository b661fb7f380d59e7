// The positions a front end hands to PM (pointer.h), fed in one batch as a compositor's frame or
// a terminal's read brings them: a return to where the message handled last was is a motion, a
// button report at the position already reported is none.
#include <gtest/gtest.h>

#include <vector>

#include "pointer.h"

namespace {

std::vector<POINTL>& moves() {
  static std::vector<POINTL> m;
  return m;
}

MRESULT EXPENTRY recordMoves(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_MOUSEMOVE) moves().push_back({SHORT1FROMMP(mp1), SHORT2FROMMP(mp1)});
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

TEST(MovePointer, ABatchThatReturnsWhereTheLastMessageWasMovesThere) {
  HAB hab = WinInitialize(0);
  WinCreateMsgQueue(hab, 0);
  ASSERT_TRUE(WinRegisterClass(hab, "MOVES", recordMoves, 0, 0));
  HWND h = WinCreateWindow(HWND_DESKTOP, "MOVES", "", WS_VISIBLE, 0, 0, 200, 100, 0, HWND_TOP, 0,
                           nullptr, nullptr);
  ASSERT_NE(h, NULLHANDLE);
  using xc::frontends::movePointer;
  movePointer({40, 3});
  os2x::pm::pumpMessages(hab);
  moves().clear();
  // One batch: to a swatch, pressed there, back to where the pointer was handled last.
  movePointer({10, 32});
  os2x::pm::inputButton(1, true, 0);
  movePointer({10, 32});  // the press's own report
  movePointer({40, 3});
  os2x::pm::inputButton(1, false, 0);
  movePointer({40, 3});
  os2x::pm::pumpMessages(hab);
  ASSERT_EQ(moves().size(), 2u);
  EXPECT_EQ(moves()[0].x, 10);
  EXPECT_EQ(moves()[0].y, 32);
  EXPECT_EQ(moves()[1].x, 40) << "the return was lost";
  EXPECT_EQ(moves()[1].y, 3);
  WinDestroyWindow(h);
}

}  // namespace
