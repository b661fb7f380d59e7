// The command line and the settings as one table each: --help, the man page and the README agree
// with them, and the real xcenter refuses every bad value by name, warns once where nothing can
// be kept, and writes and removes its autostart entry.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <regex>
#include <set>
#include <string>

#include "frontends.h"
#include "options.h"

#include <os2x/mdm.h>
#include <signal.h>

#include "process_support.h"

namespace {

namespace fs = std::filesystem;
using gui::readFile;

// Names and aliases go into one set, because the man page writes both in an option's heading and
// the comparison there takes them one by one. A row without an alias has a null pointer, which
// must not reach insert().
std::set<std::string> optionNames() {
  std::set<std::string> names;
  for (const xc::OptionRow& o : xc::optionTable()) {
    names.insert(o.name);
    if (o.alias) names.insert(o.alias);
  }
  return names;
}

// Cuts from the first `from`, which stays in the result, up to the next `to`, which does not. The
// search for `to` starts behind `from`, so a marker cannot end its own section. No `from` gives an
// empty string, which callers assert against so that a renamed heading does not pass as an empty
// section; no `to` gives the rest of the text.
std::string section(const std::string& text, const std::string& from, const std::string& to) {
  size_t a = text.find(from), b = text.find(to, a == std::string::npos ? 0 : a + from.size());
  if (a == std::string::npos) return {};
  return text.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

// Compares both ways and returns one line for each name found on one side alone, so equal sets
// give "". Tests compare the result with "" and a failure then prints the names at fault instead
// of two whole sets.
std::string diff(const std::set<std::string>& want, const std::set<std::string>& got) {
  std::string out;
  for (const std::string& w : want)
    if (!got.count(w)) out += "  missing: " + w + "\n";
  for (const std::string& g : got)
    if (!want.count(g)) out += "  not in the table: " + g + "\n";
  return out;
}

TEST(OptionTable, HelpListsEveryOptionWithItsValue) {
  const std::string help = xc::helpText();
  for (const xc::OptionRow& o : xc::optionTable()) {
    // Rebuilds the start of the help line from the row: two spaces, the name, then ", alias" and "
    // VALUE" where the row has them.
    std::string head = "  " + std::string(o.name);
    if (o.alias) head += ", " + std::string(o.alias);
    if (o.value) head += " " + std::string(o.value);
    // The newline before and the space or newline after pin the whole head. Without the end, an
    // option whose name merely begins another's would count as listed on the strength of the
    // longer one.
    const bool listed = help.find("\n" + head + " ") != std::string::npos ||
                        help.find("\n" + head + "\n") != std::string::npos;
    EXPECT_TRUE(listed) << head << "\n" << help;
  }
}

// --help offers the front ends of this build and no other (a build without the window front end
// does not offer "window"); the man page describes each of them; the real program says the same.
TEST(OptionTable, FrontEndsOfferedAreThoseOfThisBuild) {
  const std::vector<std::string> built = xc::frontendNames();
  // The three fixed names are joined with the built ones, so a front end left out of this build is
  // still looked for, and its presence in the help is then an error.
  std::set<std::string> names = {"window", "terminal", "headless"};
  names.insert(built.begin(), built.end());
  // The cut ends before the --headless entry. Were that entry included, its own text would satisfy
  // the search for "headless" whatever --frontend offers.
  const std::string help = section(xc::helpText(), "  --frontend NAME", "\n  --headless");
  const std::string man =
      section(readFile(MV_SOURCE_DIR "/xcenter/data/xcenter.1"), ".BI \\-\\-frontend", "\n.TP");
  ASSERT_FALSE(help.empty());
  ASSERT_FALSE(man.empty());
  for (const std::string& name : names) {
    const bool inBuild = std::find(built.begin(), built.end(), name) != built.end();
    EXPECT_EQ(help.find(name) != std::string::npos, inBuild)
        << name << (inBuild ? " is built but not offered" : " is offered but not built") << "\n"
        << help;
    if (inBuild) {
      EXPECT_NE(man.find("\\fB" + name + "\\fR"), std::string::npos) << name << "\n" << man;
    }
  }
  gui::Home home(XCENTER_BIN, 40);
  gui::Child child({XCENTER_BIN, "--help"}, home.env(), home.path("out.txt"));
  EXPECT_EQ(child.wait(), 0);
  // The help was first taken from the code linked into this test; here the separate program must
  // print the same section, so the two cannot be built with different front ends unnoticed.
  EXPECT_EQ(section(home.read("out.txt"), "  --frontend NAME", "\n  --headless"), help);
}

// Each option heads an entry of the man page's OPTIONS, and the section has no other.
TEST(OptionTable, ManPageOptionsAreTheTable) {
  const std::string options =
      section(readFile(MV_SOURCE_DIR "/xcenter/data/xcenter.1"), ".SH OPTIONS", "\n.SH ");
  ASSERT_FALSE(options.empty());
  std::set<std::string> heads;
  // Matches dashes as the page source escapes them: group 2 is the second dash, group 3 the name,
  // whose inner dashes are escaped too. So \-\-frontend gives "--" and "frontend", and \-h gives
  // "-h". The leading line start, space or quote keeps a dash inside a word from starting a name.
  const std::regex dash(R"((^|[ "])\\-(\\-)?([a-z][a-z\\-]*))");
  bool afterTp = false;
  for (const std::string& line : gui::lines(options)) {
    if (afterTp)
      for (std::sregex_iterator it(line.begin(), line.end(), dash), end; it != end; ++it) {
        std::string name = (*it)[2].matched ? "--" : "-";
        for (char c : (*it)[3].str())
          if (c != '\\') name += c;
        heads.insert(name);
      }
    // Set after the line has been used, so it speaks of the line before. Just the line right after
    // .TP is a heading; options mentioned in the running text of an entry are thereby not
    // collected.
    afterTp = line == ".TP";
  }
  EXPECT_EQ(diff(optionNames(), heads), "");
}

