// options.h - the command line of xcenter.
#ifndef XCENTER_OPTIONS_H
#define XCENTER_OPTIONS_H

#include "frontend.h"

#include <string>

namespace xc {

struct Options {
  bool help = false, version = false, list = false;
  std::string frontend;   // "" = automatic
  std::string audio;      // "" = MMPM_AUDIO or the default order
  std::string storePath;  // "" = the default store
  int height = 0;         // 0 = as high as the tallest widget, at least 20
  std::string tracePath;
  FrontendOptions frontendOptions;
};

// False with *error naming the offending argument.
bool parseOptions(int argc, const char* const* argv, Options* options, std::string* error);
std::string helpText();

}  // namespace xc

#endif
