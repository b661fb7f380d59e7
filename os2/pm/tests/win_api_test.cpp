// Window words, the tree, coordinates, rectangles, system values and colours, and presentation
// parameter queries.
#include "win_harness.h"

#include <vector>

#include "raster.h"

using namespace wintest;

namespace {

// Checks the calls that read and change windows, rectangles, system values, colours and
// presentation parameters by comparing return values and out parameters, not message logs. Tests
// build windows with the fixture's window(), or call WinCreateWindow directly when they need an
// id, a place at the bottom or presentation parameters, and then put the handle in made so that
// TearDown destroys it. WinGetLastError clears what it returns, so an error is read straight after
// the call that should have set it. System colours outlive a test, so the one that changes them
// puts the defaults back.
class Api : public WinTest {};

// The class reserves 8 bytes of window words, which makes two slots, at offsets 0 and 4. window()
// writes its fill value to word 0 first, so a class passed to it needs at least 4 bytes.
TEST_F(Api, WindowWordsAreSlotsAtByteOffsets) {
  ASSERT_TRUE(WinRegisterClass(hab, "WORDS", RecProc, 0, 8));
  HWND h = window(HWND_DESKTOP, 0, 0, 1, 1, kNoFill, 0, 0, "WORDS");
  int a = 0, b = 0;
  EXPECT_TRUE(WinSetWindowPtr(h, QWL_USER, &a));
  EXPECT_TRUE(WinSetWindowPtr(h, 4, &b));
  EXPECT_EQ(WinQueryWindowPtr(h, QWL_USER), &a);
  EXPECT_EQ(WinQueryWindowPtr(h, 4), &b) << "a full pointer in the second 4-byte slot";
  // Replaces the pointer to b. Reading the slot as a pointer must then give exactly 0xCAFE, with
  // no upper bits of the old address left over.
  EXPECT_TRUE(WinSetWindowULong(h, 4, 0xCAFEu));
  EXPECT_EQ(WinQueryWindowPtr(h, 4), (void*)uintptr_t(0xCAFE)) << "ULONG and pointer share slots";
  // With 8 bytes of words, 8 is the first offset past the end, 2 is inside but not on a 4-byte
  // boundary, and -5 lies below the words without naming a built-in field.
  struct Bad {
    LONG index;
  } bad[] = {{8}, {2}, {-5}};
  for (Bad x : bad) {
    SCOPED_TRACE(x.index);
    EXPECT_FALSE(WinSetWindowPtr(h, x.index, &a));
    EXPECT_EQ(WinGetLastError(hab), ULONG(PMERR_PARAMETER_OUT_OF_RANGE));
    EXPECT_EQ(WinQueryWindowPtr(h, x.index), nullptr);
  }
  // QWL_STYLE reaches a field that the system keeps, not the class's 8 bytes. It starts at 0
  // because window() was given no style.
  EXPECT_EQ(WinQueryWindowULong(h, QWL_STYLE), 0u);
  WinSetWindowULong(h, QWL_STYLE, WS_DISABLED);
  EXPECT_EQ(WinQueryWindowULong(h, QWL_STYLE), ULONG(WS_DISABLED));
  EXPECT_EQ(WinQueryWindowULong(h, QWL_HMQ), hmq);
}

TEST_F(Api, ClassStylesBecomeWindowStyles) {
  // The style argument is 0, so the bit can come only from CS_SYNCPAINT, with which SetUp
  // registered RECSYNC.
  HWND h = window(HWND_DESKTOP, 0, 0, 1, 1, kNoFill, 0, 0, "RECSYNC");
  EXPECT_EQ(WinQueryWindowULong(h, QWL_STYLE) & WS_SYNCPAINT, ULONG(WS_SYNCPAINT));
}

// window() places each new window at HWND_TOP, so second ends up above first, and bottom goes
// below both. From top to bottom the children are second, first, bottom.
TEST_F(Api, RelationsFollowZOrder) {
  HWND owner = window(HWND_DESKTOP, 0, 0, 1, 1, kNoFill, 0);
  HWND top = window(HWND_DESKTOP, 0, 0, 100, 100, kNoFill, 0);
  HWND first = window(top, 0, 0, 10, 10, kNoFill, WS_VISIBLE, owner);
  HWND second = window(top, 0, 0, 10, 10);
  // Created directly because window() can set neither HWND_BOTTOM nor an id. The id 9 is looked up
  // again with WinWindowFromID.
  HWND bottom = WinCreateWindow(top, "REC", "", 0, 0, 0, 1, 1, 0, HWND_BOTTOM, 9, nullptr, nullptr);
  made.push_back(bottom);
  // QW_NEXT steps down the z-order and QW_PREV steps up, each giving 0 past the last sibling.
  // Parent and owner are separate links: first has top as parent and owner as owner.
  struct Case {
    HWND hwnd;
    LONG cmd;
    HWND want;
  } cases[] = {
      {first, QW_PARENT, top},  {first, QW_OWNER, owner},       {top, QW_TOP, second},
      {top, QW_BOTTOM, bottom}, {second, QW_NEXT, first},       {first, QW_NEXT, bottom},
      {bottom, QW_NEXT, 0},     {bottom, QW_PREV, first},       {first, QW_PREV, second},
      {second, QW_PREV, 0},     {top, QW_PARENT, HWND_DESKTOP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.hwnd) + " cmd " + std::to_string(c.cmd));
    EXPECT_EQ(WinQueryWindow(c.hwnd, c.cmd), c.want);
  }
  EXPECT_EQ(WinWindowFromID(top, 9), bottom);
  // With SWP_ZORDER alone the position and size arguments are ignored, so the zeros do not shrink
  // the window.
  ASSERT_TRUE(WinSetWindowPos(bottom, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER));
  EXPECT_EQ(WinQueryWindow(top, QW_TOP), bottom);
  // first survives this because it is a child of top. Its owner link must be cleared, or the query
  // would return a dead handle.
  WinDestroyWindow(owner);
  EXPECT_EQ(WinQueryWindow(first, QW_OWNER), NULLHANDLE) << "no owner once it is gone";
}

