// headless.cpp - the headless front end: nothing shown; input from a script, pictures as PNG
// files. Without a script it runs the bar until it is asked to end.
#define INCL_WIN
#include "frontends.h"
#include "report.h"
#include "script.h"
#include "wake.h"

#include <os2x/pm.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <cstdio>

namespace xc {
namespace {

using script::Command;
using Kind = Command::Kind;
using Clock = std::chrono::steady_clock;

// Handles what is queued, then sleeps until a post, a signal, fd (when >= 0) or the deadline;
// true when fd is ready.
bool pumpThenSleep(HostServices& host, int fd, int timeoutMs) {
  if (!os2x::pm::pumpMessages(host.hab())) host.requestQuit();
  if (host.quitRequested() || timeoutMs == 0) return false;
  pollfd p{fd, POLLIN, 0};
  bool ready = false;
  wake::waitFor(&p, fd >= 0 ? 1 : 0, timeoutMs, &ready);
  return ready;
}

// Milliseconds until the deadline, rounded up so that the wait never ends early.
int msUntil(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : left > 1000000 ? 1000000 : int(left);
}

// Lines of a file or of standard input, read without blocking the message loop.
class LineReader {
 public:
  bool open(const std::string& path, std::string* error) {
    fd_ = path == "-" ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) *error = "cannot open the script " + path;
    return fd_ >= 0;
  }
  ~LineReader() {
    if (fd_ > STDIN_FILENO) ::close(fd_);
  }
  // The next line; false at the end of the input or when a quit was requested.
  bool next(HostServices& host, std::string* line) {
    for (;;) {
      size_t nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        *line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return true;
      }
      if (eof_) {
        *line = buffer_;
        buffer_.clear();
        return !line->empty();
      }
      if (!fill(host)) return false;
    }
  }

 private:
  bool fill(HostServices& host) {
    while (!host.quitRequested()) {
      if (!pumpThenSleep(host, fd_, -1)) continue;
      char buf[4096];
      ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) eof_ = true;
      if (n > 0) buffer_.append(buf, static_cast<size_t>(n));
      return true;
    }
    return false;
  }

  int fd_ = -1;
  std::string buffer_;
  bool eof_ = false;
};

class Runner {
 public:
  explicit Runner(HostServices& host) : host_(host) {}

  // Runs one command with every message it causes; false with *error when it cannot.
  bool run(const Command& c, std::string* error) {
    switch (c.kind) {
      case Kind::None:
        return true;
      case Kind::Move:
        return move(c.x1, c.y1, error);
      case Kind::Down:
        return button(true);
      case Kind::Up:
        return button(false);
      case Kind::Click:
        return button(true) && button(false);
      case Kind::Middle:
        return button(true, 3) && button(false, 3);
      case Kind::Drag:
        return drag(c, error);
      case Kind::Drop:
        return drop(c, error);
      case Kind::Wheel:
        os2x::pm::inputWheel(c.wheel);
        pump();
        return true;
      case Kind::Wait:
        return wait(c.ms);
      case Kind::Shot:
        return shot(host_.firstWidgetWindow(), c.file, "the first widget", error);
      case Kind::ShotBar:
        return shot(host_.barWindow(), c.file, "the bar", error);
      case Kind::Echo:
        return echo(c.file, error);
      case Kind::Reload:
        return reload(error);
      case Kind::Quit:
        host_.requestQuit();
        return true;
    }
    return true;
  }

 private:
  void pump() {
    if (!os2x::pm::pumpMessages(host_.hab())) host_.requestQuit();
  }

  bool move(LONG x, LONG y, std::string* error) {
    HWND first = host_.firstWidgetWindow();
    if (!first) {
      *error = "the bar has no widget, so there are no widget coordinates";
      return false;
    }
    POINTL ptl{x, y};
    WinMapWindowPoints(first, HWND_DESKTOP, &ptl, 1);
    os2x::pm::inputPointer(ptl.x, ptl.y);
    pump();
    return true;
  }

  // Every command before has been pumped through already.
  static bool echo(const std::string& text, std::string* error) {
    if (std::printf("%s\n", text.c_str()) < 0 || std::fflush(stdout) != 0) {
      *error = std::string("cannot write to standard output: ") + std::strerror(errno);
      return false;
    }
    return true;
  }

