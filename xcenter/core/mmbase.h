// mmbase.h - the multimedia folder (MMBASE) whose mmpm2.ini keeps the master volume between
// runs. An MMBASE that the user set is used as it is.
#ifndef XCENTER_MMBASE_H
#define XCENTER_MMBASE_H

#include <string>

namespace xc::mmbase {

// $XDG_DATA_HOME/xcenter/mmos2, XDG_DATA_HOME defaulting to ~/.local/share.
std::string defaultFolder();
// Call before the first multimedia call, so that the audio backend starts from its ini. When
// MMBASE is unset: creates defaultFolder() and sets MMBASE to it for this process. Returns ""
// when the volume can be kept, else one line saying why it cannot; the bar runs either way.
std::string prepare();
// When the folder of MMBASE has no mmpm2.ini and MMBASE is ours, writes one holding
// "mastervolume=<the current master volume>\r\n".
bool createIniIfMissing(std::string* error);

// "" when files can be written in dir (or in the nearest folder above it that exists, where it
// will be made), else why not.
std::string cannotWriteIn(const std::string& dir);

}  // namespace xc::mmbase

#endif
