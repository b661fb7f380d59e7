// paths.h - the user's folders that the bar's own files go into by default: the XDG base
// folders and the home they fall back to.
#ifndef XCENTER_CORE_PATHS_H
#define XCENTER_CORE_PATHS_H

#include <string>

namespace xc::paths {

// HOME when set and not empty, else the user's home in the password database, else ".".
std::string home();

// XDG_CONFIG_HOME when set and not empty, else home()/.config.
std::string configHome();

// XDG_DATA_HOME when set and not empty, else home()/.local/share.
std::string dataHome();

// Why path cannot be kept because it lies in a home that is missing, is no folder or belongs to
// another user than this process's, such as "the home folder /x (HOME) does not exist"; "" when
// the home is a folder of this user or path lies outside it. A missing home is never made: it is
// the user's to make, not the bar's; nothing is made in another user's home.
std::string homeFault(const std::string& path);

}  // namespace xc::paths

#endif
