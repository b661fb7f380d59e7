// terminal_frontend.cpp - the bar in a terminal: 24-bit colour half-block cells, the mouse through
// SGR reports with button-motion events, resized with the terminal. Needs only standard input and
// output, so it works over SSH.
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "../common/geometry.h"
#include "../common/placement.h"
#include "report.h"
#include "../common/pointer.h"
#include "../common/timers.h"
#include "../common/wake.h"
#include "cells.h"
#include "frontends.h"
#include "os2x/pm.h"
#include "term_input.h"

namespace xc {
namespace {

using frontends::CellMap;
using frontends::CellScreen;
using frontends::DesktopPicture;
using frontends::TermEvent;
using frontends::TermInput;

constexpr ULONG kEscapeTimer = 1;
constexpr ULONG kEscapeWaitMs = 30;  // the rest of a sequence comes at once, or it was Esc

// False when the terminal refused it, or when SIGINT or SIGTERM came while a terminal that
// stopped reading held the write: the bar must end, not wait for it.
bool writeAll(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = write(fd, s.data() + done, s.size() - done);
    if (n < 0 && errno == EINTR && !wake::quitSignal()) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

bool terminalSize(CellMap* map) {
  struct winsize ws = {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return false;
  map->cols = ws.ws_col;
  map->rows = ws.ws_row;
  return true;
}

// Raw mode, the alternate screen, no cursor, mouse reports; all undone on destruction.
class TerminalModes {
 public:
  TerminalModes() {
    if (tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    struct termios raw = saved_;
    cfmakeraw(&raw);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) == 0;
    writeAll(STDOUT_FILENO, "\x1b[?1049h\x1b[?25l\x1b[?1002h\x1b[?1006h\x1b[0m\x1b[2J");
  }
  ~TerminalModes() {
    writeAll(STDOUT_FILENO, "\x1b[?1006l\x1b[?1002l\x1b[0m\x1b[?25h\x1b[?1049l");
    if (active_) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
  }
  bool active() const { return active_; }

 private:
  struct termios saved_ = {};
  bool active_ = false;
};

class TerminalFrontend : public Frontend {
 public:
  const char* name() const override { return "terminal"; }

  bool open(const FrontendOptions& options, std::string* error) override {
    options_ = options;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
      *error = "the terminal front end needs a terminal on standard input and output";
      return false;
    }
    if (!terminalSize(&map_)) {
      *error = "cannot read the terminal's size";
      return false;
    }
    os2x::pm::setDesktopSize(map_.deskCx(), map_.deskCy());
    screen_ = CellScreen(frontends::terminalHasTrueColour(std::getenv("COLORTERM")));
    return true;
  }

  int run(HostServices& host) override {
    TerminalModes modes;
    if (!modes.active()) {
      xc::reportProblem("cannot switch the terminal to raw mode");
      return 1;
    }
    wake::install(wake::kHangup | wake::kResize);
    os2x::pm::setWakeHook(wake::ring);
    wake::setTimerSource(os2x::pm::timerWait);
    screen_.resize(int(map_.cols), int(map_.rows));
    host_ = &host;
    loop(host);
    host_ = nullptr;
    wake::setTimerSource(nullptr);
    os2x::pm::setWakeHook(nullptr);
    return 0;
  }

 private:
  void loop(HostServices& host) {
    while (true) {
      if (!os2x::pm::pumpMessages(host.hab())) host.requestQuit();
      if (host.quitRequested()) return;
      present(host);
      struct pollfd in = {STDIN_FILENO, POLLIN, 0};
      wake::Rung rung = wake::waitFor(&in, 1, -1);
      if (rung.quit) host.requestQuit();
      if (rung.resized) resize(host);
      if (in.revents & (POLLHUP | POLLERR | POLLNVAL))
        host.requestQuit();  // the terminal went away
      else if (in.revents & POLLIN)
        readInput(host);
    }
  }

  void readInput(HostServices& host) {
    char buf[4096];
    ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
      host.requestQuit();  // the terminal went away (EIO after a hangup)
      return;
    }
    if (n < 0) return;
    deliver(host, input_.feed(buf, size_t(n)));
    // A lone ESC is the Esc key unless the rest of a sequence follows at once.
    if (input_.escapePending()) timers_.start(kEscapeTimer, kEscapeWaitMs);
  }

  void timerFired(ULONG id) {
    if (id != kEscapeTimer) return;
    timers_.stop(kEscapeTimer);
    if (host_ && input_.escapePending()) deliver(*host_, input_.flushEscape());
  }

  void deliver(HostServices& host, const std::vector<TermEvent>& events) {
    for (const TermEvent& e : events) {
      if (e.kind == TermEvent::Quit) {
        host.requestQuit();
        continue;
      }
      if (e.kind == TermEvent::Key) {
        os2x::pm::inputKey(e.vk, e.ch, (e.vk ? KC_VIRTUALKEY : KC_CHAR) | e.kc);
        continue;
      }
      os2x::pm::inputModifiers(e.kc);
      frontends::movePointer(map_.toDesktop(e.col, e.row));
      if (e.kind == TermEvent::Button) os2x::pm::inputButton(e.button, e.down, e.kc);
      if (e.kind == TermEvent::Wheel) os2x::pm::inputWheel(e.steps);
    }
  }

  // Keeps the bar docked at its edge and as wide as the desktop when it was.
  void resize(HostServices& host) {
    if (!terminalSize(&map_)) return;
    screen_.resize(int(map_.cols), int(map_.rows));
    writeAll(STDOUT_FILENO, "\x1b[0m\x1b[2J");
    tooSmallShown_ = false;  // the line went with the screen
    frontends::desktopChanged(host.barWindow(), {map_.deskCx(), map_.deskCy()}, options_);
    forceFrame_ = true;
  }

  // The cells the bar needs: its height, and its widgets side by side.
  static SIZEL barNeeds(HWND bar) {
    SWP swp = {};
    if (!bar || !WinQueryWindowPos(bar, &swp)) return {0, 0};
    LONG cx = 0;
    for (HWND w = WinQueryWindow(bar, QW_TOP); w; w = WinQueryWindow(w, QW_NEXT)) {
      SWP c = {};
      if (WinQueryWindowPos(w, &c)) cx = std::max(cx, c.x + c.cx);
    }
    return {cx, (swp.cy + 1) / 2};
  }

  // A bar cut off at the terminal's edge would show a widget that lies; one line says why
  // there is none instead, until the terminal is large enough again.
  bool tooSmall(HostServices& host) {
    const SIZEL need = barNeeds(host.barWindow());
    if (need.cx <= map_.cols && need.cy <= map_.rows) {
      if (tooSmallShown_) forceFrame_ = true, screen_.resize(int(map_.cols), int(map_.rows));
      tooSmallShown_ = false;
      return false;
    }
    if (tooSmallShown_) return true;
    tooSmallShown_ = true;
    const std::string line = frontends::tooSmallLine(need, map_.cols, map_.rows);
    writeAll(STDOUT_FILENO, "\x1b[0m\x1b[2J\x1b[1;1H" + line);
    return true;
  }

  void present(HostServices& host) {
    os2x::pm::Changes changes = os2x::pm::takeChanges();
    if (changes.damage.empty() && !changes.layoutChanged && !forceFrame_) return;
    if (tooSmall(host)) return;
    forceFrame_ = false;
    picture_.reset(map_.deskCx(), map_.deskCy());
    for (const os2x::pm::SurfaceView& s : os2x::pm::surfaces())
      if (s.visible) picture_.blit(s.rclDesktop, s.pixels, s.stride);
    if (!writeAll(STDOUT_FILENO, screen_.frame(picture_))) host.requestQuit();  // it went away
  }

  FrontendOptions options_;
  CellMap map_;
  CellScreen screen_;
  DesktopPicture picture_;
  TermInput input_;
  HostServices* host_ = nullptr;
  frontends::Timers timers_{[this](ULONG id) { timerFired(id); }};
  bool forceFrame_ = true;
  bool tooSmallShown_ = false;
};

}  // namespace

std::unique_ptr<Frontend> makeTerminalFrontend() { return std::make_unique<TerminalFrontend>(); }

}  // namespace xc