// The man page's ENVIRONMENT and the README's configuration table are the settings, the README
// with each one's documentation line as the table has it.
TEST(SettingTable, ManPageAndReadmeAreTheTable) {
  std::set<std::string> names;
  for (const xc::SettingSpec& s : xc::settingTable()) names.insert(s.name);
  const std::string env =
      section(readFile(MV_SOURCE_DIR "/xcenter/data/xcenter.1"), ".SH ENVIRONMENT", "\n.SH ");
  std::set<std::string> inMan;
  // Has to match a whole line, so a setting named inside a sentence of the section does not count
  // as an entry.
  const std::regex entry(R"(^\.B ([A-Z_0-9]+)$)");
  for (const std::string& line : gui::lines(env)) {
    std::smatch m;
    if (std::regex_match(line, m, entry)) inMan.insert(m[1]);
  }
  EXPECT_EQ(diff(names, inMan), "") << "the man page's ENVIRONMENT";

  const std::string config =
      section(readFile(MV_SOURCE_DIR "/README.md"), "## Configuration", "\n## ");
  std::map<std::string, std::string> rows;
  // Group 1 is the name between backquotes, group 2 the text up to the last " |" of the line. The
  // table's header and rule lines have no backquoted name and drop out.
  const std::regex row(R"(^\| `([A-Z_0-9]+)` \| (.*) \|$)");
  for (const std::string& line : gui::lines(config)) {
    std::smatch m;
    if (std::regex_match(line, m, row)) rows[m[1]] = m[2];
  }
  std::set<std::string> inReadme;
  for (const auto& [k, v] : rows) inReadme.insert(k);
  EXPECT_EQ(diff(names, inReadme), "") << "the README's configuration table";
  for (const xc::SettingSpec& s : xc::settingTable())
    if (rows.count(s.name)) {
      // Compared for rows that exist: a missing row has been reported by the diff above, and
      // rows[] would create an empty one and report it a second time.
      EXPECT_EQ(rows[s.name], s.doc) << s.name;
    }
}

// One command line and what must come of it. With `error` set, parsing must fail with exactly that
// text; with nullptr it must succeed, and `holds` then looks at the options. `holds` may be empty,
// so it is tested before the call.
struct ParseCase {
  std::vector<std::string> args;
  const char* error;  // nullptr: parsed
  std::function<bool(const xc::Options&)> holds;
};

