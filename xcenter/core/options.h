// options.h - the command line of xcenter and the settings it reads from the environment, each
// from one table that also gives its help, so that the parser, --help, the man page and the
// README cannot drift apart.
#ifndef XCENTER_OPTIONS_H
#define XCENTER_OPTIONS_H

#include "frontends.h"

#include <functional>
#include <string>
#include <vector>

namespace xc {

struct Options {
  bool help = false, version = false, list = false;
  std::string frontend;   // "" = automatic
  std::string audio;      // "" = MMPM_AUDIO or the default order
  std::string storePath;  // "" = the default store
  int height = 0;         // 0 = as high as the tallest widget, at least 20
  std::string tracePath;
  std::string autostart;  // "on" or "off": install or remove the autostart entry, then end
  FrontendOptions frontendOptions;
};

struct OptionRow {
  const char* name;   // "--frontend"
  const char* alias;  // "-h", or nullptr
  const char* value;  // what the value is called in the help ("N"), nullptr for a flag
  const char* help;   // lines separated by '\n'
  std::function<bool(Options&, const std::string&)> set;  // false: a bad value
};
const std::vector<OptionRow>& optionTable();

// False with *error naming the offending argument.
bool parseOptions(int argc, const char* const* argv, Options* options, std::string* error);
std::string helpText();

// An environment variable that xcenter or the libraries under it read.
struct SettingSpec {
  const char* name;
  const char* fallback;  // what holds while it is unset
  const char* doc;       // one line, as in the README's table
  // Empty when the value is good, else why not (the caller names the variable and the value).
  std::function<std::string(const std::string&)> check;
};
const std::vector<SettingSpec>& settingTable();
// Every setting that is set, checked once; false with *error naming the variable and its value.
bool checkSettings(std::string* error);

}  // namespace xc

#endif
