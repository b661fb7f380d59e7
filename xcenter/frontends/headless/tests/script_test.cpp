// The headless script language, line by line.
#include "script.h"

#include <gtest/gtest.h>

namespace {

using xc::script::Command;
using Kind = Command::Kind;

// One script line and what parseLine must make of it. When ok is false only text is compared, so
// kind and the numbers of such a row are placeholders.
struct Case {
  const char* line;
  bool ok;
  Kind kind;
  LONG a, b, c, d, n;  // move: a b; drag: a b c d n; drop: a = fg, b = rgb; wait, wheel: a
  const char* text;    // shot file, or a part of the error
};

// Besides one good form of each command, the rows pin the edges: a tab before and a carriage
// return after the words, a negative coordinate, upper-case command names refused, and one
// argument too few or too many.
const Case kCases[] = {
    {"", true, Kind::None, 0, 0, 0, 0, 0, ""},
    {"   # only a comment", true, Kind::None, 0, 0, 0, 0, 0, ""},
    {"move 10 5", true, Kind::Move, 10, 5, 0, 0, 0, ""},
    {"move -3 7   # off the left edge", true, Kind::Move, -3, 7, 0, 0, 0, ""},
    {"\tmove 1 2\r", true, Kind::Move, 1, 2, 0, 0, 0, ""},
    {"down", true, Kind::Down, 0, 0, 0, 0, 0, ""},
    {"up", true, Kind::Up, 0, 0, 0, 0, 0, ""},
    {"click", true, Kind::Click, 0, 0, 0, 0, 0, ""},
    {"middle", true, Kind::Middle, 0, 0, 0, 0, 0, ""},
    {"middle 2", false, Kind::None, 0, 0, 0, 0, 0, "usage: middle"},
    {"drag 20 3 60 3 8", true, Kind::Drag, 20, 3, 60, 3, 8, ""},
    {"drop fg 3366FF", true, Kind::Drop, 1, 0x3366FF, 0, 0, 0, ""},
    {"drop bg 00ff00", true, Kind::Drop, 0, 0x00FF00, 0, 0, 0, ""},
    {"wheel up", true, Kind::Wheel, 1, 0, 0, 0, 0, ""},
    {"wheel down  # one step", true, Kind::Wheel, -1, 0, 0, 0, 0, ""},
    {"wheel", false, Kind::None, 0, 0, 0, 0, 0, "usage: wheel up|down"},
    {"wheel left", false, Kind::None, 0, 0, 0, 0, 0, "\"left\" is neither up nor down"},
    {"wheel up 2", false, Kind::None, 0, 0, 0, 0, 0, "usage: wheel up|down"},
    {"wait 250", true, Kind::Wait, 250, 0, 0, 0, 0, ""},
    {"shot out.png", true, Kind::Shot, 0, 0, 0, 0, 0, "out.png"},
    {"shot my pictures/a.png  # comment", true, Kind::Shot, 0, 0, 0, 0, 0, "my pictures/a.png"},
    {"shotbar bar.png", true, Kind::ShotBar, 0, 0, 0, 0, 0, "bar.png"},
    {"reload", true, Kind::Reload, 0, 0, 0, 0, 0, ""},
    {"quit", true, Kind::Quit, 0, 0, 0, 0, 0, ""},
    {"jump 1 2", false, Kind::None, 0, 0, 0, 0, 0, "unknown command \"jump\""},
    {"MOVE 1 2", false, Kind::None, 0, 0, 0, 0, 0, "unknown command"},
    {"move 1", false, Kind::None, 0, 0, 0, 0, 0, "usage: move X Y"},
    {"move 1 2 3", false, Kind::None, 0, 0, 0, 0, 0, "usage: move X Y"},
    {"move 1 two", false, Kind::None, 0, 0, 0, 0, 0, "\"two\" is not a coordinate"},
    {"move 1.5 2", false, Kind::None, 0, 0, 0, 0, 0, "not a coordinate"},
    {"click now", false, Kind::None, 0, 0, 0, 0, 0, "usage: click"},
    {"drag 1 2 3 4", false, Kind::None, 0, 0, 0, 0, 0, "usage: drag X1 Y1 X2 Y2 N"},
    {"drag 1 2 3 4 0", false, Kind::None, 0, 0, 0, 0, 0, "number of moves"},
    {"drop fg 3366F", false, Kind::None, 0, 0, 0, 0, 0, "not a colour RRGGBB"},
    {"drop fg #3366FF", false, Kind::None, 0, 0, 0, 0, 0,
     "usage: drop fg|bg RRGGBB"},  // "#" starts a comment
    {"drop middle 3366FF", false, Kind::None, 0, 0, 0, 0, 0, "neither fg nor bg"},
    {"wait -1", false, Kind::None, 0, 0, 0, 0, 0, "milliseconds"},
    {"wait", false, Kind::None, 0, 0, 0, 0, 0, "usage: wait MS"},
    {"shot", false, Kind::None, 0, 0, 0, 0, 0, "usage: shot FILE"},
    {"shot   # no file", false, Kind::None, 0, 0, 0, 0, 0, "usage: shot FILE"},
    {"echo step 2 done", true, Kind::Echo, 0, 0, 0, 0, 0, "step 2 done"},
    {"echo", false, Kind::None, 0, 0, 0, 0, 0, "usage: echo TEXT"},
};

TEST(HeadlessScript, LineTable) {
  for (const Case& t : kCases) {
    // A fresh Command and error for each row, so nothing left by one line can make the next one
    // pass.
    Command c;
    std::string error;
    bool ok = xc::script::parseLine(t.line, &c, &error);
    // Fatal, unlike the checks below: a wrong verdict ends the test and the remaining rows do not
    // run. Past this point ok equals t.ok, so the branch on it picks the right columns.
    ASSERT_EQ(ok, t.ok) << "\"" << t.line << "\": " << error;
    if (!ok) {
      // A part of the message is enough: "move 1.5 2" reports "1.5" in quotes and is matched by
      // "not a coordinate". An empty text would match any message, so a row that expects a failure
      // needs some wording.
      EXPECT_NE(error.find(t.text), std::string::npos) << "\"" << t.line << "\" gave " << error;
      continue;
    }
    EXPECT_EQ(c.kind, t.kind) << t.line;
    // Chosen by the parsed kind, which decides how the columns a to n are read. A wrong kind has
    // already been reported above, but does not stop the row.
    switch (c.kind) {
      case Kind::Move:
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments. Comparing whole vectors shows all the values in one failure.
        EXPECT_EQ((std::vector<LONG>{c.x1, c.y1}), (std::vector<LONG>{t.a, t.b})) << t.line;
        break;
      case Kind::Drag:
        EXPECT_EQ((std::vector<LONG>{c.x1, c.y1, c.x2, c.y2, c.steps}),
                  (std::vector<LONG>{t.a, t.b, t.c, t.d, t.n}))
            << t.line;
        break;
      case Kind::Drop:
        EXPECT_EQ(c.foreground, t.a == 1) << t.line;
        // Compared as a number, so the case of the hex digits does not matter: "00ff00" must equal
        // 0x00FF00.
        EXPECT_EQ(c.rgb, t.b) << t.line;
        break;
      case Kind::Wait:
        // The column is signed and ms is not; the cast makes both sides the same type.
        EXPECT_EQ(c.ms, ULONG(t.a)) << t.line;
        break;
      case Kind::Wheel:
        EXPECT_EQ(c.wheel, t.a) << t.line;
        break;
      case Kind::Shot:
      case Kind::ShotBar:
      case Kind::Echo:
        // One side is a std::string, so this compares characters and not pointers.
        EXPECT_EQ(c.file, t.text) << t.line;
        break;
      // The kinds that end here take no arguments, so the check of the kind is all they need.
      default:
        break;
    }
  }
}

}  // namespace
