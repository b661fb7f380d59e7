// session_bus.h - a D-Bus session bus of a test's own (dbus-daemon on a socket in a test
// folder), for the desktops' compositors that want one (KWin, mutter). Ended with its object.
#ifndef MV_TESTS_SUPPORT_SESSION_BUS_H
#define MV_TESTS_SUPPORT_SESSION_BUS_H

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "process_support.h"

namespace wltest {

class SessionBus {
 public:
  // The bus's socket is `socket`, which must not be there yet.
  // Its configuration lies beside it: a session bus that starts no services, so that nothing
  // a compositor asks for outlives the test.
  explicit SessionBus(const std::filesystem::path& socket)
      : address_("unix:path=" + socket.string()) {
    const std::filesystem::path config = socket.string() + ".conf";
    std::ofstream(config) << "<busconfig>\n  <type>session</type>\n  <listen>" << address_
                          << "</listen>\n  <auth>EXTERNAL</auth>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n"
                             "  </policy>\n</busconfig>\n";
    daemon_ = std::make_unique<gui::Child>(
        std::vector<std::string>{"/usr/bin/dbus-daemon", "--config-file=" + config.string(),
                                 "--nofork", "--nopidfile"},
        std::map<std::string, std::string>{});
    struct stat st;
    ok_ = gui::eventually([&] { return stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode); });
  }
  bool ok() const { return ok_; }
  // DBUS_SESSION_BUS_ADDRESS for its clients.
  const std::string& address() const { return address_; }

 private:
  std::string address_;
  std::unique_ptr<gui::Child> daemon_;
  bool ok_ = false;
};

inline bool haveSessionBus() { return gui::onPath("dbus-daemon"); }

}  // namespace wltest

#endif
