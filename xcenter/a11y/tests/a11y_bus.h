// a11y_bus.h - a private session bus with the accessibility bus on it, as a desktop session has
// them: the tests' session bus (session_bus.h, its socket in the test's folder, starting the
// session's services), and at-spi-bus-launcher --launch-immediately. Each runs in a process group
// of its own, which is ended whole at the end, so that the accessibility bus's own daemon and the
// registry go too.
#ifndef XC_A11Y_TESTS_A11Y_BUS_H
#define XC_A11Y_TESTS_A11Y_BUS_H

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "process_support.h"
#include "session_bus.h"

namespace a11ytest {

namespace fs = std::filesystem;

// A process in a new session (so a process group) of its own; the whole group is ended. A test
// that dies takes its bus with it. An empty value is no value: the registry takes DISPLAY="" for
// a display it cannot open.
inline std::unique_ptr<gui::Child> group(const std::vector<std::string>& args,
                                         const std::map<std::string, std::string>& env,
                                         const fs::path& out) {
  gui::ChildOptions opt;
  opt.ownGroup = true;
  opt.deathSignal = SIGTERM;
  opt.emptyUnsets = true;
  opt.endSignal = SIGTERM;
  return std::make_unique<gui::Child>(args, env, out, opt);
}

class Bus {
 public:
  // With launcher false, a session bus without the accessibility bus.
  Bus(const fs::path& dir, const std::string& display, bool launcher = true)
      : dir_(dir), bus_((fs::create_directories(dir), dir / "bus"), true) {
    fs::create_directories(dir_ / "run");
    fs::permissions(dir_ / "run", fs::perms::owner_all);
    if (!bus_.ok()) return;
    if (!launcher) return;
    launcher_ =
        group(std::vector<std::string>{"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"},
              ownEnv(display), dir_ / "launcher.out");
    if (!gui::eventually([&] { return client({"address"}).rfind("unix:", 0) == 0; }))
      why_ = "the accessibility bus did not start: " + gui::readFile(dir_ / "launcher.out");
  }
  ~Bus() { launcher_.reset(); }

  bool ok() const { return bus_.ok() && why_.empty(); }
  const std::string& why() const { return bus_.ok() ? why_ : bus_.why(); }
  const std::string& address() const { return bus_.address(); }

  // What a process on this session needs.
  std::map<std::string, std::string> env(const std::string& display) const {
    return {{"DBUS_SESSION_BUS_ADDRESS", bus_.address()},
            {"XDG_RUNTIME_DIR", (dir_ / "run").string()},
            {"DISPLAY", display},
            {"GSETTINGS_BACKEND", "memory"}};
  }
  // The launcher's and the client's: a home in the test's folder, and settings kept in memory,
  // so that a screen reader said to run here is not kept in the user's settings.
  std::map<std::string, std::string> ownEnv(const std::string& display) const {
    std::map<std::string, std::string> e = env(display);
    e["HOME"] = dir_.string();
    e["XDG_CONFIG_HOME"] = (dir_ / "config").string();
    e["XDG_CACHE_HOME"] = (dir_ / "cache").string();
    e["XDG_DATA_HOME"] = (dir_ / "data").string();
    return e;
  }

  // The assistive client (atspi_client.py) with args; its standard output and error.
  std::string client(const std::vector<std::string>& args, int* status = nullptr,
                     const std::string& display = "") const {
    std::string unset, set;
    for (const auto& [k, v] : ownEnv(display))
      (v.empty() ? unset : set) += v.empty() ? " -u " + k : " " + k + "='" + v + "'";
    std::string command = "env" + unset + set;
    command += " timeout 20 /usr/bin/python3 " + std::string(XC_A11Y_CLIENT);
    for (const std::string& a : args) command += " '" + a + "'";
    command += " > '" + (dir_ / "client.out").string() + "' 2>&1";
    int st = std::system(command.c_str());
    if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return gui::readFile(dir_ / "client.out");
  }

 private:
  fs::path dir_;
  wltest::SessionBus bus_;
  std::string why_;
  std::unique_ptr<gui::Child> launcher_;
};

// The three sessions the accessibility bus is asked on: a bus without it, one with it and no
// assistive client, and one where a screen reader has said it runs.
struct Sessions {
  explicit Sessions(const fs::path& dir)
      : plain(dir / "plain", "", false), quiet(dir / "quiet", ""), reader(dir / "reader", "") {}
  void expectReady() const {
    ASSERT_TRUE(plain.ok()) << plain.why();
    ASSERT_TRUE(quiet.ok()) << quiet.why();
    ASSERT_TRUE(reader.ok()) << reader.why();
    int st = -1;
    reader.client({"enable"}, &st);
    ASSERT_EQ(st, 0) << reader.client({"enable"});
  }
  Bus plain, quiet, reader;
};

}  // namespace a11ytest

#endif