TEST_F(Api, PointsMapBetweenAnyTwoWindows) {
  HWND t1 = window(HWND_DESKTOP, 100, 200, 100, 100);
  HWND c1 = window(t1, 10, 20, 50, 50);
  HWND t2 = window(HWND_DESKTOP, 400, 50, 100, 100);
  // Origins add up through the parents, with y growing upwards. c1 starts at (100+10, 200+20) =
  // (110, 220) on the desktop, so its point (1, 2) is (111, 222). Seen from t2 at (400, 50), c1's
  // origin is (-290, 170).
  struct Case {
    HWND from, to;
    POINTL in, want;
  } cases[] = {
      {c1, HWND_DESKTOP, {1, 2}, {111, 222}},
      {HWND_DESKTOP, c1, {111, 222}, {1, 2}},
      {c1, t2, {0, 0}, {110 - 400, 220 - 50}},
      {t1, c1, {10, 20}, {0, 0}},
  };
  for (const Case& c : cases) {
    // The mapping overwrites the points it is given, so each case works on a copy.
    POINTL p = c.in;
    ASSERT_TRUE(WinMapWindowPoints(c.from, c.to, &p, 1));
    EXPECT_EQ(p.x, c.want.x);
    EXPECT_EQ(p.y, c.want.y);
  }
  POINTL at{111, 222};
  // TRUE descends to the innermost window under the point, while FALSE stops at the direct child
  // of the window asked.
  EXPECT_EQ(WinWindowFromPoint(HWND_DESKTOP, &at, TRUE), c1);
  EXPECT_EQ(WinWindowFromPoint(HWND_DESKTOP, &at, FALSE), t1);
  POINTL edge{60, 70};  // c1's right and top edges lie outside it
  // c1 spans x 10 to 60 and y 20 to 70 in t1, upper ends excluded. (60, 70) therefore misses c1
  // but is still inside t1, which is returned itself.
  EXPECT_EQ(WinWindowFromPoint(t1, &edge, TRUE), t1);
  POINTL outside{-1, 0};
  EXPECT_EQ(WinWindowFromPoint(t1, &outside, TRUE), NULLHANDLE);
  SWP swp;
  // The position is relative to the parent: (10, 20), not the desktop's (110, 220).
  ASSERT_TRUE(WinQueryWindowPos(c1, &swp));
  EXPECT_EQ(swp.x, 10);
  EXPECT_EQ(swp.y, 20);
  EXPECT_EQ(swp.cx, 50);
  EXPECT_EQ(swp.cy, 50);
  RECTL r;
  // The rectangle is in the window's own coordinates, so it starts at 0 wherever the window lies.
  ASSERT_TRUE(WinQueryWindowRect(c1, &r));
  EXPECT_EQ(r.xRight, 50);
  EXPECT_EQ(r.xLeft, 0);
}