TEST(OptionTable, ValuesAreCheckedAndEndUpWhereTheyBelong) {
  // The table covers both spellings, "--length compact" and "--length=full", and the edges of the
  // ranges: 64 is one past the last monitor, 0 one below the least scale. The twenty-digit scale
  // is larger than a 64-bit integer can hold, so it must be refused rather than wrapped or cut to
  // something in range. --help=yes is an unknown option because --help takes no value.
  const ParseCase cases[] = {
      {{"-h"}, nullptr, [](const xc::Options& o) { return o.help; }},
      {{"--length", "compact", "--align=end"},
       nullptr,
       [](const xc::Options& o) {
         // align is a number in the order of the error text: here end is 2, in the next case
         // centre is 1.
         return o.frontendOptions.compact && o.frontendOptions.align == 2;
       }},
      {{"--length=full", "--align", "centre"},
       nullptr,
       [](const xc::Options& o) {
         return !o.frontendOptions.compact && o.frontendOptions.align == 1;
       }},
      {{"--monitor", "1", "--top"},
       nullptr,
       [](const xc::Options& o) {
         return o.frontendOptions.monitor == 1 && o.frontendOptions.barAtTop;
       }},
      {{"--autostart", "off"}, nullptr, [](const xc::Options& o) { return o.autostart == "off"; }},
      {{"--length", "half"}, "bad value for --length: \"half\" (full or compact)", nullptr},
      {{"--align", "middle"}, "bad value for --align: \"middle\" (start, centre or end)", nullptr},
      {{"--monitor", "64"},
       "bad value for --monitor: \"64\" (0 to 63, or an output's name)",
       nullptr},
      {{"--monitor", "-1"},
       "bad value for --monitor: \"-1\" (0 to 63, or an output's name)",
       nullptr},
      {{"--scale", "0"}, "bad value for --scale: \"0\" (1 to 16)", nullptr},
      {{"--height", "0"}, "bad value for --height: \"0\" (1 to 1000)", nullptr},
      {{"--scale", "99999999999999999999"},
       "bad value for --scale: \"99999999999999999999\" (1 to 16)",
       nullptr},
      {{"--autostart", "maybe"}, "bad value for --autostart: \"maybe\" (on or off)", nullptr},
      {{"--help=yes"}, "unknown option --help=yes (see xcenter --help)", nullptr},
      {{"--monitor"}, "--monitor needs a value", nullptr},
      {{"--script", "/"}, "cannot read the script /: it is a folder", nullptr},
      {{"--script", "/nonexistent/script"},
       "cannot read the script /nonexistent/script: No such file or directory",
       nullptr},
  };
  for (const ParseCase& c : cases) {
    std::vector<const char*> argv = {"xcenter"};
    // The pointers refer to the strings in `cases`, which outlive the call. No closing null
    // pointer is added as main's argv has, so the length passed is the one sign of the end.
    for (const std::string& a : c.args) argv.push_back(a.c_str());
    xc::Options o;
    std::string error;
    bool ok = xc::parseOptions(int(argv.size()), argv.data(), &o, &error);
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    // Success is turned into the text "(parsed)", so one comparison covers both outcomes: a bad
    // value that slips through shows as "(parsed)" against the message that was due.
    EXPECT_EQ(ok ? "(parsed)" : error, c.error ? c.error : "(parsed)") << joined;
    if (ok && c.holds) {
      EXPECT_TRUE(c.holds(o)) << joined;
    }
  }
}

// A home for the real xcenter: XDG folders, MMBASE with an ini, the embedded backend.
class RealXcenter : public ::testing::Test {
 protected:
  // `err` is all that the child left in out.txt, so comparing it with "" demands a silent run.
  struct Run {
    int code;
    std::string err;
  };
  // Entries of `env` replace those of the home's environment. They can set a variable to empty but
  // not remove it; tests that need one absent start the program through /usr/bin/env -u instead.
  Run run(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
          const std::string& script = "quit\n") {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the child is started.
    std::ofstream(home_.path("script.txt")) << script;
    std::vector<std::string> all = {XCENTER_BIN};
    all.insert(all.end(), args.begin(), args.end());
    std::map<std::string, std::string> e = home_.env();
    for (const auto& [k, v] : env) e[k] = v;
    gui::Child child(all, e, home_.path("out.txt"));
    // The order matters: a braced list is evaluated from left to right, so the child has ended
    // before its output is read.
    return {child.wait(), home_.read("out.txt")};
  }
  Run headless(const std::map<std::string, std::string>& env,
               const std::string& script = "quit\n") {
    return run({"--headless", "--script", home_.path("script.txt").string()}, env, script);
  }
  // Google Test builds a new fixture for each test, so tests do not see each other's files; the
  // cases inside one test share this home, and what one leaves behind the next one finds.
  gui::Home home_{XCENTER_BIN, 40};
};

