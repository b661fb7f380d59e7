// window_display.h - whether the display the window front end would use answers, within a
// deadline: a server that takes the connection and never replies (stopped) must not hang the
// start.
#ifndef XC_FRONTENDS_WINDOW_DISPLAY_H
#define XC_FRONTENDS_WINDOW_DISPLAY_H

#include <xcb/xcb.h>

#include <string>

namespace xc {

// How long a display may take to answer a new connection before it counts as dead.
constexpr int kDisplayAnswerMs = 3000;

// True when the display that the window front end uses (X11 through DISPLAY) answers; else
// false with *why (when given) saying what is wrong.
bool windowDisplayAnswers(std::string* why);
// What is wrong with the display named in the environment, for the user.
std::string displayProblem();
// A connection to the X server `display` names (its screen number in *screen), made on a thread
// of its own and waited for at most `ms`: a server that takes the connection and never answers
// (stopped, hung) gives null and *why, and the thread is left to end whenever the server answers
// (its connection then closed). A connection that failed at once is returned as xcb_connect
// returns it, with its error.
xcb_connection_t* connectWithin(const std::string& display, int ms, int* screen, std::string* why);

}  // namespace xc

#endif
