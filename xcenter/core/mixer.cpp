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

std::vector<std::string> command() {
  if (std::vector<std::string> own = splitBlanks(env("XCENTER_MIXER")); !own.empty()) return own;
  // The mixers below are windows: without a display they cannot be shown.
  if (env("DISPLAY").empty() && env("WAYLAND_DISPLAY").empty()) return {};
  for (const char* gui : {"pavucontrol", "pwvucontrol"})
    if (!findProgram(gui).empty()) return {gui};
  if (findProgram("alsamixer").empty()) return {};
  for (const char* terminal : {"x-terminal-emulator", "xterm"})
    if (!findProgram(terminal).empty()) return {terminal, "-e", "alsamixer"};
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
