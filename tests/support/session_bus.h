// session_bus.h - a D-Bus session bus of a test's own (dbus-daemon on a socket in a test
// folder), for the desktops' compositors that want one (KWin, mutter) and for the accessibility
// tests (a11y_bus.h). Ended with its object.
#ifndef MV_TESTS_SUPPORT_SESSION_BUS_H
#define MV_TESTS_SUPPORT_SESSION_BUS_H

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "process_support.h"

namespace wltest {

class SessionBus {
 public:
  // The bus's socket is `socket`, which must not be there yet; its configuration and what the
  // daemon says lie beside it. Without `services` it starts no services, so that nothing a
  // compositor asks for outlives the test; with them it starts the session's services on demand,
  // as a desktop's bus does. The daemon runs in a process group of its own and goes with a test
  // that dies.
  explicit SessionBus(const std::filesystem::path& socket, bool services = false)
      : address_("unix:path=" + socket.string()) {
    const std::filesystem::path config = socket.string() + ".conf", out = socket.string() + ".out";
    std::ofstream(config) << "<busconfig>\n  <type>session</type>\n  <listen>" << address_
                          << "</listen>\n  <auth>EXTERNAL</auth>\n"
                          << (services ? "  <standard_session_servicedirs/>\n" : "")
                          << "  <policy context=\"default\">\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n"
                             "  </policy>\n</busconfig>\n";
    gui::ChildOptions opt;
    opt.ownGroup = true;
    opt.deathSignal = SIGTERM;
    opt.endSignal = SIGTERM;
    daemon_ = std::make_unique<gui::Child>(
        std::vector<std::string>{"/usr/bin/dbus-daemon", "--config-file=" + config.string(),
                                 "--nofork", "--nopidfile"},
        std::map<std::string, std::string>{}, out, opt);
    struct stat st;
    ok_ = gui::eventually([&] { return stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode); });
    if (!ok_) why_ = "dbus-daemon said: " + gui::readFile(out);
  }
  bool ok() const { return ok_; }
  const std::string& why() const { return why_; }
  // DBUS_SESSION_BUS_ADDRESS for its clients.
  const std::string& address() const { return address_; }

 private:
  std::string address_, why_;
  std::unique_ptr<gui::Child> daemon_;
  bool ok_ = false;
};

inline bool haveSessionBus() { return gui::onPath("dbus-daemon"); }

}  // namespace wltest

#endif
