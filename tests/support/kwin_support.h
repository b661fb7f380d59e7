// kwin_support.h - KDE's compositor of a test's own: Debian's KWin on its virtual backend, on a
// session bus of its own, with KWin's fake input (wl_input) and screenshot service (kwin_shot)
// offered to the tests' clients. KWin runs from a copy of its binary: the installed one carries
// a file capability that a container refuses to run.
#ifndef MV_TESTS_SUPPORT_KWIN_SUPPORT_H
#define MV_TESTS_SUPPORT_KWIN_SUPPORT_H

#include <filesystem>
#include <string>
#include <vector>

#include "os2x/pm.h"
#include "session_bus.h"
#include "sway_support.h"

namespace wltest {

class KWin : public Compositor {
 public:
  explicit KWin(int width = 1280, int height = 800)
      : Compositor("xc-kwin", true), bus_(path("bus")) {
    if (!bus_.ok()) {
      fail("its session bus (dbus-daemon) did not start");
      return;
    }
    std::error_code ec;
    fs::copy_file("/usr/bin/kwin_wayland", path("kwin_wayland"), ec);
    if (ec) {
      fail("cannot copy /usr/bin/kwin_wayland: " + ec.message());
      return;
    }
    start({path("kwin_wayland").string(), "--virtual", "--no-lockscreen", "--socket", "wayland-0",
           "--width", std::to_string(width), "--height", std::to_string(height)},
          {{"DBUS_SESSION_BUS_ADDRESS", bus_.address()},
           {"KWIN_WAYLAND_NO_PERMISSION_CHECKS", "1"},
           {"KWIN_SCREENSHOT_NO_PERMISSION_CHECKS", "1"},
           {"QT_QPA_PLATFORM", "wayland"}},
          "wayland-", [] { return true; });
  }
  ~KWin() { stop(); }

  // KWin's picture of the logical rectangle, 0xRRGGBB from its top left.
  bool shot(std::vector<uint32_t>* px, LONG* cx, LONG* cy, int x, int y, int w, int h) const {
    const std::string file = path("shot.png").string();
    std::error_code ec;
    fs::remove(file, ec);
    int st = -1;
    run("DBUS_SESSION_BUS_ADDRESS='" + bus_.address() + "' '" + KWIN_SHOT + "' " +
            std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
            std::to_string(h) + " '" + file + "' 2>&1",
        &st);
    return st == 0 && os2x::pm::readPng(file, px, cx, cy);
  }

 private:
  SessionBus bus_;
};

inline bool haveKWin() {
  return gui::onPath("kwin_wayland") && std::filesystem::exists("/usr/bin/kwin_wayland") &&
         haveSessionBus();
}

}  // namespace wltest

#endif
