// The mixer of the menu: which one is chosen from what PATH holds, and how it is started (as a
// program of its own, never through a shell, detached from the bar).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "mixer.h"

#include "process_support.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

// A program that writes what it got (its arguments, then its standard input, its session and
// what its descriptors lead to) to $MIXER_OUT, whole once it is there.
const char kRecorder[] =
    "#!/bin/sh\n"
    "PATH=/usr/bin:/bin\n"
    "out=\"$MIXER_OUT\"\n"
    "{ for a in \"$0\" \"$@\"; do printf 'arg %s\\n' \"$a\"; done\n"
    "  printf 'stdin %s\\n' \"$(readlink /proc/$$/fd/0)\"\n"
    "  set -- $(cat /proc/$$/stat)\n"
    "  printf 'session %s\\n' \"$6\"\n"
    "  for f in /proc/$$/fd/*; do printf 'fd %s\\n' \"$(readlink \"$f\")\"; done\n"
    "} > \"$out.part\" && mv \"$out.part\" \"$out\"\n";

// Gives each test a private bin folder as the whole PATH, so that the programs found by name are
// those the test installed. A started program reports through the file named in MIXER_OUT, which
// recorded() waits for.
class Mixer : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(bin_);
    // Saves the values before they are changed; a variable that was unset gets no entry in saved_.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XCENTER_MIXER", "PATH", "MIXER_OUT"})
      if (const char* v = std::getenv(name)) saved_[name] = v;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XCENTER_MIXER"}) unsetenv(name);
    setenv("PATH", bin_.c_str(), 1);
    setenv("MIXER_OUT", out_.c_str(), 1);
  }
  void TearDown() override {
    // Unsets all five first, so that a variable that was unset before the test is unset again; the
    // loop below restores the others.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XCENTER_MIXER", "PATH", "MIXER_OUT"})
      unsetenv(name);
    for (const auto& [k, v] : saved_) setenv(k.c_str(), v.c_str(), 1);
  }
  void install(const std::string& name, const std::string& text = kRecorder, int mode = 0755) {
    // The temporary stream is closed at the end of this statement. That matters because Linux
    // refuses to execute a file that is still open for writing.
    std::ofstream(bin_ / name) << text;
    chmod((bin_ / name).c_str(), mode_t(mode));
  }
  // What the started program wrote, once it is there.
  std::vector<std::string> recorded() {
    // The recorder writes to a .part file and renames it, so once the name exists the content is
    // complete. On a timeout the marker line makes the failed comparison readable.
    if (!gui::eventually([&] { return fs::exists(out_); })) return {"(nothing recorded)"};
    return gui::lines(gui::readFile(out_));
  }

  // Declared before bin_ and out_, whose initializers use it.
  mvtest::TempFolder dir_{"mixer"};
  fs::path bin_ = dir_.path() / "bin", out_ = dir_.path() / "out.txt";
  std::map<std::string, std::string> saved_;
};

// Brackets show where words end: one word "a b" gives [a b], two words give [a][b], and an empty
// list gives an empty string.
std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& w : v) s += "[" + w + "]";
  return s;
}