TEST_F(Api, TextsAndInvalidHandles) {
  HWND h = window(HWND_DESKTOP, 0, 0, 1, 1);
  ASSERT_TRUE(WinSetWindowText(h, "Master Volume"));
  // Room for six characters and the terminator: the 13-character title is cut to fit, and the
  // returned length leaves the terminator out.
  char buf[7];
  EXPECT_EQ(WinQueryWindowText(h, sizeof buf, buf), 6);
  EXPECT_STREQ(buf, "Master");
  EXPECT_FALSE(WinSetWindowText(0x4242, "x"));
  EXPECT_EQ(WinGetLastError(hab), ULONG(PMERR_INVALID_HWND));
  EXPECT_EQ(WinGetLastError(hab), 0u) << "reading the error clears it";
  // A failed send has no status of its own to return. It gives a null result, which a window
  // procedure could also return, whereas a failed post gives FALSE.
  EXPECT_EQ(WinSendMsg(0x4242, WM_USER, 0, 0), nullptr);
  EXPECT_FALSE(WinPostMsg(0x4242, WM_USER, 0, 0));
  EXPECT_FALSE(WinDestroyWindow(HWND_DESKTOP));
}

// The first word of op selects the function under test, and the whole string labels a failure. A
// new case must start with "union" or "intersect", because anything else runs the subtraction.
struct RectCase {
  const char* op;
  RECTL a, b;
  RECTL want;
  BOOL result;
};

