// mutter_support.h - GNOME's compositor of a test's own: Debian's mutter, headless with one
// virtual monitor, on a session bus of its own, with its XWayland: an X bar reaches it through
// display() and xauthority(), a Wayland client through socket(). Include it after gtest and
// os2.h (gui_support.h's Xlib).
#ifndef MV_TESTS_SUPPORT_MUTTER_SUPPORT_H
#define MV_TESTS_SUPPORT_MUTTER_SUPPORT_H

#include <X11/Xlib.h>

#include <fstream>
#include <regex>
#include <string>

#include "gui_support.h"
#include "session_bus.h"
#include "sway_support.h"

namespace wltest {

class Mutter : public Compositor {
 public:
  explicit Mutter(const std::string& monitor = "1280x800")
      : Compositor("xc-mutter", true), bus_(path("bus")) {
    if (!bus_.ok()) {
      fail("its session bus (dbus-daemon) did not start");
      return;
    }
    start({"mutter", "--headless", "--wayland", "--wayland-display=wayland-0", "--virtual-monitor",
           monitor, "--sm-disable"},
          {{"DBUS_SESSION_BUS_ADDRESS", bus_.address()}}, "wayland-",
          [&] { return xwaylandAnswers(); });
  }
  ~Mutter() {
    stop();
    // A lock and socket of a display that mutter reserved stay where it could not remove them.
    for (const std::string& n : displays_) {
      const std::string lock = "/tmp/.X" + n + "-lock";
      if (std::atol(gui::readFile(lock).c_str()) == mutterPid_) {
        std::error_code ec;
        fs::remove(lock, ec);
        fs::remove("/tmp/.X11-unix/X" + n, ec);
      }
    }
  }

  // Its XWayland's display (":3") and the file that admits clients to it.
  const std::string& display() const { return display_; }
  const std::string& xauthority() const { return xauthority_; }
  std::map<std::string, std::string> xEnv() const {
    return {{"DISPLAY", display_}, {"XAUTHORITY", xauthority_}};
  }

 private:
  // Mutter names its XWayland's displays in its log; the public one answers once it is up.
  bool xwaylandAnswers() {
    std::smatch m;
    const std::string text = log();
    if (!std::regex_search(text, m,
                           std::regex("Using public X11 display :(\\d+), \\(using :(\\d+)")))
      return false;
    displays_ = {m[1], m[2]};
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(path(""), ec))
      if (e.path().filename().string().rfind(".mutter-Xwaylandauth.", 0) == 0)
        xauthority_ = e.path().string();
    if (xauthority_.empty()) return false;
    display_ = ":" + displays_[0];
    setenv("XAUTHORITY", xauthority_.c_str(), 1);
    Display* d = XOpenDisplay(display_.c_str());
    unsetenv("XAUTHORITY");
    if (!d) return false;
    XCloseDisplay(d);
    mutterPid_ = pid();
    return true;
  }

  SessionBus bus_;
  std::vector<std::string> displays_;
  std::string display_, xauthority_;
  pid_t mutterPid_ = 0;
};

inline bool haveMutter() {
  return gui::onPath("mutter") && gui::onPath("Xwayland") && gui::onPath("xdotool") &&
         haveSessionBus();
}

}  // namespace wltest

#endif
