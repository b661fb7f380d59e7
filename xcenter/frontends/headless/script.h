// script.h - the headless script language: one command a line, "#" starts a comment,
// coordinates in the first widget's window (origin lower left, y up).
//
//   move X Y | down | up | click | middle | drag X1 Y1 X2 Y2 N | drop fg RRGGBB | drop bg RRGGBB
//   wheel up | wheel down | wait MS | shot FILE | shotbar FILE | echo TEXT | reload | quit
//
// echo prints TEXT on standard output once the commands before it have taken effect, so that
// whoever drives the bar knows when they have.
#ifndef XCENTER_HEADLESS_SCRIPT_H
#define XCENTER_HEADLESS_SCRIPT_H

#define INCL_WIN
#include <os2.h>

#include <string>

namespace xc::script {

struct Command {
  enum class Kind {
    None,
    Move,
    Down,
    Up,
    Click,
    Middle,  // a click of the middle button (PM's button 3)
    Drag,
    Drop,
    Wheel,
    Wait,
    Shot,
    ShotBar,
    Echo,
    Reload,
    Quit
  };
  Kind kind = Kind::None;
  LONG x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  LONG steps = 0;           // drag: number of moves
  bool foreground = false;  // drop fg
  LONG rgb = 0;             // drop: 0xRRGGBB
  int wheel = 0;            // wheel: +1 up, -1 down
  ULONG ms = 0;             // wait
  std::string file;         // shot, shotbar; echo: the text
};

// One line: Kind::None for an empty or comment line; false with *error for a bad one.
bool parseLine(const std::string& line, Command* command, std::string* error);

}  // namespace xc::script

#endif