TEST_F(Api, RectangleHelpers) {
  // A rectangle with no width or no height counts as empty, and a union ignores it. Right and top
  // edges are exclusive, so rectangles that meet at x = 10 do not intersect. Subtraction cuts only
  // when a single rectangle remains: taking x -1 to 4 over the full height leaves 4 to 10, but a
  // hole in the middle returns the source unchanged.
  const RectCase cases[] = {
      {"union", {0, 0, 10, 10}, {5, 5, 20, 30}, {0, 0, 20, 30}, TRUE},
      {"union with empty", {0, 0, 0, 10}, {5, 5, 20, 30}, {5, 5, 20, 30}, TRUE},
      {"union of empties", {0, 0, 0, 0}, {3, 3, 3, 9}, {0, 0, 0, 0}, FALSE},
      {"intersect", {0, 0, 10, 10}, {5, 5, 20, 30}, {5, 5, 10, 10}, TRUE},
      {"intersect touching", {0, 0, 10, 10}, {10, 0, 20, 10}, {0, 0, 0, 0}, FALSE},
      {"subtract left part", {0, 0, 10, 10}, {-1, -1, 4, 11}, {4, 0, 10, 10}, TRUE},
      {"subtract top part", {0, 0, 10, 10}, {0, 6, 10, 10}, {0, 0, 10, 6}, TRUE},
      {"subtract middle", {0, 0, 10, 10}, {3, 3, 6, 6}, {0, 0, 10, 10}, TRUE},
      {"subtract all", {0, 0, 10, 10}, {0, 0, 10, 10}, {0, 0, 0, 0}, FALSE},
  };
  for (const RectCase& c : cases) {
    SCOPED_TRACE(c.op);
    // The 99s show that the call wrote the zeros expected of an empty result, rather than leaving
    // the destination alone.
    RECTL a = c.a, b = c.b, d{99, 99, 99, 99};
    std::string op = c.op;
    BOOL r = op.rfind("union", 0) == 0       ? WinUnionRect(0, &d, &a, &b)
             : op.rfind("intersect", 0) == 0 ? WinIntersectRect(0, &d, &a, &b)
                                             : WinSubtractRect(0, &d, &a, &b);
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(d.xLeft, c.want.xLeft);
    EXPECT_EQ(d.yBottom, c.want.yBottom);
    EXPECT_EQ(d.xRight, c.want.xRight);
    EXPECT_EQ(d.yTop, c.want.yTop);
  }
  RECTL r;
  WinSetRect(0, &r, 2, 3, 6, 8);
  // The left and bottom edges belong to the rectangle, the right and top edges do not. For (2,
  // 3)-(6, 8) the last point inside is (5, 7).
  struct PtCase {
    POINTL p;
    BOOL in;
  } pts[] = {{{2, 3}, TRUE}, {{5, 7}, TRUE}, {{6, 3}, FALSE}, {{2, 8}, FALSE}, {{1, 5}, FALSE}};
  for (const PtCase& p : pts) {
    POINTL q = p.p;
    EXPECT_EQ(WinPtInRect(0, &r, &q), p.in) << q.x << "," << q.y;
  }
  // Moving (2, 3, 6, 8) by (10, -3) gives (12, 0, 16, 5). Growing it by 1 and 2 on each side then
  // gives (11, -2, 17, 7).
  WinOffsetRect(0, &r, 10, -3);
  WinInflateRect(0, &r, 1, 2);
  RECTL want{11, -2, 17, 7};
  EXPECT_TRUE(WinEqualRect(0, &r, &want));
  WinSetRectEmpty(0, &r);
  EXPECT_TRUE(WinIsRectEmpty(0, &r));
}

TEST_F(Api, SystemValues) {
  // The screen size is the 1024 by 768 that SetUp passes to setDesktopSize, so the two must change
  // together.
  struct Case {
    LONG sv, want;
  } cases[] = {{SV_CXMOTIONSTART, 4}, {SV_CYMOTIONSTART, 4}, {SV_DBLCLKTIME, 500},
               {SV_CXSCREEN, 1024},   {SV_CYSCREEN, 768},    {SV_CMOUSEBUTTONS, 3}};
  for (const Case& c : cases) EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, c.sv), c.want) << c.sv;
  // Zero could be a genuine value, so the error code is what marks an unknown index.
  EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, 9999), 0);
  EXPECT_EQ(WinGetLastError(hab), ULONG(PMERR_PARAMETER_OUT_OF_RANGE));
}

