// test_bar.cpp - a small bar for the front-end tests: a PM bar window with one "widget" child
// that sets a level 0..100 from the pointer while button 1 is held (with capture), shows dropped
// colours, and opens the host's context menu. It traces what it receives, one line per event.
//
//   fe_test_bar --frontend window|terminal [--scale N] [--top] --trace FILE [--shot FILE]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#define INCL_WIN
#define INCL_GPI
#include <os2.h>

#include "frontends.h"
#include "ui.h"
#include "os2x/pm.h"

namespace {

// A width of 101 gives each level 0..100 its own pixel column, so a pointer at widget x 37 means
// level 37 with no scaling.
constexpr LONG kWidgetX = 10, kWidgetCx = 101, kBarCy = 20;

std::ofstream gTrace;
// std::endl flushes after each line, so a process reading the trace while the bar runs sees an
// event without waiting for a full buffer.
void trace(const std::string& s) { gTrace << s << std::endl; }

struct Widget {
  LONG level = 50;
  LONG background = 0xCCCCCC, foreground = 0x00FF00;
} gWidget;

// addWidget() and removeWidget() leave the windows alone: they trace the request and report
// success, so the test widget stays in place after either.
class TestHost : public xc::HostServices {
 public:
  HAB habValue = 0;
  HWND bar = 0, widget = 0;
  bool quit = false;
  HAB hab() override { return habValue; }
  HWND barWindow() override { return bar; }
  HWND firstWidgetWindow() override { return widget; }
  bool reload() override { return false; }
  void requestQuit() override { quit = true; }
  bool quitRequested() override { return quit; }
  // The leading :: is needed, because this member hides the free function and a plain trace(line)
  // would call itself without end.
  void trace(const std::string& line) override { ::trace(line); }
  std::vector<WidgetClassInfo> widgetClasses() override { return {{"TestWidget", "Test widget"}}; }
  bool addWidget(const std::string& cls) override { return ::trace("add " + cls), true; }
  bool removeWidget(HWND hwnd) override {
    return ::trace(hwnd == widget ? "remove widget" : "remove other"), true;
  }
} gHost;

// The SHORT casts keep the sign. While the capture is held, a pointer 5 pixels left of the widget
// arrives as 0xFFFB: as a SHORT it is -5 and clamps to level 0, unsigned it would be 65531 and
// give 100.
POINTL pos(MPARAM mp1) { return {SHORT(SHORT1FROMMP(mp1)), SHORT(SHORT2FROMMP(mp1))}; }

void paintWidget(HWND hwnd) {
  RECTL rcl;
  HPS hps = WinBeginPaint(hwnd, NULLHANDLE, &rcl);
  GpiCreateLogColorTable(hps, 0, LCOLF_RGB, 0, 0, nullptr);
  RECTL all = {0, 0, kWidgetCx, kBarCy};
  WinFillRect(hps, &all, gWidget.background);
  // PM fills leave out the right and top edges: level 50 paints columns 0..49 in rows 8..11,
  // counted from the bottom, and level 0 paints nothing.
  RECTL bar = {0, 8, gWidget.level, 12};
  WinFillRect(hps, &bar, gWidget.foreground);
  WinEndPaint(hps);
}

// Traces a line even when the clamped level stays as it was. WinUpdateWindow() paints at once,
// where an invalid area alone would wait until the queue has nothing more pressing.
void setLevel(HWND hwnd, LONG x) {
  gWidget.level = x < 0 ? 0 : x > 100 ? 100 : x;
  trace("set " + std::to_string(gWidget.level));
  WinInvalidateRect(hwnd, nullptr, FALSE);
  WinUpdateWindow(hwnd);
}

void contextMenu(HWND hwnd) {
  POINTL p;
  WinQueryPointerPos(HWND_DESKTOP, &p);
  xc::ui::openContextMenu(gHost, hwnd, p);
}

MRESULT presParam(HWND hwnd, ULONG id) {
  LONG rgb = 0;
  ULONG found = 0;
  // QPF_NOINHERIT leaves out colours of the owner, so the traced value is one set on this window.
  // If none is found, rgb stays 0.
  WinQueryPresParam(hwnd, id, 0, &found, sizeof rgb, &rgb, QPF_NOINHERIT);
  char line[64];
  std::snprintf(line, sizeof line, "pp %u %06X", unsigned(id), unsigned(rgb));
  trace(line);
  (id == PP_FOREGROUNDCOLOR ? gWidget.foreground : gWidget.background) = rgb;
  WinInvalidateRect(hwnd, nullptr, FALSE);
  return MRFROMLONG(TRUE);
}

MRESULT EXPENTRY widgetProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  POINTL p = pos(mp1);
  switch (msg) {
    case WM_PAINT:
      paintWidget(hwnd);
      return 0;
    case WM_BUTTON1DOWN:
      // Capture keeps moves and the release coming here when the pointer leaves the widget.
      // WM_MOUSEMOVE also tests for it, so moves without it are mere hovering and leave the level
      // alone.
      WinSetCapture(HWND_DESKTOP, hwnd);
      trace("down " + std::to_string(p.x) + " " + std::to_string(p.y) + " kc " +
            std::to_string(SHORT2FROMMP(mp2)));
      setLevel(hwnd, p.x);
      return MRFROMLONG(TRUE);
    case WM_MOUSEMOVE:
      if (WinQueryCapture(HWND_DESKTOP) == hwnd) setLevel(hwnd, p.x);
      return MRFROMLONG(TRUE);
    case WM_BUTTON1UP:
      if (WinQueryCapture(HWND_DESKTOP) == hwnd) WinSetCapture(HWND_DESKTOP, NULLHANDLE);
      trace("up " + std::to_string(p.x) + " " + std::to_string(p.y));
      return MRFROMLONG(TRUE);
    case WM_BUTTON1CLICK:
      trace("click " + std::to_string(p.x) + " " + std::to_string(p.y));
      return MRFROMLONG(TRUE);
    case WM_BUTTON3CLICK:
      trace("click3");
      return MRFROMLONG(TRUE);
    case WM_CONTEXTMENU:
      contextMenu(hwnd);
      return MRFROMLONG(TRUE);
    case WM_PRESPARAMCHANGED:
      return presParam(hwnd, LONGFROMMP(mp1));
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

MRESULT EXPENTRY barProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_PAINT) {
    RECTL rcl;
    HPS hps = WinBeginPaint(hwnd, NULLHANDLE, &rcl);
    GpiCreateLogColorTable(hps, 0, LCOLF_RGB, 0, 0, nullptr);
    WinFillRect(hps, &rcl, 0x808080);
    WinEndPaint(hps);
    return 0;
  }
  if (msg == WM_CONTEXTMENU) return contextMenu(hwnd), MRFROMLONG(TRUE);
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

const char* arg(int argc, char** argv, const char* name, const char* def) {
  // The bound keeps argv[i + 1] inside the arguments: an option given last, without its value,
  // yields the default. The first match wins.
  for (int i = 1; i + 1 < argc; ++i)
    if (!std::strcmp(argv[i], name)) return argv[i + 1];
  return def;
}

}  // namespace

