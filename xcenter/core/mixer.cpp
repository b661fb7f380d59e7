// mixer.cpp - finding the mixer and starting it beside the bar.
#include "mixer.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace xc::mixer {
namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::vector<std::string> splitBlanks(const std::string& s) {
  std::vector<std::string> words;
  size_t at = 0;
  while ((at = s.find_first_not_of(" \t", at)) != std::string::npos) {
    size_t end = std::min(s.find_first_of(" \t", at), s.size());
    words.push_back(s.substr(at, end - at));
    at = end;
  }
  return words;
}

bool isExecutableFile(const std::string& path) {
  struct stat st = {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Tells the bar why the start failed; only what is safe after a fork.
void writeErrno(int fd, int error) {
  while (::write(fd, &error, sizeof error) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::string findProgram(const std::string& name) {
  if (name.empty()) return "";
  if (name.find('/') != std::string::npos) return isExecutableFile(name) ? name : "";
  const std::string path = env("PATH");
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = std::min(path.find(':', start), path.size());
    std::string dir = path.substr(start, end - start);
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (isExecutableFile(candidate)) return candidate;
    start = end + 1;
  }
  return "";
}

namespace {

// A terminal that alsamixer can run in: how it is given a command, and the display servers it
// can show its window on.
struct Terminal {
  const char* name;
  const char* before;  // the word before the command, or null
  bool x11, wayland;
};
constexpr Terminal kTerminals[] = {
    {"xterm", "-e", true, false},         {"foot", nullptr, false, true},
    {"alacritty", "-e", true, true},      {"kitty", nullptr, true, true},
    {"konsole", "-e", true, true},        {"gnome-terminal", "--", true, true},
    {"xfce4-terminal", "-x", true, true},
};

const Terminal* knownTerminal(const std::string& name) {
  for (const Terminal& t : kTerminals)
    if (name == t.name) return &t;
  return nullptr;
}

bool showsHere(const Terminal& t, bool x11, bool wayland) {
  return (x11 && t.x11) || (wayland && t.wayland);
}

}  // namespace

std::vector<std::string> command() {
  if (std::vector<std::string> own = splitBlanks(env("XCENTER_MIXER")); !own.empty()) return own;
  // The mixers below are windows: without a display they cannot be shown. pavucontrol and
  // pwvucontrol (GTK) show on X11 and on Wayland alike; a terminal only where it speaks the
  // session's protocol (an X terminal needs DISPLAY).
  const bool x11 = !env("DISPLAY").empty(), wayland = !env("WAYLAND_DISPLAY").empty();
  if (!x11 && !wayland) return {};
  for (const char* gui : {"pavucontrol", "pwvucontrol"})
    if (!findProgram(gui).empty()) return {gui};
  if (findProgram("alsamixer").empty()) return {};
  // The system's terminal takes -e; where it leads is what it can show on (an unknown one is
  // taken for an X terminal).
  if (std::string found = findProgram("x-terminal-emulator"); !found.empty()) {
    char* real = ::realpath(found.c_str(), nullptr);
    std::string name = real ? real : found;
    std::free(real);
    name = name.substr(name.find_last_of('/') + 1);
    const Terminal* t = knownTerminal(name);
    if (t ? showsHere(*t, x11, wayland) : x11) return {"x-terminal-emulator", "-e", "alsamixer"};
  }
  for (const Terminal& t : kTerminals) {
    if (!showsHere(t, x11, wayland) || findProgram(t.name).empty()) continue;
    if (t.before) return {t.name, t.before, "alsamixer"};
    return {t.name, "alsamixer"};
  }
  return {};
}

bool start(const std::vector<std::string>& argv, std::string* error) {
  if (argv.empty()) {
    *error = "no command";
    return false;
  }
  const std::string program = findProgram(argv[0]);
  if (program.empty()) {
    *error = argv[0] + " is not an installed program";
    return false;
  }
  // Everything the child needs is made before the fork: after it only async-signal-safe calls.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    *error = std::strerror(errno);
    return false;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    // The middle child ends at once, so the mixer belongs to init and never waits to be reaped.
    ::setsid();
    const pid_t mixer = ::fork();
    if (mixer < 0) writeErrno(report[1], errno);
    if (mixer != 0) ::_exit(0);
    // Nothing of the bar's stays open in the mixer: its sound server, display or files.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
    if (null > 2) ::close(null);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    ::execv(program.c_str(), args.data());
    writeErrno(report[1], errno);
    ::_exit(127);
  }
  ::close(report[1]);
  if (child < 0) {
    *error = std::strerror(errno);
    ::close(report[0]);
    return false;
  }
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  // The pipe closes at the exec; an exec that failed writes its errno first.
  int execError = 0;
  ssize_t n;
  while ((n = ::read(report[0], &execError, sizeof execError)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (n == ssize_t(sizeof execError)) {
    *error = "cannot run " + program + ": " + std::strerror(execError);
    return false;
  }
  return true;
}

}  // namespace xc::mixer
