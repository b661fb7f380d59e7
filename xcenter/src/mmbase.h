// mmbase.h - the multimedia folder (MMBASE) whose mmpm2.ini keeps the master volume between
// runs. An MMBASE that the user set is used as it is.
#ifndef XCENTER_MMBASE_H
#define XCENTER_MMBASE_H

#include <string>

namespace xc::mmbase {

// $XDG_DATA_HOME/xcenter/mmos2, XDG_DATA_HOME defaulting to ~/.local/share.
std::string defaultFolder();
// When MMBASE is unset: sets it for this process to defaultFolder() and creates the folder.
// Call before the first multimedia call, so that the audio backend starts from its ini.
bool useDefaultIfUnset(std::string* error);
// When the folder of MMBASE has no mmpm2.ini and MMBASE is ours, writes one holding
// "mastervolume=<the current master volume>\r\n".
bool createIniIfMissing(std::string* error);

}  // namespace xc::mmbase

#endif