int main(int argc, char** argv) {
  std::string frontendName = arg(argc, argv, "--frontend", "window");
  gTrace.open(arg(argc, argv, "--trace", "/dev/null"));
  xc::FrontendOptions options;
  options.scale = std::atoi(arg(argc, argv, "--scale", "0"));
  // --top takes no value, so arg() would miss it in the last position; this loop checks every
  // argument.
  for (int i = 1; i < argc; ++i) options.barAtTop |= !std::strcmp(argv[i], "--top");
  std::unique_ptr<xc::Frontend> frontend;
  if (frontendName == "terminal") frontend = xc::makeTerminalFrontend();
#if XC_HAVE_WINDOW
  if (frontendName == "window") frontend = xc::makeWindowFrontend();
#endif
  if (!frontend) {
    std::fprintf(stderr, "fe_test_bar: no front end \"%s\"\n", frontendName.c_str());
    return 2;
  }
  gHost.habValue = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(gHost.habValue, 0);
  std::string error;
  if (!frontend->open(options, &error)) {
    std::fprintf(stderr, "fe_test_bar: %s\n", error.c_str());
    return 1;
  }
  xc::ui::registerClasses(gHost.habValue);
  WinRegisterClass(gHost.habValue, "TestBar", barProc, 0, 0);
  WinRegisterClass(gHost.habValue, "TestWidget", widgetProc, 0, 0);
  SIZEL desk = os2x::pm::desktopSize();
  // PM counts y from the bottom: on a desktop 800 high, a bar at the top starts at 780.
  LONG y = options.barAtTop ? desk.cy - kBarCy : 0;
  gHost.bar = WinCreateWindow(HWND_DESKTOP, "TestBar", "bar", WS_VISIBLE, 0, y, desk.cx / 2, kBarCy,
                              NULLHANDLE, HWND_TOP, 1, nullptr, nullptr);
  gHost.widget = WinCreateWindow(gHost.bar, "TestWidget", "", WS_VISIBLE, kWidgetX, 0, kWidgetCx,
                                 kBarCy, gHost.bar, HWND_TOP, 2, nullptr, nullptr);
  trace("ready");
  int rc = frontend->run(gHost);
  // The picture has to be taken after run() returns and before WinDestroyWindow(), while the bar
  // still exists with its final contents.
  if (const char* shot = arg(argc, argv, "--shot", nullptr))
    os2x::pm::writeWindowPng(gHost.bar, shot);
  xc::ui::closeAll();
  WinDestroyWindow(gHost.bar);  // destroys the widget first
  trace("quit");
  frontend.reset();
  WinDestroyMsgQueue(hmq);
  WinTerminate(gHost.habValue);
  return rc;
}