TEST_F(Api, SystemColoursDefaultAndOverride) {
  EXPECT_EQ(WinQuerySysColor(HWND_DESKTOP, SYSCLR_DIALOGBACKGROUND, 0), 0xCCCCCC);
  EXPECT_EQ(WinQuerySysColor(HWND_DESKTOP, SYSCLR_WINDOWSTATICTEXT, 0), 0x000000);
  // Walks the whole index range to show that no colour in it is missing. The colours themselves
  // are not compared, just the absence of an error.
  for (LONG c = SYSCLR_SHADOWHILITEBGND; c <= SYSCLR_HELPHILITE; ++c) {
    WinQuerySysColor(HWND_DESKTOP, c, 0);
    EXPECT_EQ(WinGetLastError(hab), 0u) << c;
  }
  std::string error;
  // The first entry is valid and the second is not. The call must check the whole string before it
  // applies anything, and report the entry at fault.
  EXPECT_FALSE(os2x::pm::setSysColorsFromString("DIALOGBACKGROUND=DDDDDD,NOSUCH=000000", &error));
  EXPECT_EQ(error, "NOSUCH=000000");
  EXPECT_EQ(WinQuerySysColor(HWND_DESKTOP, SYSCLR_DIALOGBACKGROUND, 0), 0xCCCCCC)
      << "a bad string changes nothing";
  // G is not a hexadecimal digit, so a known name with a malformed value is refused too.
  EXPECT_FALSE(os2x::pm::setSysColorsFromString("WINDOW=12345G", &error));
  EXPECT_EQ(error, "WINDOW=12345G");
  ASSERT_TRUE(
      os2x::pm::setSysColorsFromString("DIALOGBACKGROUND=DDDDDD,WINDOWSTATICTEXT=102030", &error));
  EXPECT_EQ(WinQuerySysColor(HWND_DESKTOP, SYSCLR_DIALOGBACKGROUND, 0), 0xDDDDDD);
  EXPECT_EQ(WinQuerySysColor(HWND_DESKTOP, SYSCLR_WINDOWSTATICTEXT, 0), 0x102030);
  // These settings are not part of the fixture's cleanup. PresParamQueries, for one, expects the
  // dialog background to be 0xCCCCCC.
  os2x::pm::setSysColor(SYSCLR_DIALOGBACKGROUND, 0xCCCCCC);
  os2x::pm::setSysColor(SYSCLR_WINDOWSTATICTEXT, 0);
}

// owned has both a parent, top, and an owner, while child has just the parent. The values are
// spread over these windows so that each answer shows where it came from.
TEST_F(Api, PresParamQueries) {
  HWND owner = window(HWND_DESKTOP, 0, 0, 1, 1);
  HWND top = window(HWND_DESKTOP, 0, 0, 10, 10);
  HWND owned = window(top, 0, 0, 1, 1, kNoFill, WS_VISIBLE, owner);
  HWND child = window(top, 0, 0, 1, 1);
  LONG fg = 0x3366FF, bg = 0x112233, bgIndex = SYSCLR_DIALOGBACKGROUND, topBg = 0x445566;
  WinSetPresParam(owner, PP_FOREGROUNDCOLOR, 4, &fg);
  WinSetPresParam(top, PP_BACKGROUNDCOLOR, 4, &topBg);
  WinSetPresParam(owned, PP_BACKGROUNDCOLOR, 4, &bg);
  WinSetPresParam(owned, PP_BACKGROUNDCOLORINDEX, 4, &bgIndex);
  const char font[] = "2.System VIO";
  // The size includes the terminator: 13 bytes for the 12 characters.
  WinSetPresParam(owner, PP_FONTNAMESIZE, sizeof font, (PVOID)font);
  // wantId tells which of the two ids supplied the value. It is 0, as is wantBytes, when neither
  // was found.
  struct Case {
    const char* name;
    HWND hwnd;
    ULONG id1, id2, fs;
    ULONG wantBytes, wantId;
    LONG wantValue;
  } cases[] = {
      {"own value", owned, PP_BACKGROUNDCOLOR, 0, 0, 4, PP_BACKGROUNDCOLOR, bg},
      {"id1 wins", owned, PP_BACKGROUNDCOLOR, PP_BACKGROUNDCOLORINDEX, 0, 4, PP_BACKGROUNDCOLOR,
       bg},
      {"index first", owned, PP_BACKGROUNDCOLORINDEX, PP_BACKGROUNDCOLOR, 0, 4,
       PP_BACKGROUNDCOLORINDEX, bgIndex},
      {"index as RGB", owned, PP_BACKGROUNDCOLORINDEX, 0, QPF_ID1COLORINDEX, 4,
       PP_BACKGROUNDCOLORINDEX, 0xCCCCCC},
      {"from the owner", owned, PP_FOREGROUNDCOLOR, 0, 0, 4, PP_FOREGROUNDCOLOR, fg},
      {"not inherited", owned, PP_FOREGROUNDCOLOR, 0, QPF_NOINHERIT, 0, 0, 0},
      {"from the parent", child, PP_BACKGROUNDCOLOR, 0, 0, 4, PP_BACKGROUNDCOLOR, topBg},
      {"nowhere", child, PP_BORDERCOLOR, 0, 0, 0, 0, 0},
  };
  // id1 is tried before id2 whatever kind of colour each names. QPF_ID1COLORINDEX turns the stored
  // index into its RGB value, 0xCCCCCC here, but the id reported stays that of the index.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LONG v = 0;
    ULONG id = 0;
    EXPECT_EQ(WinQueryPresParam(c.hwnd, c.id1, c.id2, &id, sizeof v, &v, c.fs), c.wantBytes);
    EXPECT_EQ(id, c.wantId);
    EXPECT_EQ(v, c.wantValue);
  }
  // The font follows the same inheritance: owned finds its owner's, while neither child nor its
  // parent has one.
  EXPECT_EQ(pm::windowFontName(owned), "2.System VIO");
  EXPECT_EQ(pm::windowFontName(child), "");
  EXPECT_EQ(WinQueryPresParam(owned, PP_FOREGROUNDCOLOR, 0, nullptr, 4, &fg, 0x100), 0u);
  EXPECT_EQ(WinGetLastError(hab), ULONG(PMERR_INVALID_FLAG));
  // owned never held a copy of the colour, so removing it from the owner takes it away from both.
  ASSERT_TRUE(WinRemovePresParam(owner, PP_FOREGROUNDCOLOR));
  LONG v = 0;
  EXPECT_EQ(WinQueryPresParam(owned, PP_FOREGROUNDCOLOR, 0, nullptr, 4, &v, 0), 0u);
  // Removing a parameter that is no longer set is reported as a failure.
  EXPECT_FALSE(WinRemovePresParam(owner, PP_FOREGROUNDCOLOR));
}

