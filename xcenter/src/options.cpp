// options.cpp - command-line parsing and the help text.
#include "options.h"

#include "mmbase.h"
#include "store.h"

#include <cstdlib>
#include <functional>
#include <map>

namespace xc {
namespace {

// Takes plain decimal digits only, so "-5", "+5" and "5 " are refused, while "007" passes as 7.
// *out is written only when the value lies within lo to hi, both included.
bool toInt(const std::string& s, int lo, int hi, int* out) {
  // At most six digits, so atoi sees no more than 999999 and cannot overflow; this also refuses a
  // longer run of leading zeros such as "0000020".
  if (s.empty() || s.size() > 6) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  int v = std::atoi(s.c_str());
  if (v < lo || v > hi) return false;
  *out = v;
  return true;
}

using Setter = std::function<bool(Options&, const std::string&)>;

// Options that take a value, each with a setter that stores it and returns false for one it
// refuses; parseOptions then words the error. The map is built on the first call and shared by
// later ones.
const std::map<std::string, Setter>& valueOptions() {
  static const std::map<std::string, Setter> m = {
      {"--frontend",
       [](Options& o, const std::string& v) {
         // Stored before the check, so after a refusal the field holds the empty value; a caller
         // should not go on with Options once parseOptions has failed.
         o.frontend = v;
         return !v.empty();
       }},
      {"--audio",
       [](Options& o, const std::string& v) {
         o.audio = v;
         return !v.empty();
       }},
      {"--store",
       [](Options& o, const std::string& v) {
         o.storePath = v;
         return !v.empty();
       }},
      {"--trace",
       [](Options& o, const std::string& v) {
         o.tracePath = v;
         return !v.empty();
       }},
      {"--script",
       [](Options& o, const std::string& v) {
         o.frontendOptions.scriptPath = v;
         return !v.empty();
       }},
      {"--height", [](Options& o, const std::string& v) { return toInt(v, 1, 1000, &o.height); }},
      {"--scale",
       [](Options& o, const std::string& v) { return toInt(v, 1, 16, &o.frontendOptions.scale); }},
  };
  return m;
}

// Each entry writes its field outright, so the later of two options wins: "--top --bottom" leaves
// barAtTop false, and "--headless" after "--frontend terminal" selects headless.
const std::map<std::string, std::function<void(Options&)>>& flagOptions() {
  static const std::map<std::string, std::function<void(Options&)>> m = {
      {"--help", [](Options& o) { o.help = true; }},
      {"-h", [](Options& o) { o.help = true; }},
      {"--version", [](Options& o) { o.version = true; }},
      {"--list", [](Options& o) { o.list = true; }},
      {"--headless", [](Options& o) { o.frontend = "headless"; }},
      {"--no-top", [](Options& o) { o.frontendOptions.onTop = false; }},
      {"--top", [](Options& o) { o.frontendOptions.barAtTop = true; }},
      {"--bottom", [](Options& o) { o.frontendOptions.barAtTop = false; }},
  };
  return m;
}

}  // namespace

bool parseOptions(int argc, const char* const* argv, Options* o, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i], value;
    bool inlineValue = false;
    size_t eq = arg.find('=');
    // Splits at the first '=': "--store=a=b" gives the option "--store" and the value "a=b".
    // inlineValue tells "--store=", an empty value that the setter refuses, from "--store", which
    // takes the next argument.
    if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      inlineValue = true;
    }
    // A flag given a value, such as "--list=1", falls through to valueOptions, is not found there
    // and is reported as unknown.
    if (auto f = flagOptions().find(arg); f != flagOptions().end() && !inlineValue) {
      f->second(*o);
      continue;
    }
    auto v = valueOptions().find(arg);
    if (v == valueOptions().end()) {
      *error = "unknown option " + std::string(argv[i]) + " (see xcenter --help)";
      return false;
    }
    if (!inlineValue) {
      if (i + 1 >= argc) {
        *error = arg + " needs a value";
        return false;
      }
      // Taken whatever it looks like: "--script -" works this way, and "--store --list" names a
      // store called "--list".
      value = argv[++i];
    }
    if (!v->second(*o, value)) {
      *error = "bad value for " + arg + ": \"" + value + "\"";
      return false;
    }
  }
  // Done after the loop, so the order of options does not matter and a front end named by the user
  // is kept.
  if (o->frontend.empty() && !o->frontendOptions.scriptPath.empty()) o->frontend = "headless";
  return true;
}

// Put together at run time, because the front-end names depend on the build and the folder shown
// for mmpm2.ini on the environment.
std::string helpText() {
  std::string names;
  for (const std::string& n : frontendNames()) names += (names.empty() ? "" : "|") + n;
  return "Usage: xcenter [OPTION]...\n"
         "A desktop bar that shows XCenter widget plug-ins, such as Master Volume.\n\n"
         "  --frontend " +
         names +
         "\n"
         "                      where to show the bar (default: window when a display is there,\n"
         "                      else terminal in a terminal, else headless)\n"
         "  --headless          the same as --frontend headless\n"
         "  --script FILE|-     headless: run the input commands of FILE (- = standard input)\n"
         "  --trace FILE        write one line per audio query, set and play, saved setup string\n"
         "                      and plug-in init error\n"
         "  --audio NAME        audio backend, or a comma list tried in order\n"
         "                      (embedded, pulse, alsa; default: MMPM_AUDIO, else automatic)\n"
         "  --store FILE        the widget store (default: " +
         WidgetStore::defaultPath() +
         ")\n"
         "  --height N          the height the bar gives its widgets (default: the tallest\n"
         "                      widget's, at least 20)\n"
         "  --top, --bottom     dock the bar at the top or the bottom of the screen (default)\n"
         "  --no-top            window: do not keep the bar above other windows\n"
         "  --scale N           window: pixels per PM pixel (default: from the display)\n"
         "  --list              list the plug-in folders and modules as their files say (no\n"
         "                      module code runs), those refused and why, and the audio backend\n"
         "  --version           show the version\n"
         "  --help              show this help\n\n"
         "Plug-ins are looked for in XCENTER_PLUGINS (folders separated by ':'), then in the\n"
         "installation's and the build tree's plug-in folders.\n"
         "The master volume is kept in mmpm2.ini in the folder MMBASE names; when MMBASE is\n"
         "not set, in " +
         mmbase::defaultFolder() +
         ".\n"
         "Exit status: 0 at an orderly end, 1 when the bar cannot start, 2 for a bad option or\n"
         "script line, 128 + the signal number after SIGINT or SIGTERM.\n";
}

}  // namespace xc