// What the real xcenter says of what it was given, one line each, and how it ends: options
// that cannot hold end the start with exit status 2 naming them and what holds instead; a start
// that cannot go where it would first says where it went (it runs until it is asked to end).
// The wayland front end comes first where it is built, and is passed over without a session.
std::string waylandPassed() {
  // Gives the opening words of the fallback message, ending in " and " so that the rest of the
  // sentence can follow, or nothing where wayland is not built. The expected text thus fits either
  // build.
  const std::vector<std::string> names = xc::frontendNames();
  return std::find(names.begin(), names.end(), "wayland") == names.end()
             ? ""
             : "no wayland (WAYLAND_DISPLAY is not set) and ";
}

TEST_F(RealXcenter, MessagesSayWhatToDoInstead) {
  const std::string script = home_.path("script.txt").string();
  // The message lists the backends of this build, so the expected text is joined from the
  // library's own list instead of being written out.
  const std::string backends = [] {
    std::string s;
    for (const std::string& n : os2x::mdm::availableBackends()) s += (s.empty() ? "" : ", ") + n;
    return s;
  }();
  // The audio cases fix which name is blamed: the first bad one in the list, and the empty one
  // after a trailing comma. --top and --bottom give the same text in either order, even with
  // another option between them. --frontend headless with --headless agrees, so that run ends with
  // 0 and says nothing.
  const struct {
    std::vector<std::string> args;
    int code;  // -1: runs until it is asked to end
    std::string said;
  } cases[] = {
      {{"--audio", "sonos"},
       2,
       "bad value for --audio: \"sonos\" is not an audio backend of this build (" + backends + ")"},
      {{"--audio", "embedded,sonos,pulse"},
       2,
       "bad value for --audio: \"sonos\" is not an audio backend of this build (" + backends + ")"},
      {{"--audio", "embedded,"},
       2,
       "bad value for --audio: \"\" is not an audio backend of this build (" + backends + ")"},
      {{"--top", "--bottom"}, 2, "--top and --bottom contradict each other: give one of them"},
      {{"--bottom", "--height", "30", "--top"},
       2,
       "--top and --bottom contradict each other: give one of them"},
      {{"--headless", "--frontend", "window"},
       2,
       "--headless and --frontend window contradict each other: give one of them"},
      {{"--frontend", "terminal", "--script", script},
       2,
       "--script and --frontend terminal contradict each other: a script runs only headless"},
      {{"--frontend", "headless", "--headless", "--top", "--script", script}, 0, ""},
      {{},
       -1,
       waylandPassed() +
           "no window (neither DISPLAY nor WAYLAND_DISPLAY is set) and no terminal (standard input "
           "and output are not both a terminal): running headless; see --help"},
  };
  std::ofstream(script) << "quit\n";
  for (const auto& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    std::vector<std::string> all = {XCENTER_BIN};
    all.insert(all.end(), c.args.begin(), c.args.end());
    std::map<std::string, std::string> env = home_.env();
    env["DISPLAY"] = env["WAYLAND_DISPLAY"] = "";  // empty is as unset
    gui::Child child(all, env, home_.path("out.txt"));
    const std::string line = c.said.empty() ? "" : "xcenter: " + c.said + "\n";
    if (c.code < 0) {
      // This process does not end by itself, so its output is polled until the line is there, and
      // only then is it asked to stop. The expected status is 128 plus the signal number, 143
      // where SIGTERM is 15.
      EXPECT_TRUE(gui::eventually([&] { return home_.read("out.txt") == line; }))
          << joined << "\n"
          << home_.read("out.txt");
      EXPECT_EQ(child.terminate(), 128 + SIGTERM) << joined;
    } else {
      EXPECT_EQ(child.wait(), c.code) << joined;
    }
    // Read again after the end and compared whole, so an extra line said while shutting down fails
    // too.
    EXPECT_EQ(home_.read("out.txt"), line) << joined;
  }
}

