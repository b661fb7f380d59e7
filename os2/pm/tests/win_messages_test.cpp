// Message sequences: creation, sizing, invalidation, capture, clicks and motion, coalescing,
// presentation parameters, the default procedure and the queue's order.
#include "win_harness.h"

#include <functional>

using namespace wintest;

namespace {

// Adds nothing to WinTest beyond the suite name. Handles from window() go into made, and TearDown
// checks WinIsWindow first, so a test may destroy its own windows early.
class Messages : public WinTest {};

// Calls WinCreateWindow directly because window() passes neither control data nor an id. RecProc
// reads the ULONG that mp1 points to; 7 is not kRefuse, so creation goes on.
TEST_F(Messages, CreationAcceptedGetsCtlDataAndPaintsLater) {
  ULONG data = 7;
  HWND h = WinCreateWindow(HWND_DESKTOP, "REC", "", WS_VISIBLE, 100, 100, 30, 10, 0, HWND_TOP, 5,
                           &data, nullptr);
  made.push_back(h);
  ASSERT_NE(h, NULLHANDLE);
  EXPECT_TRUE(sequenceIs({{h, WM_CREATE, &data, nullptr, kExact}}));
  pump();
  // sequenceIs leaves the log alone, so this table repeats WM_CREATE; the paint is the one message
  // pump() added.
  EXPECT_TRUE(sequenceIs({{h, WM_CREATE, &data, nullptr, kExact}, {h, WM_PAINT, 0, 0, kExact}}));
  EXPECT_EQ(WinQueryWindowULong(h, QWS_ID), 5u);
}

// RecProc answers WM_CREATE with TRUE when the control data holds kRefuse. The caller then gets no
// handle, so the test learns which window was tried from the log.
TEST_F(Messages, CreationRefusedDestroysTheWindow) {
  ULONG data = kRefuse;
  HWND h = WinCreateWindow(HWND_DESKTOP, "REC", "", WS_VISIBLE, 100, 100, 30, 10, 0, HWND_TOP, 5,
                           &data, nullptr);
  EXPECT_EQ(h, NULLHANDLE);
  // Must stop the test here if nothing was logged, since the next line reads the first entry.
  ASSERT_FALSE(log().empty());
  HWND tried = log()[0].hwnd;
  EXPECT_TRUE(
      sequenceIs({{tried, WM_CREATE, &data, nullptr, kExact}, {tried, WM_DESTROY, 0, 0, kExact}}));
  EXPECT_FALSE(WinIsWindow(hab, tried));
  pump();
  EXPECT_EQ(log().size(), 2u) << "a refused window is never painted";
}

TEST_F(Messages, UnknownClassOrParentFails) {
  EXPECT_EQ(WinCreateWindow(HWND_DESKTOP, "NOSUCHCLASS", "", 0, 0, 0, 1, 1, 0, HWND_TOP, 0, nullptr,
                            nullptr),
            NULLHANDLE);
  // Read straight after the failing call, before another call can replace the error code.
  EXPECT_EQ(WinGetLastError(hab), ULONG(PMERR_INVALID_PARAMETERS));
  EXPECT_EQ(WinCreateWindow(0x7777, "REC", "", 0, 0, 0, 1, 1, 0, HWND_TOP, 0, nullptr, nullptr),
            NULLHANDLE);
  EXPECT_EQ(WinGetLastError(hab), ULONG(PMERR_INVALID_HWND));
  EXPECT_TRUE(log().empty());
}

// One WinSetWindowPos call and what it must cause. The position counts only with SWP_MOVE and the
// size only with SWP_SIZE; the rows leave the unused pair at 0.
struct SizeCase {
  const char* name;
  bool child;
  ULONG fl;
  LONG x, y, cx, cy;
  bool wmSize;  // WM_SIZE (30,10) -> (cx,cy)
  bool paintsSelf;
  bool paintsParent;
};

// The window under test is 30x10 in each case, whether it is the top-level window or a child, so
// the old size in WM_SIZE is fixed. "size child", for example, expects WM_SIZE (30,10) to (12,4),
// then the parent's paint, then the child's.
TEST_F(Messages, SizingAndMoving) {
  const SizeCase cases[] = {
      {"grow top level", false, SWP_SIZE, 0, 0, 50, 20, true, true, false},
      {"same size", false, SWP_SIZE, 0, 0, 30, 10, false, false, false},
      {"move top level", false, SWP_MOVE, 300, 300, 0, 0, false, false, false},
      {"move child", true, SWP_MOVE, 40, 5, 0, 0, false, true, true},
      {"size child", true, SWP_SIZE, 0, 0, 12, 4, true, true, true},
      {"hide child", true, SWP_HIDE, 0, 0, 0, 0, false, false, true},
      {"no redraw", true, SWP_MOVE | SWP_NOREDRAW, 40, 5, 0, 0, false, false, false},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // When a child is tested, its parent is made 100x40, which leaves room for the child both at
    // (2,2) and at (40,5).
    HWND top = window(HWND_DESKTOP, 100, 100, c.child ? 100 : 30, c.child ? 40 : 10);
    HWND h = c.child ? window(top, 2, 2, 30, 10) : top;
    settle();
    ASSERT_TRUE(WinSetWindowPos(h, 0, c.x, c.y, c.cx, c.cy, c.fl));
    std::vector<Expect> want;
    if (c.wmSize) want.push_back({h, WM_SIZE, pos(30, 10), pos(SHORT(c.cx), SHORT(c.cy)), kExact});
    pump();
    // The order of these two pushes matters: sequenceIs compares by position, and a parent paints
    // before its child.
    if (c.paintsParent) want.push_back({top, WM_PAINT, 0, 0, kExact});
    if (c.paintsSelf) want.push_back({h, WM_PAINT, 0, 0, kExact});
    EXPECT_TRUE(sequenceIs(want));
    // Takes the child with it. The log is cleared afterwards because the WM_DESTROY messages would
    // otherwise open the next case's sequence.
    WinDestroyWindow(top);
    log().clear();
  }
}

// The rectangle is either the parent's whole 100x50 area or a 5x5 corner that misses the child,
// which covers (10,10) to (30,30).
struct InvalidateCase {
  const char* name;
  ULONG parentStyle;
  bool rectOverChild;
  BOOL includeChildren;
  bool childPaints;
};

// A parent without WS_CLIPCHILDREN paints over its children, so a child under the rectangle has to
// paint again after it. With the style set, the child is left alone unless the call asks for
// children.
TEST_F(Messages, InvalidationPaintsParentBeforeChildren) {
  const InvalidateCase cases[] = {
      {"corner only", WS_VISIBLE, false, FALSE, false},
      {"over child, not clipping", WS_VISIBLE, true, FALSE, true},
      {"over child, clipping", WS_VISIBLE | WS_CLIPCHILDREN, true, FALSE, false},
      {"over child, clipping, children asked", WS_VISIBLE | WS_CLIPCHILDREN, true, TRUE, true},
  };
  for (const InvalidateCase& c : cases) {
    SCOPED_TRACE(c.name);
    HWND top = window(HWND_DESKTOP, 100, 100, 100, 50, kNoFill, c.parentStyle);
    HWND child = window(top, 10, 10, 20, 20);
    settle();
    RECTL rcl = c.rectOverChild ? RECTL{0, 0, 100, 50} : RECTL{0, 0, 5, 5};
    WinInvalidateRect(top, &rcl, c.includeChildren);
    EXPECT_TRUE(log().empty()) << "an ordinary window paints from the queue";
    pump();
    std::vector<Expect> want{{top, WM_PAINT, 0, 0, kExact}};
    if (c.childPaints) want.push_back({child, WM_PAINT, 0, 0, kExact});
    EXPECT_TRUE(sequenceIs(want));
    WinDestroyWindow(top);
    log().clear();
  }
}

// The window is invalidated before the message is posted, so arrival order alone would give the
// paint first; the table demands the opposite.
TEST_F(Messages, PostedMessagesComeBeforePaint) {
  HWND h = window(HWND_DESKTOP, 100, 100, 30, 10);
  settle();
  WinInvalidateRect(h, nullptr, FALSE);
  WinPostMsg(h, WM_USER, MPFROMLONG(1), MPFROMLONG(2));
  pump();
  EXPECT_TRUE(sequenceIs(
      {{h, WM_USER, MPFROMLONG(1), MPFROMLONG(2), kExact}, {h, WM_PAINT, 0, 0, kExact}}));
}

// RECSYNC has the same procedure as REC but is registered with CS_SYNCPAINT. No pump() may come
// before the check, or a paint from the queue would satisfy it too.
TEST_F(Messages, SyncPaintWindowPaintsBeforeInvalidateReturns) {
  HWND h = window(HWND_DESKTOP, 100, 100, 30, 10, kNoFill, WS_VISIBLE, 0, "RECSYNC");
  settle();
  RECTL rcl{0, 0, 5, 5};
  WinInvalidateRect(h, &rcl, FALSE);
  EXPECT_TRUE(sequenceIs({{h, WM_PAINT, 0, 0, kExact}}));
  RECTL upd;
  // RecProc calls WinBeginPaint and WinEndPaint even for kNoFill, so the paint has already
  // validated the rectangle.
  EXPECT_FALSE(WinQueryUpdateRect(h, &upd));
}

// Two separate 10x10 squares are reported as their bounding rectangle, (0,0) to (30,30), and yield
// a single WM_PAINT.
TEST_F(Messages, UpdateWindowPaintsNowAndRegionsAccumulate) {
  HWND h = window(HWND_DESKTOP, 100, 100, 50, 40);
  settle();
  RECTL a{0, 0, 10, 10}, b{20, 20, 30, 30}, upd;
  WinInvalidateRect(h, &a, FALSE);
  WinInvalidateRect(h, &b, FALSE);
  ASSERT_TRUE(WinQueryUpdateRect(h, &upd));
  EXPECT_EQ(upd.xLeft, 0);
  EXPECT_EQ(upd.yBottom, 0);
  EXPECT_EQ(upd.xRight, 30);
  EXPECT_EQ(upd.yTop, 30);
  WinUpdateWindow(h);
  EXPECT_TRUE(sequenceIs({{h, WM_PAINT, 0, 0, kExact}}));
  // The first update emptied the region, so this call must send nothing and the count stays at 1.
  WinUpdateWindow(h);
  EXPECT_EQ(log().size(), 1u) << "nothing left to paint";
}

// The pointer is placed over a while b holds the capture. Desktop point (120,110) is (-180,10) for
// b, whose origin is (300,100), and (20,10) for a, whose origin is (100,100). Coordinates outside
// the window, negative ones included, are therefore normal under capture.
TEST_F(Messages, CaptureGetsPointerAnywhereAndReleaseSendsMove) {
  HWND a = window(HWND_DESKTOP, 100, 100, 50, 50);
  HWND b = window(HWND_DESKTOP, 300, 100, 50, 50);
  settle();
  ASSERT_TRUE(WinSetCapture(HWND_DESKTOP, b));
  EXPECT_EQ(WinQueryCapture(HWND_DESKTOP), b);
  os2x::pm::inputPointer(120, 110);
  pump();
  EXPECT_TRUE(sequenceIs({{b, WM_MOUSEMOVE, pos(-180, 10), hit(), kExact}}));
  log().clear();
  // No input follows the release, so the move that a receives comes from the release itself.
  WinSetCapture(HWND_DESKTOP, NULLHANDLE);
  pump();
  EXPECT_TRUE(sequenceIs({{a, WM_MOUSEMOVE, pos(20, 10), hit(), kExact}}));
  EXPECT_EQ(WinQueryCapture(HWND_DESKTOP), NULLHANDLE);
}

// One step of pointer input, relative to where the case started.
struct Step {
  enum Kind { Move, Down, Up, Mods } kind;
  // Used by Move only, and counted from the start of the case, not from the previous step.
  LONG dx = 0;
  int button = 1;
  // Modifier flags: sent along with Down and Up, and for Mods the new state, where 0 lets the keys
  // go.
  ULONG kc = 0;
};

struct Want {
  ULONG msg;
  LONG dx;  // position relative to the start
  // Compared exactly: hit() with the modifier flags for the mouse messages, ctx for
  // WM_CONTEXTMENU.
  MPARAM mp2;
};

struct ClickCase {
  const char* name;
  std::vector<Step> steps;
  std::vector<Want> want;
};

// Pins the distance that turns a press into a drag: 4 pixels from the press still ends in a click,
// 5 gives WM_BUTTON1MOTIONSTART, and the release then brings WM_BUTTON1MOTIONEND in place of the
// click.
TEST_F(Messages, ClickVersusMotion) {
  const MPARAM ctx = MPFROM2SHORT(0, TRUE);
  const std::vector<ClickCase> cases = {
      {"click",
       {{Step::Down}, {Step::Up}},
       {{WM_BUTTON1DOWN, 0, hit()}, {WM_BUTTON1UP, 0, hit()}, {WM_BUTTON1CLICK, 0, hit()}}},
      {"motion within the distance",
       {{Step::Down}, {Step::Move, 4}, {Step::Up}},
       {{WM_BUTTON1DOWN, 0, hit()},
        {WM_MOUSEMOVE, 4, hit()},
        {WM_BUTTON1UP, 4, hit()},
        {WM_BUTTON1CLICK, 4, hit()}}},
      {"drag",
       {{Step::Down}, {Step::Move, 5}, {Step::Up}},
       {{WM_BUTTON1DOWN, 0, hit()},
        {WM_MOUSEMOVE, 5, hit()},
        {WM_BUTTON1MOTIONSTART, 5, hit()},
        {WM_BUTTON1UP, 5, hit()},
        {WM_BUTTON1MOTIONEND, 5, hit()}}},
      {"button 2 click",
       {{Step::Down, 0, 2}, {Step::Up, 0, 2}},
       {{WM_BUTTON2DOWN, 0, hit()},
        {WM_BUTTON2UP, 0, hit()},
        {WM_BUTTON2CLICK, 0, hit()},
        {WM_CONTEXTMENU, 0, ctx}}},
      {"ctrl click",
       {{Step::Down, 0, 1, KC_CTRL}, {Step::Up, 0, 1, KC_CTRL}},
       {{WM_BUTTON1DOWN, 0, hit(KC_CTRL)},
        {WM_BUTTON1UP, 0, hit(KC_CTRL)},
        {WM_BUTTON1CLICK, 0, hit(KC_CTRL)}}},
      {"shift held",
       {{Step::Mods, 0, 1, KC_SHIFT}, {Step::Move, 1}, {Step::Mods, 0, 1, 0}},
       {{WM_MOUSEMOVE, 1, hit(KC_SHIFT)}}},
  };
  HWND h = window(HWND_DESKTOP, 100, 100, 400, 50);
  LONG x0 = 10;
  for (const ClickCase& c : cases) {
    SCOPED_TRACE(c.name);
    pointTo(h, x0, 20);  // far from the last press: no double click
    settle();
    // Follows the pointer through the case, so that the next start can be set clear of where this
    // one ended.
    LONG x = x0;
    for (const Step& s : c.steps) {
      if (s.kind == Step::Move) pointTo(h, x = x0 + s.dx, 20);
      if (s.kind == Step::Down || s.kind == Step::Up)
        os2x::pm::inputButton(s.button, s.kind == Step::Down, s.kc);
      if (s.kind == Step::Mods) os2x::pm::inputModifiers(s.kc);
    }
    // The whole case is queued before anything is dispatched. In "shift held" the key is already
    // up again by now, yet the move must still carry KC_SHIFT, the state of its own moment.
    pump();
    std::vector<Expect> want;
    for (const Want& w : c.want)
      want.push_back({h, w.msg, pos(SHORT(x0 + w.dx), 20), w.mp2, kExact});
    EXPECT_TRUE(sequenceIs(want));
    // Starts run 10, 30, 54, 79, 99, 119: the drag case, for instance, starts at 54, ends at 59
    // and hands on 79. The window is 400 wide, so there is room for more cases, but a start beyond
    // its edge would miss it.
    x0 = x + 20;
  }
}

// The second press at the same place arrives as WM_BUTTON1DBLCLK instead of WM_BUTTON1DOWN, and
// its release still gives a WM_BUTTON1UP and a WM_BUTTON1CLICK.
TEST_F(Messages, QuickSecondPressIsDoubleClick) {
  HWND h = window(HWND_DESKTOP, 100, 100, 50, 50);
  // Done before settle(), so that the move this causes is not in the checked log.
  pointTo(h, 10, 10);
  settle();
  for (int i = 0; i < 2; ++i) {
    os2x::pm::inputButton(1, true, 0);
    os2x::pm::inputButton(1, false, 0);
  }
  pump();
  MPARAM p = pos(10, 10);
  EXPECT_TRUE(sequenceIs({{h, WM_BUTTON1DOWN, p, hit(), kExact},
                          {h, WM_BUTTON1UP, p, hit(), kExact},
                          {h, WM_BUTTON1CLICK, p, hit(), kExact},
                          {h, WM_BUTTON1DBLCLK, p, hit(), kExact},
                          {h, WM_BUTTON1UP, p, hit(), kExact},
                          {h, WM_BUTTON1CLICK, p, hit(), kExact}}));
}

// What a procedure saw of one message: its position, and where WinQueryPointerPos and
// WinQueryMsgPos said the pointer was while it ran.
struct PosSeen {
  ULONG msg;
  // All three are in the window's own coordinates, which lets the test compare them directly.
  POINTL mp1, pointer, msgPos;
};
// Lives as long as the process and is cleared neither by settle() nor by the fixture, so whoever
// uses it must empty it first.
std::vector<PosSeen>& posLog() {
  static std::vector<PosSeen> l;
  return l;
}
// Records in posLog() and not in log(), so sequenceIs sees nothing of these windows. Everything
// goes on to WinDefWindowProc, which produces the clicks' default handling and validates paints.
MRESULT EXPENTRY PosProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_MOUSEMOVE || (msg >= WM_BUTTON1DOWN && msg <= WM_BUTTON1DBLCLK) ||
      msg == WM_BUTTON1MOTIONSTART || msg == WM_BUTTON1MOTIONEND || msg == WM_BUTTON1CLICK) {
    PosSeen s{msg, {SHORT1FROMMP(mp1), SHORT2FROMMP(mp1)}, {}, {}};
    WinQueryPointerPos(HWND_DESKTOP, &s.pointer);
    WinQueryMsgPos(0, &s.msgPos);
    // Both queries answer in desktop coordinates. With the window at x 100, a pointer at desktop x
    // 120 becomes 20, the same scale as mp1.
    WinMapWindowPoints(HWND_DESKTOP, hwnd, &s.pointer, 1);
    WinMapWindowPoints(HWND_DESKTOP, hwnd, &s.msgPos, 1);
    posLog().push_back(s);
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

struct OrderCase {
  const char* name;
  // The number beside 'd' and 'u' is not read; a button step happens wherever the last move left
  // the pointer.
  std::vector<std::pair<char, LONG>> steps;  // 'm' x: move to (x, 10); 'd', 'u': button 1
  std::vector<std::pair<ULONG, LONG>> seen;  // message, x of its own moment
};

// Input queued in one batch reaches the window in the order it came, each message with the
// position of its own moment, in mp1 and in what the handler asks PM; moves in a row are one.
TEST_F(Messages, QueuedInputKeepsItsOrderAndItsPositions) {
  // The 4 bytes of window words are needed although PosProc never reads them, because window()
  // stores the fill colour at offset 0.
  ASSERT_TRUE(WinRegisterClass(hab, "POS", PosProc, 0, 4));
  const std::vector<OrderCase> cases = {
      {"moves in a row are the newest", {{'m', 1}, {'m', 2}, {'m', 3}}, {{WM_MOUSEMOVE, 3}}},
      {"a move before a press stays before it",
       {{'m', 20}, {'d', 0}, {'m', 22}},
       {{WM_MOUSEMOVE, 20}, {WM_BUTTON1DOWN, 20}, {WM_MOUSEMOVE, 22}}},
      {"a quick drag keeps its last step before the release",
       {{'m', 10}, {'d', 0}, {'m', 20}, {'m', 30}, {'u', 0}, {'m', 40}},
       {{WM_MOUSEMOVE, 10},
        {WM_BUTTON1DOWN, 10},
        {WM_MOUSEMOVE, 20},
        {WM_BUTTON1MOTIONSTART, 20},
        {WM_MOUSEMOVE, 30},
        {WM_BUTTON1UP, 30},
        {WM_BUTTON1MOTIONEND, 30},
        {WM_MOUSEMOVE, 40}}},
      {"two drags in one batch",
       {{'m', 5}, {'d', 0}, {'m', 15}, {'u', 0}, {'m', 30}, {'d', 0}, {'m', 40}, {'u', 0}},
       {{WM_MOUSEMOVE, 5},
        {WM_BUTTON1DOWN, 5},
        {WM_MOUSEMOVE, 15},
        {WM_BUTTON1MOTIONSTART, 15},
        {WM_BUTTON1UP, 15},
        {WM_BUTTON1MOTIONEND, 15},
        {WM_MOUSEMOVE, 30},
        {WM_BUTTON1DOWN, 30},
        {WM_MOUSEMOVE, 40},
        {WM_BUTTON1MOTIONSTART, 40},
        {WM_BUTTON1UP, 40},
        {WM_BUTTON1MOTIONEND, 40}}},
      {"a repeated report is no move",
       {{'m', 7}, {'d', 0}, {'m', 7}, {'u', 0}},
       {{WM_MOUSEMOVE, 7}, {WM_BUTTON1DOWN, 7}, {WM_BUTTON1UP, 7}, {WM_BUTTON1CLICK, 7}}},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    HWND h = window(HWND_DESKTOP, 100, 100, 200, 50, kNoFill, WS_VISIBLE, 0, "POS");
    os2x::pm::inputPointer(900, 700);  // off the window, so the first move is one
    settle();
    // Comes after settle(), whose pump may still deliver messages to PosProc.
    posLog().clear();
    // No pump between the steps: merging only shows while moves wait together. Moves to 1, 2 and 3
    // become one at 3, but in the quick drag 20 and 30 both stay, with the motion start between
    // them.
    for (const auto& [kind, x] : c.steps) {
      if (kind == 'm') pointTo(h, x, 10);
      if (kind == 'd' || kind == 'u') os2x::pm::inputButton(1, kind == 'd', 0);
    }
    pump();
    std::string want, got;
    // Each expected x is written three times, once per source, so {WM_MOUSEMOVE, 3} becomes
    // "WM_MOUSEMOVE 3,3,3".
    for (const auto& [msg, x] : c.seen)
      want += name(msg) + " " + std::to_string(x) + "," + std::to_string(x) + "," +
              std::to_string(x) + "\n";
    for (const PosSeen& s : posLog()) {
      // a motion message's mp1 is the window's place, not the pointer's
      LONG mp1 =
          s.msg == WM_BUTTON1MOTIONSTART || s.msg == WM_BUTTON1MOTIONEND ? s.pointer.x : s.mp1.x;
      // For the two motion messages the first column repeats pointer.x; their real evidence is the
      // other two columns.
      got += name(s.msg) + " " + std::to_string(mp1) + "," + std::to_string(s.pointer.x) + "," +
             std::to_string(s.msgPos.x) + "\n";
    }
    EXPECT_EQ(got, want) << "message x (mp1, WinQueryPointerPos, WinQueryMsgPos)";
    // The case with a move after its press ends with the button still held. Without this release
    // the next case would begin in the middle of a drag.
    os2x::pm::inputButton(1, false, 0);
    pump();
    WinDestroyWindow(h);
  }
}

// The window the pointer leaves hears of it before the move that takes it elsewhere: to its
// child, to the desktop, or off every window of ours; a move within it, none.
TEST_F(Messages, LeavingAWindowSendsMouseLeaveBeforeTheMove) {
  HWND a = window(HWND_DESKTOP, 100, 100, 80, 40);
  HWND child = window(a, 40, 10, 20, 20);
  settle();
  // WM_MOUSELEAVE is filtered out of the log unless this is set.
  logAll() = true;
  pointTo(a, 5, 5);
  // Nothing is pumped between the two moves, so they merge and only (6,5) is expected.
  pointTo(a, 6, 5);
  pump();
  EXPECT_TRUE(sequenceIs({{a, WM_MOUSEMOVE, pos(6, 5), hit(), kExact}}))
      << "off the windows before: nothing to leave";
  log().clear();
  pointTo(a, 45, 15);  // onto the child, and back out
  // Delivers the move onto the child before the next is queued; otherwise the two would merge and
  // the visit to the child would be lost.
  pump();
  pointTo(a, 8, 5);
  pump();
  EXPECT_TRUE(sequenceIs({{a, WM_MOUSELEAVE, MPFROMHWND(a), MPFROMHWND(child), kExact},
                          {child, WM_MOUSEMOVE, pos(5, 5), hit(), kExact},
                          {child, WM_MOUSELEAVE, MPFROMHWND(child), MPFROMHWND(a), kExact},
                          {a, WM_MOUSEMOVE, pos(8, 5), hit(), kExact}}));
  log().clear();
  os2x::pm::inputPointerLeft();
  // Repeated on purpose: the pointer is already off the windows, so a second report must not send
  // a second leave.
  os2x::pm::inputPointerLeft();
  pump();
  EXPECT_TRUE(sequenceIs({{a, WM_MOUSELEAVE, MPFROMHWND(a), MPFROMHWND(NULLHANDLE), kExact}}))
      << "off every window: one leave, no move";
  POINTL p{};
  WinQueryPointerPos(HWND_DESKTOP, &p);
  // Leaving does not change the stored position: it is still the last one reported, 8 inside a
  // window whose left edge is at 100.
  EXPECT_EQ(p.x, 108);
  log().clear();
  pointTo(a, 10, 5);
  os2x::pm::inputButton(3, true, 0);  // so that the two moves stay two
  os2x::pm::inputPointer(700, 500);   // onto the desktop
  os2x::pm::inputButton(3, false, 0);
  pump();
  EXPECT_TRUE(sequenceIs({{a, WM_MOUSEMOVE, pos(10, 5), hit(), kExact},
                          {a, WM_BUTTON3DOWN, pos(10, 5), hit(), kExact},
                          {a, WM_MOUSELEAVE, MPFROMHWND(a), MPFROMHWND(NULLHANDLE), kExact}}))
      << "the desktop's own messages are not logged";
  logAll() = false;
}

struct WheelCase {
  const char* name;
  // Positive is up, negative is down, and the size is the number of WM_VSCROLL messages expected.
  int steps;
  bool captured;  // b holds the capture
  std::vector<USHORT> commands;
};

// Wheel steps reach the capture window, else the innermost window under the pointer, one
// WM_VSCROLL per step with the window's id and the line command; nothing moves the pointer.
TEST_F(Messages, WheelStepsScrollTheWindowUnderThePointer) {
  // These windows are created directly because WM_VSCROLL carries the window's id in mp1 and
  // window() always gives 0. The distinct ids 5, 7 and 9 show which window the message speaks for.
  HWND top = WinCreateWindow(HWND_DESKTOP, "REC", "", WS_VISIBLE, 100, 100, 80, 40, 0, HWND_TOP, 5,
                             nullptr, nullptr);
  HWND child =
      WinCreateWindow(top, "REC", "", WS_VISIBLE, 10, 10, 20, 20, 0, HWND_TOP, 7, nullptr, nullptr);
  HWND other = WinCreateWindow(HWND_DESKTOP, "REC", "", WS_VISIBLE, 400, 100, 20, 20, 0, HWND_TOP,
                               9, nullptr, nullptr);
  made.insert(made.end(), {top, child, other});
  const std::vector<WheelCase> cases = {
      {"one up", 1, false, {SB_LINEUP}},
      {"three up", 3, false, {SB_LINEUP, SB_LINEUP, SB_LINEUP}},
      {"two down", -2, false, {SB_LINEDOWN, SB_LINEDOWN}},
      {"none", 0, false, {}},
      {"captured", -1, true, {SB_LINEDOWN}},
  };
  for (const WheelCase& c : cases) {
    SCOPED_TRACE(c.name);
    pointTo(child, 5, 5);
    // The pointer stays over child in this case, so only the capture can explain a message
    // reaching the other window.
    if (c.captured) WinSetCapture(HWND_DESKTOP, other);
    settle();
    os2x::pm::inputWheel(c.steps);
    pump();
    HWND to = c.captured ? other : child;
    std::vector<Expect> want;
    for (USHORT cmd : c.commands)
      want.push_back(
          {to, WM_VSCROLL, MPFROMSHORT(c.captured ? 9 : 7), MPFROM2SHORT(0, cmd), kExact});
    EXPECT_TRUE(sequenceIs(want));
    // The move that a release can cause is dropped by the settle() that runs before the next wheel
    // step.
    WinSetCapture(HWND_DESKTOP, NULLHANDLE);
  }
  // Over no window of ours the step goes to the desktop, and nothing of ours hears it.
  os2x::pm::inputPointer(900, 600);
  settle();
  os2x::pm::inputWheel(1);
  pump();
  EXPECT_TRUE(sequenceIs({}));
}

// An owned window hears of the change only while it takes the colour from its owner. ownValue has
// set its own, so nothing changes for it and it must stay silent.
TEST_F(Messages, PresParamChangeReachesOwnedWindowsThatInherit) {
  HWND owner = window(HWND_DESKTOP, 100, 100, 20, 20);
  HWND owned = window(HWND_DESKTOP, 200, 100, 20, 20, kNoFill, WS_VISIBLE, owner);
  HWND ownValue = window(HWND_DESKTOP, 300, 100, 20, 20, kNoFill, WS_VISIBLE, owner);
  LONG own = 0x123456, rgb = 0x3366FF;
  // Set before settle(), which discards the notification that this call itself causes.
  WinSetPresParam(ownValue, PP_FOREGROUNDCOLOR, sizeof own, &own);
  settle();
  // There is no pump() before the check: the notifications arrive while the call is still running.
  ASSERT_TRUE(WinSetPresParam(owner, PP_FOREGROUNDCOLOR, sizeof rgb, &rgb));
  EXPECT_TRUE(
      sequenceIs({{owner, WM_PRESPARAMCHANGED, MPFROMLONG(PP_FOREGROUNDCOLOR), 0, kExact},
                  {owned, WM_PRESPARAMCHANGED, MPFROMLONG(PP_FOREGROUNDCOLOR), 0, kExact}}));
}

// The child's parent and owner are different windows, which shows that clicks go to the owner and
// not up the parent chain. Only the click and context menu messages are passed on, not presses or
// releases, and mp1 stays in the child's coordinates.
TEST_F(Messages, DefaultProcedurePassesClicksToOwner) {
  HWND owner = window(HWND_DESKTOP, 500, 500, 20, 20);
  HWND top = window(HWND_DESKTOP, 100, 100, 50, 50);
  HWND child = window(top, 10, 10, 20, 20, kNoFill, WS_VISIBLE, owner);
  pointTo(child, 5, 5);
  settle();
  os2x::pm::inputButton(1, true, 0);
  os2x::pm::inputButton(1, false, 0);
  os2x::pm::inputButton(2, true, 0);
  os2x::pm::inputButton(2, false, 0);
  pump();
  MPARAM p = pos(5, 5), ctx = MPFROM2SHORT(0, TRUE);
  EXPECT_TRUE(sequenceIs({{child, WM_BUTTON1DOWN, p, hit(), kExact},
                          {child, WM_BUTTON1UP, p, hit(), kExact},
                          {child, WM_BUTTON1CLICK, p, hit(), kExact},
                          {owner, WM_BUTTON1CLICK, p, hit(), kExact},
                          {child, WM_BUTTON2DOWN, p, hit(), kExact},
                          {child, WM_BUTTON2UP, p, hit(), kExact},
                          {child, WM_BUTTON2CLICK, p, hit(), kExact},
                          {owner, WM_BUTTON2CLICK, p, hit(), kExact},
                          {child, WM_CONTEXTMENU, p, ctx, kExact},
                          {owner, WM_CONTEXTMENU, p, ctx, kExact}}));
}

// Spreads a presentation space, the capture and the focus over the descendants, then destroys only
// the top window. Every one of them must be given up, and WM_DESTROY runs from the innermost
// window outwards.
TEST_F(Messages, DestroyTakesChildrenFirstAndReleasesWhatTheyHeld) {
  HWND top = window(HWND_DESKTOP, 100, 100, 50, 50);
  HWND child = window(top, 5, 5, 30, 30);
  HWND grandchild = window(child, 1, 1, 10, 10);
  settle();
  HPS hps = WinGetPS(child);
  ASSERT_NE(hps, NULLHANDLE);
  WinSetCapture(HWND_DESKTOP, grandchild);
  WinSetFocus(HWND_DESKTOP, child);
  // Drops what setting the capture and focus logged, WM_SETFOCUS for one, leaving only the
  // destruction to compare.
  log().clear();
  ASSERT_TRUE(WinDestroyWindow(top));
  EXPECT_TRUE(sequenceIs({{grandchild, WM_DESTROY, 0, 0, kExact},
                          {child, WM_DESTROY, 0, 0, kExact},
                          {top, WM_DESTROY, 0, 0, kExact}}));
  EXPECT_FALSE(WinIsWindow(hab, child));
  EXPECT_FALSE(WinReleasePS(hps)) << "the window's PS went with it";
  EXPECT_EQ(WinGetLastError(hab), ULONG(PMERR_INVALID_HPS));
  EXPECT_EQ(WinQueryCapture(HWND_DESKTOP), NULLHANDLE);
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), NULLHANDLE);
}

