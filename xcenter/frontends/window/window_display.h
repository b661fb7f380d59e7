// window_display.h - whether the display the window front end would use answers, within a
// deadline: a server that takes the connection and never replies (stopped) must not hang the
// start.
#ifndef XC_FRONTENDS_WINDOW_DISPLAY_H
#define XC_FRONTENDS_WINDOW_DISPLAY_H

#include <string>

namespace xc {

// How long a display may take to answer a new connection before it counts as dead.
constexpr int kDisplayAnswerMs = 3000;

// True when the display that the window front end uses (X11 through DISPLAY) answers; else
// false with *why (when given) saying what is wrong.
bool windowDisplayAnswers(std::string* why);
// What is wrong with the display named in the environment, for the user.
std::string displayProblem();
// False with *why when the X server `display` names takes a connection but sends nothing back to
// its setup request within `ms`. True when it answers (whatever it answers: xcb then says what is
// wrong), or when the name is not one we can reach without xcb (xcb then tries it).
bool xServerAnswersWithin(const char* display, int ms, std::string* why);

}  // namespace xc

#endif