struct BadSetting {
  const char* name;
  const char* value;
};

// Every setting that can be wrong, wrong in the ways that once passed: exit 1, naming it.
TEST_F(RealXcenter, EveryBadSettingExitsNamingIt) {
  // The memory size is tried on both sides of its range, 0 and 4097. 17592186044416 is 2^44: taken
  // as megabytes, times 2^20, it makes 2^64 bytes, which wraps to 0 in 64 bits, so the range has
  // to be checked before multiplying. An empty DOS_ARENA_MB is refused, while an empty GDK_SCALE
  // passes in the next test.
  const BadSetting cases[] = {
      {"MMPM_AUDIO", "speakers"},
      {"MMPM_AUDIO", "embedded,,alsa"},
      {"XDG_CONFIG_HOME", "relative/config"},
      {"XDG_DATA_HOME", "data"},
      {"OS2_DRIVES", "CC=/x"},
      {"OS2_DRIVES", "D="},
      {"OS2_DRIVES", "1=/mnt"},
      {"XCENTER_SYSCOLORS", "DIALOGBACKGROUND=12345"},
      {"XCENTER_SYSCOLORS", "=FFFFFF"},
      {"XCENTER_A11Y", "yes"},
      {"XCENTER_A11Y", "2"},
      {"GDK_SCALE", "0"},
      {"GDK_SCALE", "17"},
      {"GDK_SCALE", "two"},
      {"DOS_ARENA_MB", "abc"},
      {"DOS_ARENA_MB", "17592186044416"},
      {"DOS_ARENA_MB", "0"},
      {"DOS_ARENA_MB", "4097"},
      {"DOS_ARENA_MB", ""},
      {"DOS_ARENA_MB", "-5"},
      {"DOS_ARENA_MB", "64MB"},
      {"DOS_FREE_TRAP", "2"},
      {"DOS_FREE_TRAP", "yes"},
      {"DOS_FAULT", "write:x:1"},
      {"DOS_FAULT", "write:2"},
      {"DOS_FAULT", ":1:1"},
      {"OS2_TRACE", "everything"},
      {"OS2_TRACE", "dos,,pm"},
      {"XCENTER_PRESENT_LOG", "frames.txt"},
  };
  std::set<std::string> covered;
  for (const BadSetting& c : cases) {
    covered.insert(c.name);
    Run r = headless({{c.name, c.value}});
    const std::string says =
        "xcenter: " + std::string(c.name) + "=" + c.value + " is not a valid setting: ";
    EXPECT_EQ(r.code, 1) << c.name << "=" << c.value << "\n" << r.err;
    // rfind with position 0 can match at the very start alone, so this is a test for a prefix; the
    // reason after it is left open. The count below then holds the output to one line.
    EXPECT_EQ(r.err.rfind(says, 0), 0u) << c.name << "=" << c.value << ", said:\n" << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  // A setting whose check can refuse anything has a case here.
  for (const xc::SettingSpec& s : xc::settingTable())
    if (!s.check("\x01 bad").empty()) {
      // The odd text is a probe: check() returns an empty string for what it accepts. A new
      // setting that refuses the probe therefore fails here until the table above has a case for
      // it.
      EXPECT_TRUE(covered.count(s.name)) << s.name;
    }
}

TEST_F(RealXcenter, GoodSettingsPass) {
  // The accepted side of the same rules: the upper bounds 4096 and 16 themselves, empty values
  // where they are allowed, and a drive list that mixes comma and semicolon and writes a drive
  // with or without its colon.
  const BadSetting cases[] = {
      {"DOS_ARENA_MB", "64"},     {"DOS_ARENA_MB", "4096"},
      {"DOS_FREE_TRAP", "1"},     {"GDK_SCALE", ""},
      {"GDK_SCALE", "16"},        {"OS2_TRACE", ""},
      {"MMPM_AUDIO", "embedded"}, {"OS2_DRIVES", "C=/,D:=/tmp;E=/mnt"},
      {"XDG_DATA_HOME", ""},      {"COLORTERM", "anything"},
  };
  for (const BadSetting& c : cases) {
    Run r = headless({{c.name, c.value}});
    EXPECT_EQ(r.code, 0) << c.name << "=" << c.value << "\n" << r.err;
    EXPECT_EQ(r.err, "") << c.name << "=" << c.value;
  }
}

// `env` is a function because its paths depend on the fixture's home, and because some cases first
// make a file or folder there. An empty MMBASE in its result is a mark for the loop below, not a
// value to pass on.
struct KeepCase {
  const char* name;
  std::function<std::map<std::string, std::string>(const gui::Home&)> env;
  std::vector<const char*> says;  // each on a line of its own, once
  bool alone = false;             // and nothing else is said
  const char* notMade = nullptr;  // a folder of the home that must not appear
};

// Where nothing can be kept the bar says so once at start, then runs and draws.
TEST_F(RealXcenter, FoldersThatCannotKeepAnythingAreSaidAndTheBarRuns) {
  const KeepCase cases[] = {
      {"MMBASE missing",
       [](const gui::Home& h) {
         return std::map<std::string, std::string>{{"MMBASE", h.path("nowhere").string()}};
       },
       {"MMBASE ", "nowhere: No such file or directory; the master volume will not be kept"}},
      {"MMBASE a file",
       [](const gui::Home& h) {
         return std::map<std::string, std::string>{{"MMBASE", h.path("mm/mmpm2.ini").string()}};
       },
       {"mmpm2.ini is not a folder; the master volume will not be kept"}},
      {"MMBASE with a backslash: checked as the two folders the widget uses",
       [](const gui::Home& h) {
         // The folder is made under its literal name so that a check of the path as given would
         // succeed and say nothing; the message is due just because the backslash is read as a
         // separator.
         fs::create_directories(h.path("back\\slash"));  // one folder of that name: not used
         return std::map<std::string, std::string>{{"MMBASE", h.path("back\\slash").string()}};
       },
       {"/back/slash: No such file or directory; the master volume will not be kept"}},
      {"HOME a file, nothing of XDG set",
       [](const gui::Home& h) {
         std::ofstream(h.path("homefile")) << "x";
         return std::map<std::string, std::string>{{"HOME", h.path("homefile").string()},
                                                   {"XDG_CONFIG_HOME", ""},
                                                   {"XDG_DATA_HOME", ""},
                                                   {"MMBASE", ""}};
       },
       {"homefile (HOME) is not a folder; widgets and colours changed now are lost at the end, "
        "and the master volume is not kept"},
       true},
      {"HOME missing, nothing of XDG set",
       [](const gui::Home& h) {
         return std::map<std::string, std::string>{{"HOME", h.path("nohome").string()},
                                                   {"XDG_CONFIG_HOME", ""},
                                                   {"XDG_DATA_HOME", ""},
                                                   {"MMBASE", ""}};
       },
       {"nohome (HOME) does not exist; widgets and colours changed now are lost at the end, "
        "and the master volume is not kept"},
       true,
       "nohome"},
      {"HOME missing, the store elsewhere",
       [](const gui::Home& h) {
         // XDG_CONFIG_HOME is not overridden, so the widgets and colours still have their place
         // and the message speaks of the master volume alone.
         return std::map<std::string, std::string>{
             {"HOME", h.path("nohome").string()}, {"XDG_DATA_HOME", ""}, {"MMBASE", ""}};
       },
       {"nohome (HOME) does not exist; the master volume is not kept"},
       true,
       "nohome"},
  };
  for (const KeepCase& c : cases) {
    std::map<std::string, std::string> env = c.env(home_);
    // MMBASE "" above stands for unset.
    std::vector<std::string> args = {"--headless", "--script", home_.path("script.txt").string()};
    std::ofstream(home_.path("script.txt")) << "shot " << home_.path("w.png").string() << "\n";
    // The cases share one home, so the picture of the case before must go, or it would pass for
    // this one's.
    fs::remove(home_.path("w.png"));
    std::vector<std::string> all = {"/usr/bin/env"};
    // env removes the variable before it starts xcenter in its own place, so the exit status
    // waited for is still xcenter's.
    if (env.count("MMBASE") && env["MMBASE"].empty()) all.push_back("-u"), all.push_back("MMBASE");
    all.push_back(XCENTER_BIN);
    all.insert(all.end(), args.begin(), args.end());
    std::map<std::string, std::string> e = home_.env();
    for (const auto& [k, v] : env) e[k] = v;
    gui::Child child(all, e, home_.path("out.txt"));
    EXPECT_EQ(child.wait(), 0) << c.name << "\n" << home_.read("out.txt");
    const std::string err = home_.read("out.txt");
    for (const char* s : c.says) {
      size_t at = err.find(s);
      EXPECT_NE(at, std::string::npos) << c.name << ": " << s << "\n" << err;
      // If the text was not found at all, at + 1 wraps to 0 and the search fails again, so a
      // missing message is reported once and not also as said twice.
      EXPECT_EQ(err.find(s, at + 1), std::string::npos) << c.name << ": said twice\n" << err;
    }
    if (c.alone) {
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), long(c.says.size())) << c.name << "\n"
                                                                               << err;
    }
    if (c.notMade) {
      EXPECT_FALSE(fs::exists(home_.path(c.notMade))) << c.name << ": it was made";
    }
    EXPECT_TRUE(fs::exists(home_.path("w.png"))) << c.name << ": the bar did not draw";
  }
}