  bool button(bool down, int which = 1) {
    os2x::pm::inputButton(which, down, 0);
    pump();
    return true;
  }

  bool drag(const Command& c, std::string* error) {
    if (!move(c.x1, c.y1, error) || !button(true)) return false;
    for (LONG i = 1; i <= c.steps; ++i) {
      if (!move(c.x1 + (c.x2 - c.x1) * i / c.steps, c.y1 + (c.y2 - c.y1) * i / c.steps, error))
        return false;
    }
    return button(false);
  }

  // As a palette drop: the colour attribute set on the window under the pointer, Ctrl held
  // for a foreground colour.
  bool drop(const Command& c, std::string* error) {
    POINTL ptl{};
    WinQueryPointerPos(HWND_DESKTOP, &ptl);
    HWND target = WinWindowFromPoint(HWND_DESKTOP, &ptl, TRUE);
    if (!target || target == HWND_DESKTOP) {
      *error = "no window under the pointer to drop the colour on";
      return false;
    }
    LONG rgb = c.rgb;
    os2x::pm::inputModifiers(c.foreground ? KC_CTRL : 0);
    WinSetPresParam(target, c.foreground ? PP_FOREGROUNDCOLOR : PP_BACKGROUNDCOLOR, sizeof rgb,
                    &rgb);
    pump();
    os2x::pm::inputModifiers(0);
    return true;
  }

  // Asleep between the messages that come; woken only by a post, a signal or the end.
  bool wait(ULONG ms) {
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    do {
      pumpThenSleep(host_, -1, msUntil(end));
    } while (!host_.quitRequested() && Clock::now() < end);
    pump();
    return true;
  }

  bool shot(HWND hwnd, const std::string& file, const char* what, std::string* error) {
    if (!hwnd) {
      *error = std::string("there is no ") + what + " to take a picture of";
      return false;
    }
    pump();
    std::string why;
    if (!os2x::pm::writeWindowPng(hwnd, file, 1, &why)) {
      *error = "cannot write " + file + (why.empty() ? "" : ": " + why);
      return false;
    }
    return true;
  }

  bool reload(std::string* error) {
    if (!host_.reload()) {
      *error = "the plug-ins could not be loaded again";
      return false;
    }
    pump();
    return true;
  }

  HostServices& host_;
};

class HeadlessFrontend : public Frontend {
 public:
  const char* name() const override { return "headless"; }

  bool open(const FrontendOptions& options, std::string* error) override {
    options_ = options;
    os2x::pm::setDesktopSize(options.desktopCx > 0 ? options.desktopCx : 1024,
                             options.desktopCy > 0 ? options.desktopCy : 768);
    return options.scriptPath.empty() || reader_.open(options.scriptPath, error);
  }

  int run(HostServices& host) override {
    wake::install();
    os2x::pm::setWakeHook(wake::ring);
    wake::setTimerSource(os2x::pm::timerWait);
    int rc = options_.scriptPath.empty() ? idle(host) : script(host);
    wake::setTimerSource(nullptr);
    os2x::pm::setWakeHook(nullptr);
    return rc;
  }

 private:
  int script(HostServices& host) {
    Runner runner(host);
    std::string line;
    for (unsigned n = 1; !host.quitRequested() && reader_.next(host, &line); ++n) {
      Command c;
      std::string error;
      if (!script::parseLine(line, &c, &error)) return stop(n, error, 2);
      if (!runner.run(c, &error)) return stop(n, error, 1);
    }
    return 0;
  }

  static int stop(unsigned line, const std::string& error, int code) {
    xc::reportProblemf("script line %u: %s", line, error.c_str());
    return code;
  }

  static int idle(HostServices& host) {
    while (!host.quitRequested()) pumpThenSleep(host, -1, -1);
    return 0;
  }

  FrontendOptions options_;
  LineReader reader_;
};

}  // namespace

std::unique_ptr<Frontend> makeHeadlessFrontend() { return std::make_unique<HeadlessFrontend>(); }

}  // namespace xc
