// The terminal front end's pure pieces: cells, the cell map and input decoding.
#include <gtest/gtest.h>

#include "cells.h"
#include "geometry.h"
#include "term_input.h"

namespace {

using namespace xc::frontends;

TEST(CellMap, CellsToUpperPixels) {
  // A cell is two pixels tall and one wide, so 24 rows give a desktop 48 high while the width
  // stays 80.
  CellMap m{80, 24};
  EXPECT_EQ(m.deskCx(), 80);
  EXPECT_EQ(m.deskCy(), 48);
  // Desktop y grows upwards and a cell maps to its upper pixel, so row r gives 2 * (24 - r) - 1:
  // 47 for row 0, and 1 for row 23, whose lower pixel is 0.
  POINTL top = m.toDesktop(0, 0), bottom = m.toDesktop(79, 23);
  EXPECT_EQ(top.x, 0);
  EXPECT_EQ(top.y, 47);
  EXPECT_EQ(bottom.x, 79);
  EXPECT_EQ(bottom.y, 1);
}

// An event at a cell, with the modifiers held.
TermEvent at(TermEvent::Kind kind, int col, int row, uint32_t kc) {
  // Fields left alone keep their defaults, and TermEvent's == compares them all, so a stray value
  // in a field the kind does not use still fails a case.
  TermEvent e;
  e.kind = kind;
  e.col = col;
  e.row = row;
  e.kc = kc;
  return e;
}
// b is the number in the event, not the code in the report: codes 0, 2 and 1 arrive as buttons 1,
// 2 and 3.
TermEvent button(int b, bool down, int col, int row, uint32_t kc = 0) {
  TermEvent e = at(TermEvent::Button, col, row, kc);
  e.button = b;
  e.down = down;
  return e;
}
TermEvent motion(int col, int row, uint32_t kc = 0) { return at(TermEvent::Pointer, col, row, kc); }
TermEvent wheelEv(int steps, int col, int row, uint32_t kc = 0) {
  TermEvent e = at(TermEvent::Wheel, col, row, kc);
  e.steps = steps;
  return e;
}
// The kind is not set because a new TermEvent is already a Key.
TermEvent keyEv(uint16_t vk, uint16_t ch) {
  TermEvent e;
  e.vk = vk;
  e.ch = ch;
  return e;
}
TermEvent quitEv() {
  TermEvent e;
  // vk and ch stay 0, so the q that quits must not carry its character along.
  e.kind = TermEvent::Quit;
  return e;
}

// The chunks of a case go to one parser in turn, and expected lists the events of all of them
// together, in order.
struct InputCase {
  const char* name;
  std::vector<std::string> chunks;  // as read() returns them
  std::vector<TermEvent> expected;
};

TermEvent shifted(TermEvent e) {
  e.kc |= KC_SHIFT;
  return e;
}

TEST(TermInput, Table) {
  // Reports count cells from 1 and events from 0, so 21;30 becomes column 20, row 29. In the
  // button code 4 adds Shift, 8 Alt, 16 Ctrl and 32 motion: 80 is wheel up, 64, with Ctrl. A
  // broken report is dropped only up to the byte that does not fit, which is then read as a key.
  const InputCase cases[] = {
      {"left press and release",
       {"\x1b[<0;21;30M\x1b[<0;21;30m"},
       {button(1, true, 20, 29), button(1, false, 20, 29)}},
      {"right is PM button 2, middle 3",
       {"\x1b[<2;1;1M\x1b[<1;2;2M"},
       {button(2, true, 0, 0), button(3, true, 1, 1)}},
      {"drag motion", {"\x1b[<32;50;30M"}, {motion(49, 29)}},
      {"modifiers",
       {"\x1b[<16;5;5M\x1b[<4;5;5m\x1b[<8;5;5M"},
       {button(1, true, 4, 4, KC_CTRL), button(1, false, 4, 4, KC_SHIFT),
        button(1, true, 4, 4, KC_ALT)}},
      {"split across reads", {"\x1b[<0;1", "2;3", "M"}, {button(1, true, 11, 2)}},
      {"wheel up (64) and down (65), with Ctrl; sideways (66, 67) and releases not ours",
       {"\x1b[<64;5;5M\x1b[<65;6;5M\x1b[<80;7;5M\x1b[<66;5;5M\x1b[<67;5;5M\x1b[<64;5;5m"},
       {wheelEv(1, 4, 4), wheelEv(-1, 5, 4), wheelEv(1, 6, 4, KC_CTRL)}},
      {"q and Ctrl-C quit", {"q\x03"}, {quitEv(), quitEv()}},
      {"cursor keys and enter",
       {"\x1b[A\x1b[B\r"},
       {keyEv(VK_UP, 0), keyEv(VK_DOWN, 0), keyEv(VK_ENTER, '\r')}},
      {"Esc before a letter", {"\x1bx"}, {keyEv(VK_ESC, 0x1b), keyEv(0, 'x')}},
      {"the bar's keys: Tab, Shift+Tab, Page Up/Down, Home/End both ways, F10, Menu",
       {"\t\x1b[Z\x1b[5~\x1b[6~\x1b[1~\x1b[4~\x1b[H\x1b[F\x1b[21~\x1b[29~"},
       {keyEv(VK_TAB, '\t'), keyEv(VK_BACKTAB, 0), keyEv(VK_PAGEUP, 0), keyEv(VK_PAGEDOWN, 0),
        keyEv(VK_HOME, 0), keyEv(VK_END, 0), keyEv(VK_HOME, 0), keyEv(VK_END, 0), keyEv(VK_MENU, 0),
        keyEv(VK_MENU, 0)}},
      {"Shift+F10", {"\x1b[21;2~"}, {shifted(keyEv(VK_F10, 0))}},
      {"broken mouse report dropped", {"\x1b[<0;5;xa"}, {keyEv(0, 'x'), keyEv(0, 'a')}},
      {"other CSI dropped", {"\x1b[12;3Ra"}, {keyEv(0, 'a')}},
  };
  for (const InputCase& c : cases) {
    // A fresh parser for each case keeps leftover bytes out of the next one; within a case it must
    // be the same one, or the split report would never be completed.
    TermInput in;
    std::vector<TermEvent> got;
    for (const std::string& chunk : c.chunks) {
      auto evs = in.feed(chunk.data(), chunk.size());
      got.insert(got.end(), evs.begin(), evs.end());
    }
    EXPECT_EQ(got.size(), c.expected.size()) << c.name;
    // The size check above does not stop the test, so the shorter length bounds the loop.
    for (size_t i = 0; i < std::min(got.size(), c.expected.size()); ++i)
      EXPECT_TRUE(got[i] == c.expected[i])
          << c.name << ": event " << i << " kind " << got[i].kind << " button " << got[i].button
          << " steps " << got[i].steps << " at " << got[i].col << "," << got[i].row << " vk "
          << got[i].vk;
  }
}

TEST(TermInput, LoneEscapeWaitsThenIsTheEscKey) {
  TermInput in;
  EXPECT_TRUE(in.feed("\x1b", 1).empty());
  ASSERT_TRUE(in.escapePending());
  auto evs = in.flushEscape();
  ASSERT_EQ(evs.size(), 1u);
  EXPECT_TRUE(evs[0] == keyEv(VK_ESC, 0x1b));
  // The flush must also take the ESC out of the buffer, or the next key would be read as the rest
  // of a sequence.
  EXPECT_FALSE(in.escapePending());
}

TEST(Cells, HalfBlocksCarryTwoPixelsAndOnlyChangesAreWritten) {
  DesktopPicture pic;
  pic.reset(2, 4);                                                 // 2 columns, 2 cell rows
  const uint32_t px[] = {0x102030, 0xFF0000, 0x405060, 0x00FF00};  // 2 x 2 surface
  pic.blit({0, 0, 2, 2}, px, 2);                                   // the lower cell row
  CellScreen screen;
  screen.resize(2, 2);
  // A surface's first row is its top one, so 0x102030 becomes the foreground 16;32;48 of the upper
  // half block and 0x405060 below it the background 64;80;96.
  EXPECT_EQ(screen.frame(pic),
            "\x1b[1;1H\x1b[39m\x1b[49m  "  // the upper row: no window there
            "\x1b[2;1H\x1b[38;2;16;32;48m\x1b[48;2;64;80;96m\xe2\x96\x80"
            "\x1b[38;2;255;0;0m\x1b[48;2;0;255;0m\xe2\x96\x80\x1b[39;49m");
  EXPECT_EQ(screen.frame(pic), "") << "nothing changed";
  const uint32_t px2[] = {0x102030, 0xFF0000, 0x405060, 0x0000FF};
  pic.blit({0, 0, 2, 2}, px2, 2);
  // Only the changed cell is sent. Its red foreground is repeated although it stayed the same,
  // because the previous frame ended by resetting both colours.
  EXPECT_EQ(screen.frame(pic),
            "\x1b[2;2H\x1b[38;2;255;0;0m\x1b[48;2;0;0;255m\xe2\x96\x80\x1b[39;49m");
}

TEST(Cells, UncoveredUpperHalfUsesTheLowerHalfBlock) {
  DesktopPicture pic;
  pic.reset(1, 4);
  const uint32_t px[] = {0xABCDEF};
  pic.blit({0, 2, 1, 3}, px, 1);  // desktop row 2 = the lower pixel of the upper cell
  CellScreen screen;
  screen.resize(1, 2);
  std::string f = screen.frame(pic);
  // The lower half block draws its pixel in the foreground, which leaves the default background
  // for the uncovered half.
  EXPECT_NE(f.find("\x1b[1;1H\x1b[38;2;171;205;239m\x1b[49m\xe2\x96\x84"), std::string::npos) << f;
}

// A terminal too small for the bar: the longest wording that fits, never one cut short.
TEST(Cells, TooSmallLineFitsTheTerminalWhole) {
  // The widths sit on the limits: the longest wording takes exactly 91 columns at 91 x 5, so 90
  // gets the next one, and "65x10" needs 5, so 4 columns get nothing.
  const struct {
    LONG cols, rows;
    const char* line;
  } cases[] = {
      {120, 5,
       "xcenter: the terminal is too small for the bar: it needs 65 x 10 cells, this one has 120 "
       "x 5"},
      {91, 5,
       "xcenter: the terminal is too small for the bar: it needs 65 x 10 cells, this one has 91 x "
       "5"},
      {90, 5, "the terminal is too small for the bar: it needs 65 x 10 cells, it has 90 x 5"},
      {60, 8, "too small for the bar: needs 65 x 10, has 60 x 8"},
      {40, 30, "too small: needs 65x10, has 40x30"},
      {32, 30, "needs 65x10 cells"},
      {16, 30, "needs 65x10"},
      {10, 30, "65x10"},
      {4, 30, ""},
      {0, 0, ""},
  };
  for (const auto& c : cases) {
    std::string line = tooSmallLine({65, 10}, c.cols, c.rows);
    EXPECT_EQ(line, c.line) << c.cols << " x " << c.rows;
    // The wordings are plain ASCII, so bytes and columns are the same count.
    EXPECT_LE(line.size(), size_t(c.cols));
  }
}

}  // namespace
