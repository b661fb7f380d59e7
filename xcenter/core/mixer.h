// mixer.h - the sound mixer that "Mixer…" in the bar's menu starts: the user's own command
// (XCENTER_MIXER), else the first well-known mixer that is installed.
#ifndef XCENTER_MIXER_H
#define XCENTER_MIXER_H

#include <string>
#include <vector>

namespace xc::mixer {

// XCENTER_MIXER split at blanks, when it is set and not blank. Else, on a desktop with a display,
// the first found on PATH of pavucontrol, pwvucontrol, and alsamixer in a terminal that can show
// in this session (x-terminal-emulator where it leads to one, else xterm with DISPLAY, foot, or
// one of the terminals that speak both X11 and Wayland); empty when there is none.
std::vector<std::string> command();

// The program as exec will run it: a name with a "/" as it stands, else the first executable
// file of that name in PATH; "" when there is none.
std::string findProgram(const std::string& name);

// Runs argv[0] with argv as its arguments, without a shell, in a session of its own, with
// standard input and output on /dev/null, and does not wait for it. False with *error when it
// cannot be started.
bool start(const std::vector<std::string>& argv, std::string* error);

}  // namespace xc::mixer

#endif