TEST_F(RealXcenter, ScriptThatCannotBeReadExits2) {
  fs::create_directories(home_.path("adir"));
  for (const std::string& path : {home_.path("adir").string(), home_.path("missing").string()}) {
    Run r = run({"--headless", "--script", path}, {});
    EXPECT_EQ(r.code, 2) << path << "\n" << r.err;
    // Checks the start of the message and leaves the reason open, as it differs between a folder
    // and a missing file.
    EXPECT_EQ(r.err.rfind("xcenter: cannot read the script " + path + ": ", 0), 0u) << r.err;
  }
}

// --autostart on writes an entry that starts this very program, off removes it again.
TEST_F(RealXcenter, AutostartOnAndOff) {
  const fs::path entry = home_.path("config/autostart/xcenter.desktop");
  Run on = run({"--autostart", "on"}, {});
  ASSERT_EQ(on.code, 0) << on.err;
  char real[PATH_MAX];
  // The entry must hold the resolved absolute path, so the test resolves links and relative parts
  // of its own path before comparing.
  ASSERT_NE(realpath(XCENTER_BIN, real), nullptr);
  const std::string text = readFile(entry);
  EXPECT_NE(text.find("\nExec=\"" + std::string(real) + "\"\n"), std::string::npos) << text;
  EXPECT_EQ(text.rfind("[Desktop Entry]\nType=Application\n", 0), 0u) << text;
  EXPECT_NE(text.find("\nIcon=xcenter\n"), std::string::npos) << text;
  struct stat st = {};
  ASSERT_EQ(stat(entry.c_str(), &st), 0);
  // 0022 is the write bit of the group and of others: 0644 leaves 0, while 0664 leaves 0020 and
  // fails.
  EXPECT_EQ(st.st_mode & 0022, 0u) << "nobody else may write it";
  Run again = run({"--autostart", "on"}, {});
  EXPECT_EQ(again.code, 0) << again.err;
  Run off = run({"--autostart", "off"}, {});
  EXPECT_EQ(off.code, 0) << off.err;
  EXPECT_FALSE(fs::exists(entry));
  // Removing an entry that is not there is no failure: the status stays 0, but the run says where
  // it looked.
  Run offAgain = run({"--autostart", "off"}, {});
  EXPECT_EQ(offAgain.code, 0);
  EXPECT_EQ(offAgain.err, "xcenter: no autostart entry at " + entry.string() + "\n");
  const std::string missing = home_.path("nohome").string();
  Run noHome = run({"--autostart", "on"}, {{"HOME", missing}, {"XDG_CONFIG_HOME", ""}});
  EXPECT_EQ(noHome.code, 1);
  EXPECT_EQ(noHome.err, "xcenter: the home folder " + missing + " (HOME) does not exist\n");
  EXPECT_FALSE(fs::exists(missing)) << "a missing home is not made";
}