// Each case lists the installed programs, the environment and the command expected from them; an
// empty command means that no mixer can be offered.
TEST_F(Mixer, TheFirstInstalledIsChosen) {
  const struct {
    const char* name;
    std::vector<std::string> installed;
    std::map<std::string, std::string> env;
    std::vector<std::string> command;
  } cases[] = {
      {"none", {}, {{"DISPLAY", ":5"}}, {}},
      {"all",
       {"alsamixer", "xterm", "pwvucontrol", "pavucontrol"},
       {{"DISPLAY", ":5"}},
       {"pavucontrol"}},
      {"pwvucontrol before alsamixer",
       {"alsamixer", "xterm", "pwvucontrol"},
       {{"DISPLAY", ":5"}},
       {"pwvucontrol"}},
      {"alsamixer in xterm",
       {"alsamixer", "xterm"},
       {{"DISPLAY", ":5"}},
       {"xterm", "-e", "alsamixer"}},
      {"the system's terminal first",
       {"alsamixer", "xterm", "x-terminal-emulator"},
       {{"DISPLAY", ":5"}},
       {"x-terminal-emulator", "-e", "alsamixer"}},
      {"alsamixer without a terminal", {"alsamixer"}, {{"DISPLAY", ":5"}}, {}},
      {"no display", {"pavucontrol"}, {}, {}},
      {"Wayland", {"pavucontrol"}, {{"WAYLAND_DISPLAY", "wayland-1"}}, {"pavucontrol"}},
      {"Wayland without DISPLAY: no X terminal",
       {"alsamixer", "xterm", "x-terminal-emulator"},
       {{"WAYLAND_DISPLAY", "wayland-1"}},
       {}},
      {"Wayland without DISPLAY: foot",
       {"alsamixer", "xterm", "foot"},
       {{"WAYLAND_DISPLAY", "wayland-1"}},
       {"foot", "alsamixer"}},
      {"Wayland without DISPLAY: the system's terminal when it leads to one that speaks Wayland",
       {"alsamixer", "xterm", "foot", "alacritty", "x-terminal-emulator->alacritty"},
       {{"WAYLAND_DISPLAY", "wayland-1"}},
       {"x-terminal-emulator", "-e", "alsamixer"}},
      {"Wayland with Xwayland: an X terminal shows",
       {"alsamixer", "xterm"},
       {{"WAYLAND_DISPLAY", "wayland-1"}, {"DISPLAY", ":5"}},
       {"xterm", "-e", "alsamixer"}},
      {"X11: foot cannot show", {"alsamixer", "foot"}, {{"DISPLAY", ":5"}}, {}},
      {"X11: a terminal of both",
       {"alsamixer", "foot", "konsole"},
       {{"DISPLAY", ":5"}},
       {"konsole", "-e", "alsamixer"}},
      {"the user's own, split at blanks",
       {"pavucontrol"},
       {{"DISPLAY", ":5"}, {"XCENTER_MIXER", "  my-mixer --tab\t3 "}},
       {"my-mixer", "--tab", "3"}},
      {"the user's own needs no display", {}, {{"XCENTER_MIXER", "my-mixer"}}, {"my-mixer"}},
      {"a blank one is unset",
       {"pavucontrol"},
       {{"DISPLAY", ":5"}, {"XCENTER_MIXER", " \t "}},
       {"pavucontrol"}},
  };
  for (const auto& c : cases) {
    // Starts each case with an empty folder, or programs of the case before would still be found.
    fs::remove_all(bin_);
    fs::create_directory(bin_);
    // For "x-terminal-emulator->alacritty", the part before the arrow becomes a link to alacritty
    // in the same folder; the arrow's two characters are skipped.
    for (const std::string& p : c.installed) {
      // "link->target": a link to another installed program, as Debian's alternatives are.
      if (size_t arrow = p.find("->"); arrow != std::string::npos)
        fs::create_symlink(bin_ / p.substr(arrow + 2), bin_ / p.substr(0, arrow));
      else
        install(p);
    }
    // Clears what the previous case set, since a case names only the variables it needs.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XCENTER_MIXER"}) unsetenv(name);
    for (const auto& [k, v] : c.env) setenv(k.c_str(), v.c_str(), 1);
    EXPECT_EQ(joined(xc::mixer::command()), joined(c.command)) << c.name;
  }
}

// Only an executable file counts as installed.
TEST_F(Mixer, WhatIsNotAProgramIsNotFound) {
  // With a display set, the empty command below comes from the missing programs and not from a
  // missing display.
  setenv("DISPLAY", ":5", 1);
  install("pavucontrol", kRecorder, 0644);
  // A folder normally has execute bits, so a check of the permission alone would take it for a
  // program.
  fs::create_directory(bin_ / "pwvucontrol");
  EXPECT_EQ(xc::mixer::findProgram("pavucontrol"), "");
  EXPECT_EQ(xc::mixer::findProgram("pwvucontrol"), "");
  EXPECT_EQ(joined(xc::mixer::command()), "");
  install("alsamixer");
  EXPECT_EQ(xc::mixer::findProgram("alsamixer"), (bin_ / "alsamixer").string());
  // A name that is already a path comes back unchanged, although PATH does not lead to it.
  EXPECT_EQ(xc::mixer::findProgram((bin_ / "alsamixer").string()), (bin_ / "alsamixer").string());
}

