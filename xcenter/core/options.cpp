// options.cpp - the command line and the environment, each parsed from its one table.
#include "options.h"

#include "mmbase.h"
#include "store.h"

#include <os2x/mdm.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>

namespace xc {
namespace {

// Decimal digits only, within lo..hi; no sign, no wrap.
bool toInt(const std::string& s, long long lo, long long hi, long long* out) {
  // The 18-digit limit keeps the sum below from overflowing: the largest such number,
  // 999999999999999999, is still well under the limit of long long. Leading zeros count as digits,
  // so "007" gives 7, but nineteen zeros are refused.
  if (s.empty() || s.size() > 18) return false;
  long long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  // *out is written only after this check, so a refused value leaves the caller's field as it was.
  // --monitor relies on that when it goes on to try the text as an output name.
  if (v < lo || v > hi) return false;
  *out = v;
  return true;
}

// Parses through the long long overload, which is picked because v is a long long. Since lo and hi
// are ints, a value that passes the range check fits, and the cast below loses nothing.
bool toInt(const std::string& s, int lo, int hi, int* out) {
  long long v = 0;
  if (!toInt(s, lo, hi, &v)) return false;
  *out = int(v);
  return true;
}

// One of words; its index in *out.
bool oneOf(const std::string& s, std::initializer_list<const char*> words, int* out) {
  // The index counts from 0 in the order of the list, and callers give it meaning, so reordering
  // the words at a call changes what an option does.
  int i = 0;
  for (const char* w : words) {
    // The comma makes the result true whatever the index is; returning the assignment itself would
    // turn a match on the first word, index 0, into a failure.
    if (s == w) return *out = i, true;
    ++i;
  }
  return false;
}

// The field is overwritten even when the value is empty and so refused; parseOptions gives up at
// that point.
bool text(std::string* field, const std::string& v) {
  *field = v;
  return !v.empty();
}

// An output's name as the compositor gives it (DP-1, HDMI-A-1): a letter first, no blanks.
bool outputName(const std::string& v, Options* o) {
  // The leading letter keeps numbers and names apart: "64", too high for a monitor number, is not
  // taken for an output name either. The cast to unsigned char is needed because isalpha is
  // undefined for negative char values.
  if (v.empty() || v.size() > 64 || !std::isalpha(static_cast<unsigned char>(v[0]))) return false;
  for (char c : v)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.')
      return false;
  o->frontendOptions.monitorName = v;
  return true;
}

// A script must be there and readable now: a run that reads nothing would end as if it worked.
bool readableScript(const std::string& path) {
  // "-" stands for standard input, so there is no path to open.
  if (path == "-") return true;
  // O_NONBLOCK matters for a FIFO: a plain open for reading would wait until someone opens it for
  // writing, and option parsing would hang there.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st = {};
  // Opening a folder read-only succeeds on Linux, so the open alone does not prove that there is a
  // script to read.
  bool ok = fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
  ::close(fd);
  return ok;
}

// Finds the reason after readableScript has already said no, by asking again. The last return
// covers a file that passes both tests here although the open failed, for example because the
// process had no file descriptor left.
std::string scriptProblem(const std::string& path) {
  struct stat st = {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return "it is a folder";
  if (::access(path.c_str(), R_OK) != 0) return std::strerror(errno);
  return "it cannot be opened";
}

// Breaks text at spaces into lines of at most width characters (a longer word stays whole).
std::string wrapped(const std::string& text, size_t width) {
  // Replacing a space by a newline keeps the length, so positions in out and text agree and
  // lineStart serves for both. With width 5, "aa bb cc" first gives "aa bb "; "cc" would end at 8,
  // which is over 5, so the last space becomes the newline and lineStart moves to 6.
  std::string out;
  size_t lineStart = 0;
  for (size_t at = 0, next; at < text.size(); at = next + 1) {
    next = std::min(text.find(' ', at), text.size());
    // The test at > lineStart keeps a break from being made before the first word of a line. That
    // lets an overlong word stand alone, and it also means that out is not empty when back() is
    // used.
    if (at > lineStart && next - lineStart > width) out.back() = '\n', lineStart = at;
    out += text.substr(at, next - at) + (next < text.size() ? " " : "");
  }
  return out;
}

// The audio backends of this build, as a list for a message.
std::string backendList() {
  std::string names;
  for (const std::string& n : os2x::mdm::availableBackends())
    names += (names.empty() ? "" : ", ") + n;
  return names;
}

// Whether each name of a comma list is a backend of this build; else the first that is not.
bool knownBackends(const std::string& list, std::string* unknown = nullptr) {
  const std::vector<std::string> known = os2x::mdm::availableBackends();
  size_t start = 0;
  // The comparison is <= so that the piece after a trailing comma is looked at too: "alsa," yields
  // "alsa" and then an empty name, which is refused unless the build lists such a backend. An
  // empty list is one empty name in the same way.
  while (start <= list.size()) {
    size_t end = std::min(list.find(',', start), list.size());
    std::string name = list.substr(start, end - start);
    if (std::find(known.begin(), known.end(), name) == known.end()) {
      if (unknown) *unknown = name;
      return false;
    }
    start = end + 1;
  }
  return true;
}

// The front ends of this build, in the order of the automatic choice.
const char* frontendHelp() {
  // The string is static because the option table keeps the bare pointer from c_str(); a local
  // string would leave that pointer dangling.
  static const std::string help = [] {
    const std::vector<FrontendEntry>& table = frontendTable();
    std::string names, choice;
    // Three entries a, b and c become "a, b or c" in names, while their whenAutomatic texts are
    // chained with ", else ". The table's order is therefore visible to the user.
    for (size_t i = 0; i < table.size(); ++i) {
      names += (i == 0 ? "" : i + 1 == table.size() ? " or " : ", ") + std::string(table[i].name);
      choice += (i == 0 ? "" : ", else ") + std::string(table[i].whenAutomatic);
    }
    // The newlines made here are the ones that helpText splits at to indent the following lines.
    return wrapped("where to show the bar: " + names + " (default: " + choice + ")", 73);
  }();
  return help.c_str();
}

}  // namespace

// The table is built on the first call and shared by the parser, the help and the error messages.
// A setter writes straight into Options and returns whether the value was good. Flag setters must
// come out true as well, which is why those that store false negate the assignment or add ",
// true".
const std::vector<OptionRow>& optionTable() {
  static const std::vector<OptionRow> table = {
      {"--frontend", nullptr, "NAME", frontendHelp(),
       [](Options& o, const std::string& v) { return text(&o.frontend, v); }},
      {"--headless", nullptr, nullptr, "the same as --frontend headless",
       [](Options& o, const std::string&) { return o.frontend = "headless", true; }},
      {"--script", nullptr, "FILE|-",
       "headless: run the input commands of FILE (- = standard input)",
       [](Options& o, const std::string& v) {
         o.frontendOptions.scriptPath = v;
         return !v.empty() && readableScript(v);
       }},
      {"--trace", nullptr, "FILE",
       "write one line per audio query, set and play, saved setup string\n"
       "and plug-in init error",
       [](Options& o, const std::string& v) { return text(&o.tracePath, v); }},
      {"--audio", nullptr, "NAME",
       "audio backend, or a comma list tried in order\n"
       "(embedded, pulse, alsa; default: MMPM_AUDIO, else automatic)",
       [](Options& o, const std::string& v) { return text(&o.audio, v) && knownBackends(v); }},
      {"--store", nullptr, "FILE", "the widget store (default: $XDG_CONFIG_HOME/xcenter/widgets)",
       [](Options& o, const std::string& v) { return text(&o.storePath, v); }},
      {"--height", nullptr, "N",
       "the height the bar gives its widgets, 1 to 1000 (default: the tallest\n"
       "widget's, at least 20)",
       [](Options& o, const std::string& v) { return toInt(v, 1, 1000, &o.height); }},
      {"--top", nullptr, nullptr, "dock the bar at the top edge of the screen",
       [](Options& o, const std::string&) { return o.frontendOptions.barAtTop = true; }},
      {"--bottom", nullptr, nullptr, "dock the bar at the bottom edge of the screen (default)",
       [](Options& o, const std::string&) { return !(o.frontendOptions.barAtTop = false); }},
      {"--length", nullptr, "full|compact",
       "the whole edge (default), or only as long as the widgets",
       [](Options& o, const std::string& v) {
         // "full" sets compact to false, so the comma and true are needed to keep that from being
         // reported as a bad value.
         int i = 0;
         return oneOf(v, {"full", "compact"}, &i) && ((o.frontendOptions.compact = i == 1), true);
       }},
      {"--align", nullptr, "start|centre|end",
       "where a compact bar sits on its edge (default: start, the left end)",
       [](Options& o, const std::string& v) {
         // Both word lists must keep the same order, because they share the index: start and left
         // are 0, centre and center 1, end and right 2. The second spelling is accepted though the
         // help does not list it.
         return oneOf(v, {"start", "centre", "end"}, &o.frontendOptions.align) ||
                oneOf(v, {"left", "center", "right"}, &o.frontendOptions.align);
       }},
      {"--monitor", nullptr, "N",
       "window, wayland: dock on monitor N, 0 to 63 (default: the primary monitor);\n"
       "wayland: or on the output of that name (HDMI-A-1)",
       [](Options& o, const std::string& v) {
         // The number is tried first. "1" sets monitor, "HDMI-A-1" fails as a number and goes to
         // monitorName, and "64" fails both ways.
         return toInt(v, 0, 63, &o.frontendOptions.monitor) || outputName(v, &o);
       }},
      {"--scale", nullptr, "N",
       "window: screen pixels per bar pixel, 1 to 16 (default: GDK_SCALE, else\n"
       "the X resource Xft.dpi / 96, else the display's DPI / 96, else 1)",
       [](Options& o, const std::string& v) { return toInt(v, 1, 16, &o.frontendOptions.scale); }},
      {"--no-top", nullptr, nullptr, "window: do not keep the bar above other windows",
       [](Options& o, const std::string&) { return !(o.frontendOptions.onTop = false); }},
      {"--autostart", nullptr, "on|off",
       "start the bar with the desktop session from now on, or no longer\n"
       "(writes or removes $XDG_CONFIG_HOME/autostart/xcenter.desktop), then end",
       [](Options& o, const std::string& v) {
         // Only membership matters here; the index is dropped and the word itself is stored.
         int i = 0;
         return oneOf(v, {"on", "off"}, &i) && text(&o.autostart, v);
       }},
      {"--list", nullptr, nullptr,
       "list the plug-in folders and modules as their files say (no\n"
       "module code runs), those refused and why, and the audio backend",
       [](Options& o, const std::string&) { return o.list = true; }},
      {"--version", nullptr, nullptr, "show the version",
       [](Options& o, const std::string&) { return o.version = true; }},
      {"--help", "-h", nullptr, "show this help",
       [](Options& o, const std::string&) { return o.help = true; }},
  };
  return table;
}

namespace {

// Names must match in full, with no abbreviations. The pointer stays valid after the call because
// it points into the static table.
const OptionRow* findOption(const std::string& arg) {
  for (const OptionRow& o : optionTable())
    if (arg == o.name || (o.alias && arg == o.alias)) return &o;
  return nullptr;
}

// What the option takes, from its row: the words of a "full|compact" value, else the range its
// help names ("1 to 16"); "" when neither says.
std::string allowedValues(const OptionRow& row) {
  const std::string value = row.value ? row.value : "";
  if (value.find('|') != std::string::npos) {
    // Each '|' becomes a comma, except the last, which becomes "or": "start|centre|end" turns into
    // "start, centre or end".
    std::string words = value;
    for (size_t at; (at = words.find('|')) != std::string::npos;)
      words.replace(at, 1, words.find('|', at + 1) == std::string::npos ? " or " : ", ");
    return words;
  }
  // The range in an error message is read out of the help text, so the help of a row whose value
  // is "N" has to keep the form "1 to 1000". The first match wins; other wording would drop the
  // range from the message without any error.
  static const std::regex range("(-?[0-9]+ to [0-9]+)");
  std::smatch m;
  // This must be a named string: the match results point into it and are read after the search.
  const std::string help = row.help ? row.help : "";
  if (value != "N" || !std::regex_search(help, m, range)) return "";
  return m[1].str() + (std::string(row.name) == "--monitor" ? ", or an output's name" : "");
}

// Returns false in every case, so that parseOptions can return its result directly. The general
// message is written first and replaced where a more exact one exists.
bool badValue(const OptionRow& row, const std::string& value, std::string* error) {
  *error = "bad value for " + std::string(row.name) + ": \"" + value + "\"";
  if (std::string allowed = allowedValues(row); !allowed.empty()) *error += " (" + allowed + ")";
  // An empty --script value keeps the general message, as there is no file to give a reason for.
  if (std::string(row.name) == "--script" && !value.empty() && value != "-")
    *error = "cannot read the script " + value + ": " + scriptProblem(value);
  std::string unknown;
  // The list is checked a second time to learn which name is at fault: for "pulse,foo", in a build
  // that has pulse, the message names foo and not the whole list.
  if (std::string(row.name) == "--audio" && !value.empty() && !knownBackends(value, &unknown))
    *error = "bad value for --audio: \"" + unknown + "\" is not an audio backend of this build (" +
             backendList() + ")";
  return false;
}

// Options that cannot both hold: false with *error naming them.
bool consistent(const std::map<std::string, std::string>& given, std::string* error) {
  // The map is keyed by the row's main name, so an alias counts as the option it stands for.
  auto has = [&](const char* name) { return given.count(name) != 0; };
  // Any mention counts, whatever the order. Without this check the later of the two would quietly
  // win, since both set barAtTop.
  if (has("--top") && has("--bottom")) {
    *error = "--top and --bottom contradict each other: give one of them";
    return false;
  }
  // Only the last --frontend value is compared, and "headless" agrees with both options tested
  // below.
  const auto frontend = given.find("--frontend");
  if (frontend == given.end() || frontend->second == "headless") return true;
  for (const char* headlessOnly : {"--headless", "--script"})
    if (has(headlessOnly)) {
      *error = std::string(headlessOnly) + " and --frontend " + frontend->second +
               " contradict each other: " +
               (std::string(headlessOnly) == "--script" ? "a script runs only headless"
                                                        : "give one of them");
      return false;
    }
  return true;
}

}  // namespace

// Arguments are applied from left to right, directly to *o, so after a failure *o may hold part of
// the command line and should not be used. Checks between options wait until the loop is over,
// because an option may clash with one that comes later.
bool parseOptions(int argc, const char* const* argv, Options* o, std::string* error) {
  std::map<std::string, std::string> given;  // each option named, with its last value
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i], value;
    // The split is at the first '=', so the value may contain more of them: "--store=/a=b" gives
    // "/a=b". Arguments without the leading "--" are not split, and "-h=1" is looked up whole and
    // refused.
    const size_t eq = arg.find('=');
    const bool inlineValue = arg.rfind("--", 0) == 0 && eq != std::string::npos;
    if (inlineValue) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
    }
    const OptionRow* row = findOption(arg);
    // A flag with a value attached, such as "--top=1", is refused here, and so is any plain word,
    // since there are no positional arguments.
    if (!row || (inlineValue && !row->value)) {
      *error = "unknown option " + std::string(argv[i]) + " (see xcenter --help)";
      return false;
    }
    // The next argument is taken as the value whatever it looks like, which is what lets "--script
    // -" work. "--store=" does not come here: it has a value, an empty one, and the setter judges
    // it.
    if (row->value && !inlineValue) {
      if (i + 1 >= argc) {
        *error = arg + " needs a value";
        return false;
      }
      value = argv[++i];
    }
    if (!row->set(*o, value)) return badValue(*row, value, error);
    // Recorded only after the setter accepted the value; a repeated option replaces its earlier
    // entry.
    given[row->name] = value;
  }
  if (!consistent(given, error)) return false;
  // A script alone implies the headless front end. When one was named as well, consistent() has
  // already made sure that it is headless.
  if (o->frontend.empty() && !o->frontendOptions.scriptPath.empty()) o->frontend = "headless";
  return true;
}