// Without HOME the home is the user's in the password database, for the store and the
// multimedia folder alike, never a folder relative to where the bar was started.
TEST_F(RealXcenter, WithoutHomeTheFilesGoToTheUsersHome) {
  const passwd* pw = getpwuid(getuid());
  ASSERT_TRUE(pw && pw->pw_dir && *pw->pw_dir) << "this user has no home in the password database";
  const std::string home = pw->pw_dir;
  // --help is enough, since it prints the folders it worked out; the user's real home is not
  // written to.
  gui::Child child({"/usr/bin/env", "-u", "HOME", "-u", "XDG_CONFIG_HOME", "-u", "XDG_DATA_HOME",
                    "-u", "MMBASE", XCENTER_BIN, "--help"},
                   {}, home_.path("out.txt"));
  EXPECT_EQ(child.wait(), 0);
  const std::string out = home_.read("out.txt");
  for (const std::string& want : {"The widget store is " + home + "/.config/xcenter/widgets unless",
                                  "not set, in " + home + "/.local/share/xcenter/mmos2.\n"})
    EXPECT_NE(out.find(want), std::string::npos) << want << "\n" << out;
}

// Root with another user's HOME (as under sudo -E): nothing is made, locked, renamed or saved in
// that home, which is said once, and the bar runs. As root the home is nobody's, holding their
// store; as another user it is root's /usr.
TEST_F(RealXcenter, NothingIsMadeInAHomeOfAnotherUser) {
  // Run as root, the test can give a folder to nobody and check its contents afterwards. Otherwise
  // it cannot change owners, so it borrows /usr, which belongs to uid 0.
  const passwd* pw = geteuid() == 0 ? getpwnam("nobody") : nullptr;
  const std::string theirs = pw ? home_.path("theirs").string() : "/usr";
  const std::string store = "xcenter-widgets 1\nOZM_MASTER_QUENDAR\t\n";
  if (pw) {
    fs::create_directories(theirs + "/.config/xcenter");
    std::ofstream(theirs + "/.config/xcenter/widgets") << store;
    // chown changes one path at a time, so the folders and the file are listed singly.
    for (const std::string& p : {theirs, theirs + "/.config", theirs + "/.config/xcenter",
                                 theirs + "/.config/xcenter/widgets"})
      ASSERT_EQ(chown(p.c_str(), pw->pw_uid, pw->pw_gid), 0) << p;
  }
  // The drop gives the run a change it could want to keep, and the shot shows that the bar still
  // draws.
  std::ofstream(home_.path("script.txt"))
      << "drop bg 112233\nshot " << home_.path("w.png").string() << "\nquit\n";
  std::vector<std::string> all = {"/usr/bin/env",
                                  "-u",
                                  "MMBASE",
                                  "-u",
                                  "XDG_CONFIG_HOME",
                                  "-u",
                                  "XDG_DATA_HOME",
                                  XCENTER_BIN,
                                  "--headless",
                                  "--script",
                                  home_.path("script.txt").string()};
  std::map<std::string, std::string> e = home_.env();
  e["HOME"] = theirs;
  gui::Child child(all, e, home_.path("out.txt"));
  EXPECT_EQ(child.wait(), 0) << home_.read("out.txt");
  const std::string err = home_.read("out.txt");
  // The whole output is compared, so the message must come once and alone.
  EXPECT_EQ(err, "xcenter: the home folder " + theirs + " (HOME) belongs to another user (uid " +
                     std::to_string(pw ? pw->pw_uid : 0) +
                     "), so nothing is made or saved in it; widgets and colours changed now are "
                     "lost at the end, and the master volume is not kept\n");
  EXPECT_TRUE(fs::exists(home_.path("w.png"))) << "the bar did not draw";
  if (pw) {
    std::vector<std::string> made;
    for (const auto& f : fs::recursive_directory_iterator(theirs))
      made.push_back(f.path().string().substr(theirs.size()));
    // Directory iteration has no fixed order, so the paths are sorted first. The exact list then
    // shows up a lock file, a temporary copy or a renamed store, and the comparison after it shows
    // the store's text unchanged.
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, (std::vector<std::string>{"/.config", "/.config/xcenter",
                                              "/.config/xcenter/widgets"}));
    EXPECT_EQ(readFile(theirs + "/.config/xcenter/widgets"), store);
  } else {
    EXPECT_FALSE(fs::exists(theirs + "/.config/xcenter"));
  }
}

}  // namespace