TEST_F(Api, PresParamsAtCreation) {
  // PRESPARAMS: total size, then {id, size, bytes}
  struct {
    // Counts the bytes after this field: 4 for the id, 4 for the size and 4 for the value, which
    // makes 12.
    ULONG cb;
    ULONG id;
    ULONG cbValue;
    LONG value;
  } pp{12, PP_BACKGROUNDCOLOR, 4, 0x00FF00};
  HWND h = WinCreateWindow(HWND_DESKTOP, "REC", "", 0, 0, 0, 1, 1, 0, HWND_TOP, 0, nullptr, &pp);
  made.push_back(h);
  LONG v = 0;
  EXPECT_EQ(WinQueryPresParam(h, PP_BACKGROUNDCOLOR, 0, nullptr, 4, &v, 0), 4u);
  EXPECT_EQ(v, 0x00FF00);
  pp.cbValue = 400;  // runs past the block
  // The entry claims 400 bytes where the block has 12 in all. Creation must fail instead of
  // reading past the structure, and no window is left to clean up.
  EXPECT_EQ(WinCreateWindow(HWND_DESKTOP, "REC", "", 0, 0, 0, 1, 1, 0, HWND_TOP, 0, nullptr, &pp),
            NULLHANDLE);
  EXPECT_EQ(WinGetLastError(hab), ULONG(PMERR_INVALID_PARAMETERS));
}

// The children of parent, bottom first, as QW_BOTTOM and QW_PREV walk them.
std::vector<HWND> zOrder(HWND parent) {
  std::vector<HWND> out;
  // QW_PREV gives 0 above the topmost child, which ends the walk.
  for (HWND h = WinQueryWindow(parent, QW_BOTTOM); h; h = WinQueryWindow(h, QW_PREV))
    out.push_back(h);
  return out;
}