std::string helpText() {
  std::string out =
      "Usage: xcenter [OPTION]...\n"
      "A desktop bar that shows XCenter widget plug-ins, such as Master Volume.\n\n";
  for (const OptionRow& o : optionTable()) {
    std::string head = "  " + std::string(o.name);
    if (o.alias) head += ", " + std::string(o.alias);
    if (o.value) head += " " + std::string(o.value);
    std::string help = o.help;
    size_t start = 0;
    do {
      size_t nl = help.find('\n', start);
      std::string line = help.substr(start, nl == std::string::npos ? nl : nl - start);
      // The help column starts at 22. A head that would leave fewer than two blanks before it gets
      // its own line: "  --length full|compact" is 23 characters long, while "  --frontend NAME"
      // has 17 and stays. This also keeps the unsigned subtraction in the next line from wrapping.
      if (head.size() + 2 > 22) out += head + "\n", head.clear();
      out += head + std::string(22 - head.size(), ' ') + line + "\n";
      head.clear();
      // After the last line start is set one past the size, which ends the loop; start equal to
      // the size still prints an empty line, as for a help text that ends in a newline.
      start = nl == std::string::npos ? help.size() + 1 : nl + 1;
    } while (start <= help.size());
  }
  out += "\nThe widget store is " + WidgetStore::defaultPath() +
         " unless --store names another.\n"
         "Plug-ins are looked for in XCENTER_PLUGINS (folders separated by ':'), then in the\n"
         "installation's and the build tree's plug-in folders.\n"
         "The master volume is kept in mmpm2.ini in the folder MMBASE names; when MMBASE is\n"
         "not set, in " +
         mmbase::defaultFolder() +
         ".\n"
         "Environment settings: see xcenter(1); a bad value stops the start.\n"
         "Exit status: 0 at an orderly end, 1 when the bar cannot start or a setting is bad,\n"
         "2 for a bad option or script line, 128 + the signal number after SIGINT or SIGTERM.\n";
  return out;
}