// The pointer moves before WM_USER is posted, yet the posted message must be taken first.
TEST_F(Messages, QuitEndsGetMsgAndPostedComesBeforeInput) {
  HWND h = window(HWND_DESKTOP, 100, 100, 50, 50);
  settle();
  pointTo(h, 1, 1);
  WinPostMsg(h, WM_USER, 0, 0);
  QMSG q;
  ASSERT_TRUE(WinGetMsg(hab, &q, 0, 0, 0));
  EXPECT_EQ(q.msg, ULONG(WM_USER));
  ASSERT_TRUE(WinGetMsg(hab, &q, 0, 0, 0));
  EXPECT_EQ(q.msg, ULONG(WM_MOUSEMOVE));
  EXPECT_EQ(q.hwnd, h);
  WinPostMsg(h, WM_QUIT, 0, 0);
  WinPostMsg(h, WM_USER + 1, 0, 0);
  // WM_QUIT makes WinGetMsg return FALSE but still fills q. It does not close the queue: the
  // message posted behind it can be fetched next.
  EXPECT_FALSE(WinGetMsg(hab, &q, 0, 0, 0));
  EXPECT_EQ(q.msg, ULONG(WM_QUIT));
  EXPECT_TRUE(WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(q.msg, ULONG(WM_USER + 1));
  WinPostMsg(h, WM_QUIT, 0, 0);
  EXPECT_FALSE(os2x::pm::pumpMessages(hab));
}

// b is there only as a second candidate, created later and above a; the key must follow the focus
// and not the window order.
TEST_F(Messages, KeysGoToTheFocusWindow) {
  HWND a = window(HWND_DESKTOP, 100, 100, 50, 50);
  HWND b = window(HWND_DESKTOP, 200, 100, 50, 50);
  settle();
  // With everything logged, a stray show or leave message would make the comparison fail too.
  logAll() = true;
  WinSetFocus(HWND_DESKTOP, a);
  os2x::pm::inputKey(0, 'x', 0);
  pump();
  EXPECT_TRUE(sequenceIs({{a, WM_SETFOCUS, MPFROMHWND(0), MPFROMLONG(TRUE), kExact},
                          {a, WM_CHAR, MPFROMSH2CH(KC_CHAR, 1, 0), MPFROM2SHORT('x', 0), kExact}}));
  (void)b;
}

// Returns from WM_PAINT without WinBeginPaint or the default procedure, so the update region is
// not validated here. It also skips the logged() filter, so every message it gets is recorded.
MRESULT EXPENTRY IgnoresPaintProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  log().push_back({hwnd, msg, mp1, mp2});
  return msg == WM_PAINT ? nullptr : WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Without settle(), the log still holds WM_CREATE from window(). The pump has to return after one
// WM_PAINT, and the region must be empty afterwards although the procedure never validated it.
TEST_F(Messages, PaintLeftInvalidDoesNotStallTheQueue) {
  ASSERT_TRUE(WinRegisterClass(hab, "NOVALIDATE", IgnoresPaintProc, 0, 4));
  HWND h = window(HWND_DESKTOP, 100, 100, 10, 10, kNoFill, WS_VISIBLE, 0, "NOVALIDATE");
  WinPostMsg(h, WM_USER, 0, 0);
  EXPECT_TRUE(os2x::pm::pumpMessages(hab));
  EXPECT_TRUE(sequenceIs(
      {{h, WM_CREATE, 0, 0, kExact}, {h, WM_USER, 0, 0, kExact}, {h, WM_PAINT, 0, 0, kExact}}));
  RECTL upd;
  EXPECT_FALSE(WinQueryUpdateRect(h, &upd));
}

TEST_F(Messages, PeekFiltersByWindowAndRange) {
  HWND a = window(HWND_DESKTOP, 100, 100, 10, 10);
  HWND child = window(a, 0, 0, 5, 5);
  HWND b = window(HWND_DESKTOP, 200, 100, 10, 10);
  settle();
  WinPostMsg(b, WM_USER, 0, 0);
  WinPostMsg(child, WM_USER + 1, 0, 0);
  WinPostMsg(a, WM_USER + 2, 0, 0);
  QMSG q;
  // b's message is older but fails the filter. PM_NOREMOVE leaves the child's message in the
  // queue.
  ASSERT_TRUE(WinPeekMsg(hab, &q, a, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(q.hwnd, child) << "the filter window's children count";
  // Equal bounds select a single message number, so a's message is taken from behind the two older
  // ones.
  ASSERT_TRUE(WinPeekMsg(hab, &q, 0, WM_USER + 2, WM_USER + 2, PM_REMOVE));
  EXPECT_EQ(q.hwnd, a);
  EXPECT_FALSE(WinPeekMsg(hab, &q, 0, WM_USER + 2, WM_USER + 2, PM_REMOVE));
  ASSERT_TRUE(WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(q.hwnd, b);
}

// Many windows with a message each: a peek for one finds its own, and none once it is taken,
// however the messages of the others lie around it.
TEST_F(Messages, PeekForOneOfManyWindows) {
  HWND w[4];
  for (int i = 0; i < 4; ++i) w[i] = window(HWND_DESKTOP, 10 * i, 0, 5, 5);
  settle();
  // Queues eight messages, w[0] to w[3] in round 0 and again in round 1, so a window's two
  // messages have three others between them. mp1 holds the round and shows which one was found.
  for (int round = 0; round < 2; ++round)
    for (HWND h : w) WinPostMsg(h, WM_USER, MPFROMLONG(round), 0);
  QMSG q;
  ASSERT_TRUE(WinPeekMsg(hab, &q, w[2], 0, 0, PM_REMOVE));
  EXPECT_EQ(q.hwnd, w[2]);
  EXPECT_EQ(LONGFROMMP(q.mp1), 0);
  ASSERT_TRUE(WinPeekMsg(hab, &q, w[2], 0, 0, PM_REMOVE));
  EXPECT_EQ(LONGFROMMP(q.mp1), 1) << "the second, behind the others'";
  EXPECT_FALSE(WinPeekMsg(hab, &q, w[2], 0, 0, PM_NOREMOVE));
  // The window had run out of messages, and a new one must be found again.
  WinPostMsg(w[2], WM_USER + 1, 0, 0);
  ASSERT_TRUE(WinPeekMsg(hab, &q, w[2], 0, 0, PM_NOREMOVE));
  EXPECT_EQ(q.msg, ULONG(WM_USER + 1));
  int left = 0;
  while (WinPeekMsg(hab, &q, 0, WM_USER, WM_USER + 1, PM_REMOVE)) ++left;
  // Eight posted, two taken for w[2], one added and only peeked at: 8 - 2 + 1 = 7.
  EXPECT_EQ(left, 7);
}

// Paints go parent first, then children from the bottom up. Each child is created at HWND_TOP, so
// kids[0] lies lowest and the plain order is 0, 1, 2.
TEST_F(Messages, PaintsComeInTreeOrderHoweverTheyWereInvalidated) {
  struct Case {
    const char* name;
    std::function<void(HWND top, const HWND* kids)> act;
    std::vector<int> want;  // -1 the top-level window, else a child's index
  };
  auto invalidate = [](HWND h) { WinInvalidateRect(h, nullptr, FALSE); };
  // SWP_NOREDRAW keeps the raise from invalidating anything, so the paints seen come from the
  // case's own calls; show does the same.
  auto raise = [](HWND h) { WinSetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER | SWP_NOREDRAW); };
  auto show = [](HWND h, bool on) {
    WinSetWindowPos(h, 0, 0, 0, 0, 0, (on ? SWP_SHOW : SWP_HIDE) | SWP_NOREDRAW);
  };
  const Case cases[] = {
      {"children invalidated top first",
       [&](HWND, const HWND* k) {
         for (int i = 2; i >= 0; --i) invalidate(k[i]);
       },
       {0, 1, 2}},
      {"parent after a child (it paints over them all)",
       [&](HWND t, const HWND* k) {
         invalidate(k[1]);
         // The parent does not clip its children, so its paint damages all three, and even those
         // never invalidated directly must follow.
         invalidate(t);
       },
       {-1, 0, 1, 2}},
      {"bottom child raised while its paint waits, after a look at the queue",
       [&](HWND t, const HWND* k) {
         WinInvalidateRect(t, nullptr, TRUE);
         QMSG q;
         // Looks at the waiting paints before the raise, so that an order worked out at this
         // moment would be stale: child 0 must now come last.
         WinPeekMsg(hab, &q, 0, 0, 0, PM_NOREMOVE);
         raise(k[0]);
       },
       {-1, 1, 2, 0}},
      {"a waiting child hidden paints once shown again",
       [&](HWND, const HWND* k) {
         invalidate(k[0]);
         invalidate(k[2]);
         show(k[0], false);
       },
       {2}},
      {"shown again without a redraw of its own",
       [&](HWND, const HWND* k) {
         invalidate(k[0]);
         show(k[0], false);
         // Shown with SWP_NOREDRAW, so the one paint expected must stem from the invalidation made
         // before the window was hidden.
         show(k[0], true);
       },
       {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HWND top = window(HWND_DESKTOP, 100, 100, 90, 30);
    HWND kids[3] = {window(top, 0, 0, 30, 30), window(top, 30, 0, 30, 30),
                    window(top, 60, 0, 30, 30)};
    settle();
    c.act(top, kids);
    pump();
    std::vector<Expect> want;
    for (int i : c.want) want.push_back({i < 0 ? top : kids[i], WM_PAINT, 0, 0, kExact});
    EXPECT_TRUE(sequenceIs(want));
    WinDestroyWindow(top);
    log().clear();
  }
}

// Notifications follow the window tree from the bottom up, not the order of creation.
TEST_F(Messages, PresParamChangeReachesOwnedWindowsInTreeOrder) {
  HWND owner = window(HWND_DESKTOP, 100, 100, 20, 20);
  HWND first = window(HWND_DESKTOP, 200, 100, 20, 20, kNoFill, WS_VISIBLE, owner);
  HWND gone = window(HWND_DESKTOP, 250, 100, 20, 20, kNoFill, WS_VISIBLE, owner);
  HWND second = window(HWND_DESKTOP, 300, 100, 20, 20, kNoFill, WS_VISIBLE, owner);
  HWND object = window(HWND_OBJECT, 0, 0, 1, 1, kNoFill, 0, owner);
  ASSERT_NE(object, NULLHANDLE);
  // A destroyed owned window must drop out of the notification without disturbing those on either
  // side.
  WinDestroyWindow(gone);
  // Puts the window created last at the bottom, so that tree order (second, first) differs from
  // creation order.
  WinSetWindowPos(second, HWND_BOTTOM, 0, 0, 0, 0, SWP_ZORDER | SWP_NOREDRAW);
  settle();
  LONG rgb = 0x3366FF;
  ASSERT_TRUE(WinSetPresParam(owner, PP_FOREGROUNDCOLOR, sizeof rgb, &rgb));
  // the object window owned too is not on the desktop: it hears nothing
  EXPECT_TRUE(
      sequenceIs({{owner, WM_PRESPARAMCHANGED, MPFROMLONG(PP_FOREGROUNDCOLOR), 0, kExact},
                  {second, WM_PRESPARAMCHANGED, MPFROMLONG(PP_FOREGROUNDCOLOR), 0, kExact},
                  {first, WM_PRESPARAMCHANGED, MPFROMLONG(PP_FOREGROUNDCOLOR), 0, kExact}}));
}

}  // namespace