// The words go to the program as they are: nothing a shell would make of them happens.
TEST_F(Mixer, StartsTheProgramItselfWithItsWordsDetachedFromTheBar) {
  // The name has no blank on purpose: the recorder takes the session from the sixth
  // blank-separated word of /proc/$$/stat, and the program's name is one of the words before it.
  install("my-mixer");
  const fs::path heldFile = dir_.path() / "held";
  std::ofstream(heldFile).put('x');
  // Opened without O_CLOEXEC, so it would pass through exec unless start() keeps it from the
  // program.
  int held = ::open(heldFile.c_str(), O_RDONLY);  // a descriptor of the bar's, not close-on-exec
  // A number below 3 would be a standard stream's slot, and the check for an inherited descriptor
  // would then say little.
  ASSERT_GE(held, 3);
  const fs::path cwd = fs::current_path();
  fs::current_path(dir_.path());  // where a shell's "touch pwned" would land
  // Each word holds something a shell would act on: quotes, a separator, a command substitution, a
  // pipe, a wildcard. They have to arrive letter for letter.
  const std::vector<std::string> argv = {"my-mixer", "--flag", "\"a;b\"",       "$(touch",
                                         "pwned)",   "'|'",    "`touch pwned`", "*"};
  std::string error;
  ASSERT_TRUE(xc::mixer::start(argv, &error)) << error;
  std::vector<std::string> got = recorded();
  ::close(held);
  fs::current_path(cwd);
  // A script run through its #! line sees the path that was executed as $0, so the full path shows
  // that the bare name was looked up in PATH.
  std::vector<std::string> want = {"arg " + (bin_ / "my-mixer").string()};
  for (size_t i = 1; i < argv.size(); ++i) want.push_back("arg " + argv[i]);
  want.push_back("stdin /dev/null");
  // This is the test's own session, put in as the value the mixer must not have.
  want.push_back("session " + std::to_string(::getsid(0)));
  // Guards the iterator arithmetic below when the record is too short or is just the timeout
  // marker.
  ASSERT_GE(got.size(), want.size()) << joined(got);
  std::vector<std::string> head(got.begin(), got.begin() + long(want.size()));
  EXPECT_NE(head.back(), want.back()) << "the mixer is in a session of its own";
  // The mixer's session number cannot be known beforehand, so once it is shown to differ it is
  // copied over and the remaining lines can be compared in one go.
  want.back() = head.back();
  EXPECT_EQ(joined(head), joined(want));
  // The lines after the expected head are the open descriptors, one "fd" line each.
  for (size_t i = want.size(); i < got.size(); ++i)
    EXPECT_NE(got[i], "fd " + heldFile.string()) << "the bar's descriptor reached the mixer";
  EXPECT_FALSE(fs::exists(dir_.path() / "pwned")) << "a shell ran the words";
  errno = 0;
  // With WNOHANG, 0 would mean a child still running and a positive number one that had ended
  // unreaped; -1 with ECHILD means there is no child at all.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "a child of the bar is left to reap";
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(Mixer, AProgramThatCannotRunIsSaid) {
  // Executable by its mode, but neither a binary the system knows nor a script with a #! line, so
  // the failure shows only at exec and has to find its way back to the caller.
  install("garbage", "\x7f\x01not a program\n");
  const struct {
    std::vector<std::string> argv;
    const char* error;
  } cases[] = {
      {{"not-installed"}, "not-installed is not an installed program"},
      {{"garbage"}, "cannot run "},
      {{}, "no command"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(xc::mixer::start(c.argv, &error)) << joined(c.argv);
    // Looks for a part of the message, so the text after "cannot run " is left open.
    EXPECT_NE(error.find(c.error), std::string::npos) << joined(c.argv) << ": " << error;
  }
  errno = 0;
  // A failed start must not leave a child behind either.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

}  // namespace