namespace {

// Hands each piece between separators to item and returns the first complaint, or "" when there is
// none. Empty pieces are passed on as well, so for "a,,b" it is item that decides about the middle
// one.
std::string listOf(const std::string& v, char sep,
                   const std::function<std::string(const std::string&)>& item) {
  if (v.empty()) return {};  // the same as unset
  size_t start = 0;
  while (start <= v.size()) {
    size_t end = v.find(sep, start);
    if (end == std::string::npos) end = v.size();
    if (std::string why = item(v.substr(start, end - start)); !why.empty()) return why;
    start = end + 1;
  }
  return {};
}

// Unlike knownBackends, this compares with a fixed list, so a name can pass here without the build
// having that backend. The allowed names are joined only to word the message.
std::string words(const std::string& v, std::initializer_list<const char*> allowed) {
  return listOf(v, ',', [&](const std::string& w) -> std::string {
    for (const char* a : allowed)
      if (w == a) return {};
    std::string names;
    for (const char* a : allowed) names += (names.empty() ? "" : ", ") + std::string(a);
    return "\"" + w + "\" is not one of " + names;
  });
}

// An empty value is refused, because toInt wants at least one digit; rows where empty means unset
// test for that before they call this. The parsed number is dropped, as only the verdict is
// needed.
std::string range(const std::string& v, long long lo, long long hi) {
  long long n = 0;
  if (toInt(v, lo, hi, &n)) return {};
  return "not a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
}

// Empty passes because the path functions treat it as unset. "~/x" is refused: it starts with '~',
// and a tilde that the shell left in place would not be expanded.
std::string absolutePath(const std::string& v) {
  return v.empty() || v[0] == '/' ? "" : "not an absolute path";
}

// Rows without a rule still need a function here, since checkSettings calls check without testing
// it, and calling an empty std::function throws.
std::string anything(const std::string&) { return {}; }

bool hexColour(const std::string& s) {
  // Exactly six digits in either case, with no leading '#'.
  if (s.size() != 6) return false;
  for (char c : s)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string colours(const std::string& v) {
  return listOf(v, ',', [](const std::string& item) -> std::string {
    // The name must not be empty but is not compared with any list of colours. A second '=' ends
    // up in the colour part and fails there.
    size_t eq = item.find('=');
    if (eq == 0 || eq == std::string::npos || !hexColour(item.substr(eq + 1)))
      return "\"" + item + "\" is not NAME=RRGGBB";
    return {};
  });
}

std::string drives(const std::string& v) {
  // Two levels of list: commas outside, semicolons inside, so both "C=/,D=/mnt" and "C=/;D=/mnt"
  // pass. An empty piece between commas passes too, because the inner listOf takes empty text as
  // unset.
  return listOf(v, ',', [](const std::string& item) -> std::string {
    return listOf(item, ';', [](const std::string& d) -> std::string {
      size_t eq = d.find('=');
      bool letter = !d.empty() && std::isalpha(static_cast<unsigned char>(d[0]));
      // Accepts "C=/" with the '=' at 1 and "C:=/" with it at 2, and wants at least one character
      // after it. When there is no '=', the position test already refuses the piece, before eq + 1
      // could wrap to 0.
      if (!letter || (eq != 1 && !(eq == 2 && d[1] == ':')) || eq + 1 >= d.size())
        return "\"" + d + "\" is not LETTER=FOLDER";
      return {};
    });
  });
}

std::string faults(const std::string& v) {
  return listOf(v, ',', [](const std::string& item) -> std::string {
    // For "write:2:112" a is 5 and b is 7, which leaves "2" as the number and "112" as the code.
    // The && chain below cuts the pieces out only once both colons are known to exist; a third
    // colon would land in the code and fail as a non-digit.
    size_t a = item.find(':'), b = a == std::string::npos ? a : item.find(':', a + 1);
    long long n = 0;
    bool ok = a != std::string::npos && a > 0 && b != std::string::npos &&
              toInt(item.substr(a + 1, b - a - 1), 0, 0xFFFFFFFFll, &n) &&
              toInt(item.substr(b + 1), 0, 0xFFFFll, &n);
    // The operation's name is checked for lower-case letters only, not against a list of
    // operations.
    for (size_t i = 0; ok && i < a; ++i) ok = std::islower(static_cast<unsigned char>(item[i]));
    return ok ? "" : "\"" + item + "\" is not OPERATION:N:RC";
  });
}

}  // namespace

// The rows' order is also the order of checking, so it decides which of several bad settings is
// reported. The fallback column is text for the reader: nothing here puts it into the environment.
const std::vector<SettingSpec>& settingTable() {
  static const std::vector<SettingSpec> table = {
      {"MMPM_AUDIO", "automatic",
       "audio backend: `embedded`, `pulse`, `alsa`, or a comma list tried in order (default: "
       "PulseAudio when its server answers, else ALSA when a card has a playback volume control, "
       "else embedded)",
       [](const std::string& v) {
         return words(v, {"embedded", "pulse", "alsa"});
       }},
      {"MMBASE", "$XDG_DATA_HOME/xcenter/mmos2",
       "the multimedia folder whose `mmpm2.ini` keeps the master volume across runs "
       "(`mastervolume=`); when unset or empty, `xcenter` uses a per-user folder (see `xcenter "
       "--help`); "
       "one that cannot keep it is said at start, and the bar runs",
       anything},
      {"XCENTER_PLUGINS", "", "extra plug-in folders, separated by `:`", anything},
      {"XCENTER_MIXER", "automatic",
       "the program that *Mixer…* in the menu starts, with its arguments, split at blanks and run "
       "without a shell (default: with a display, the first installed of `pavucontrol`, "
       "`pwvucontrol`, "
       "`alsamixer` in a terminal; the item is left out when there is none)",
       anything},
      {"XDG_CONFIG_HOME", "~/.config",
       "where the widget store lives (`$XDG_CONFIG_HOME/xcenter/`) and the autostart entry "
       "goes (`$XDG_CONFIG_HOME/autostart/`)",
       absolutePath},
      {"XDG_DATA_HOME", "~/.local/share",
       "where the per-user multimedia folder lives when MMBASE is unset "
       "(`$XDG_DATA_HOME/xcenter/mmos2`)",
       absolutePath},
      {"LIBPATH", "", "folders searched for modules loaded by bare name, separated by `;`",
       anything},
      {"OS2_DRIVES", "C=/",
       "drive letters for OS/2 paths, e.g. `C=/,D=/mnt/data` (C: is `/` by default)", drives},
      {"XCENTER_SYSCOLORS", "",
       "your own system colours over the default scheme, e.g. "
       "`DIALOGBACKGROUND=DDDDDD,WINDOWSTATICTEXT=202020`; widgets without stored colours take "
       "them",
       colours},
      {"XCENTER_A11Y", "",
       "`1` puts the bar on the accessibility bus (AT-SPI) whatever the session bus says, `0` "
       "never; unset: only while the session bus says an assistive client is there "
       "(`org.a11y.Status`; see docs/accessibility.md)",
       [](const std::string& v) { return v.empty() ? "" : range(v, 0, 1); }},
      {"GDK_SCALE", "", "the window's scale, 1 to 16, when `--scale` does not give it",
       [](const std::string& v) { return v.empty() ? "" : range(v, 1, 16); }},
      {"COLORTERM", "",
       "`truecolor` or `24bit`: the terminal front end draws in 24-bit colour; otherwise in "
       "the 256-colour palette",
       anything},
      {"DOS_ARENA_MB", "1024",
       "the address range that DOSCALLS reserves for memory objects, in MiB, 1 to 4096 "
       "(default 1024)",
       [](const std::string& v) { return range(v, 1, 4096); }},
      {"DOS_FREE_TRAP", "",
       "for debugging: `1` gives every freed memory object back to the system at once, so "
       "that a use after DosFreeMem faults (freed objects are otherwise kept for reuse)",
       [](const std::string& v) { return v.empty() ? "" : range(v, 0, 1); }},
      {"DOS_FAULT", "",
       "for tests: make the Nth call of a file operation fail, e.g. `write:2:112` (the second "
       "DosWrite fails with disk full); a comma list",
       faults},
      {"OS2_TRACE", "",
       "trace the OS/2 entry points: a comma list of `dos`, `pm`, `gpi`, `mdm`, or `all`; lines "
       "go to `OS2_TRACE_FILE` or standard error",
       [](const std::string& v) {
         // "all" is a word like the others, so it may also stand in a list, as in "all,dos".
         return words(v, {"dos", "pm", "gpi", "mdm", "all"});
       }},
      {"OS2_TRACE_FILE", "", "the file that trace lines are appended to", anything},
      {"XCENTER_PRESENT_LOG", "",
       "for measuring: on Wayland, a file that a line `presented SEC NSEC` is appended to for "
       "each frame of the bar the compositor shows (its presentation clock)",
       absolutePath},
  };
  return table;
}

bool checkSettings(std::string* error) {
  for (const SettingSpec& s : settingTable()) {
    const char* v = std::getenv(s.name);
    // An unset variable is skipped, but one that is set to nothing still goes to its check, so
    // each row decides whether empty is allowed.
    if (!v) continue;
    std::string why = s.check(v);
    if (why.empty()) continue;
    *error = std::string(s.name) + "=" + v + " is not a valid setting: " + why;
    return false;
  }
  return true;
}

}  // namespace xc
