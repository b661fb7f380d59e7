// autostart.h - the XDG autostart entry that starts the bar with the desktop session.
#ifndef XCENTER_AUTOSTART_H
#define XCENTER_AUTOSTART_H

#include <string>

namespace xc::autostart {

// $XDG_CONFIG_HOME/autostart/xcenter.desktop, XDG_CONFIG_HOME defaulting to ~/.config.
std::string entryPath();
// The entry that starts the program at `program` (an absolute path).
std::string entryText(const std::string& program);
// Writes the entry for the running program (on) or removes it (off); *said tells what was done,
// *error why it could not be.
bool apply(bool on, std::string* said, std::string* error);

}  // namespace xc::autostart

#endif