// Each round starts with children 0, 1 and 2, bottom first, since every new window goes on top.
// Window 3 sits on the desktop and serves as a sibling that is not one.
TEST_F(Api, ZOrderAfterMovesAndRemovals) {
  struct Case {
    const char* name;
    int moved;   // index of the window acted on
    int behind;  // index of the sibling it goes behind; -1 HWND_TOP, -2 HWND_BOTTOM, -3 destroy
    std::vector<int> want;  // bottom first
  };
  // Going behind a window means lying directly below it, so moving 2 behind 0 gives 2, 0, 1. A
  // request that makes no sense, behind itself or behind another parent's child, puts the window
  // on top.
  const Case cases[] = {
      {"destroy the middle one", 1, -3, {0, 2}},
      {"destroy the bottom one", 0, -3, {1, 2}},
      {"top one behind the bottom one", 2, 0, {2, 0, 1}},
      {"bottom one to the top", 0, -1, {1, 2, 0}},
      {"top one to the bottom", 2, -2, {2, 0, 1}},
      {"behind itself: to the top", 0, 0, {1, 2, 0}},
      {"behind a window of another parent: to the top", 0, 3, {1, 2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HWND top = window(HWND_DESKTOP, 0, 0, 100, 100, kNoFill, 0);
    HWND kids[4] = {window(top, 0, 0, 10, 10), window(top, 0, 0, 10, 10), window(top, 0, 0, 10, 10),
                    window(HWND_DESKTOP, 0, 0, 10, 10)};
    if (c.behind == -3) {
      ASSERT_TRUE(WinDestroyWindow(kids[c.moved]));
    } else {
      HWND behind = c.behind == -1 ? HWND_TOP : c.behind == -2 ? HWND_BOTTOM : kids[c.behind];
      ASSERT_TRUE(WinSetWindowPos(kids[c.moved], behind, 0, 0, 0, 0, SWP_ZORDER));
    }
    std::vector<HWND> want;
    for (int k : c.want) want.push_back(kids[k]);
    EXPECT_EQ(zOrder(top), want);
    // Inserting at the front turns the downward walk into bottom-first order. Comparing both walks
    // catches a sibling link repaired in one direction only.
    std::vector<HWND> down;  // QW_TOP then QW_NEXT: the same order from the other end
    for (HWND h = WinQueryWindow(top, QW_TOP); h; h = WinQueryWindow(h, QW_NEXT))
      down.insert(down.begin(), h);
    EXPECT_EQ(down, want);
    WinDestroyWindow(top);
    // Not a child of top, so destroying top does not take it along.
    WinDestroyWindow(kids[3]);
  }
}

// Covers both orders of destruction: b goes before its owner, while a and c remain when the owner
// goes and must both lose their link to it.
TEST_F(Api, OwnedWindowsOutliveTheirOwnerInAnyOrder) {
  HWND owner = window(HWND_DESKTOP, 0, 0, 1, 1, kNoFill, 0);
  HWND a = window(HWND_DESKTOP, 0, 0, 1, 1, kNoFill, 0, owner);
  HWND b = window(HWND_DESKTOP, 0, 0, 1, 1, kNoFill, 0, owner);
  HWND c = window(HWND_DESKTOP, 0, 0, 1, 1, kNoFill, 0, owner);
  ASSERT_TRUE(WinDestroyWindow(b));  // an owned window goes first: the owner forgets it
  ASSERT_TRUE(WinDestroyWindow(owner));
  EXPECT_EQ(WinQueryWindow(a, QW_OWNER), NULLHANDLE);
  EXPECT_EQ(WinQueryWindow(c, QW_OWNER), NULLHANDLE);
  // a has just lost its own owner and now becomes one, so its links in both roles must still work.
  HWND again = window(HWND_DESKTOP, 0, 0, 1, 1, kNoFill, 0, a);
  ASSERT_TRUE(WinDestroyWindow(a));
  EXPECT_EQ(WinQueryWindow(again, QW_OWNER), NULLHANDLE) << "an owner that was itself owned";
}

}  // namespace
