// The backend modules: the probe that decides whether a module is worth loading, made on real
// sockets, and what a choice says when the module file is missing, no module, the wrong module
// or writable by others. Every failed module lets the next backend start.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "../src/backend.h"
#include "os2x/mdm.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

// A socket that takes connections into its backlog and never answers; closed, it leaves its
// file behind as a server that died does.
struct Listener {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  explicit Listener(const fs::path& p) {
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::strncpy(sa.sun_path, p.c_str(), sizeof sa.sun_path - 1);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0) << p;
    EXPECT_EQ(listen(fd, 4), 0);
  }
  ~Listener() { close(fd); }
};

// The environment that names the server; unset variables are the ones a case leaves out.
struct ServerEnv {
  const char* pulseServer;
  const char* runtimePath;
  const char* xdgRuntime;
  void apply(const std::string& dir) const {
    auto put = [&](const char* name, const char* v) {
      if (!v) return unsetenv(name);
      std::string s = v;
      for (size_t at; (at = s.find("DIR")) != std::string::npos;) s.replace(at, 3, dir);
      return setenv(name, s.c_str(), 1);
    };
    put("PULSE_SERVER", pulseServer);
    put("PULSE_RUNTIME_PATH", runtimePath);
    put("XDG_RUNTIME_DIR", xdgRuntime);
  }
};

struct ProbeCase {
  const char* what;
  ServerEnv env;
  const char* socket;  // the path of the failure said, "" when the probe answers
  const char* error;
};

void expectProbe(const ProbeCase& c, const std::string& dir) {
  c.env.apply(dir);
  std::string why;
  bool ok = os2x::mdm::pulseAnswers(&why);
  std::string want = *c.socket ? "cannot connect to the PulseAudio server: Connection refused (" +
                                     dir + "/" + c.socket + ": " + c.error + ")"
                               : "answers";
  EXPECT_EQ(want, ok ? "answers" : why) << c.what;
}

TEST(PulseProbe, TheServersSocketWithoutLibpulse) {
  mvtest::TempFolder t("mdm-module");
  const std::string dir = t.path().string();
  Listener live(t.path() / "live");
  { Listener dead(t.path() / "dead"); }
  std::ofstream(t.path() / "file") << "not a socket";
  fs::create_directories(t.path() / "rt");
  Listener native(t.path() / "rt/native");
  fs::create_directories(t.path() / "xdg/pulse");
  Listener xdg(t.path() / "xdg/pulse/native");
  const std::string longName(120, 'x');
  const ProbeCase cases[] = {
      {"unix: path, listening", {"unix:DIR/live", nullptr, nullptr}, "", ""},
      {"bare path, listening", {"DIR/live", nullptr, nullptr}, "", ""},
      {"a server that died", {"unix:DIR/dead", nullptr, nullptr}, "dead", "Connection refused"},
      {"not a socket", {"unix:DIR/file", nullptr, nullptr}, "file", "Connection refused"},
      {"no socket", {"unix:DIR/none", nullptr, nullptr}, "none", "No such file or directory"},
      {"PULSE_RUNTIME_PATH", {nullptr, "DIR/rt", "DIR"}, "", ""},
      {"XDG_RUNTIME_DIR without a server",
       {nullptr, nullptr, "DIR"},
       "pulse/native",
       "No such file or directory"},
      {"XDG_RUNTIME_DIR with one", {nullptr, nullptr, "DIR/xdg"}, "", ""},
      {"a network address is left to libpulse", {"tcp:127.0.0.1:1", nullptr, "DIR"}, "", ""},
      {"nothing says where", {nullptr, nullptr, nullptr}, "", ""},
  };
  for (const ProbeCase& c : cases) expectProbe(c, dir);
  // A path that a socket address cannot hold.
  const std::string path = dir + "/" + longName;
  setenv("PULSE_SERVER", ("unix:" + path).c_str(), 1);
  std::string why;
  EXPECT_FALSE(os2x::mdm::pulseAnswers(&why)) << "too long";
  EXPECT_EQ(why, "cannot connect to the PulseAudio server: Connection refused (" + path +
                     ": File name too long)");
  unsetenv("PULSE_SERVER");
}

struct ModuleCase {
  const char* what;
  const char* source;  // the file copied in as mdm_pulse.so; null: none, "" a text file
  mode_t mode;
  std::string said;  // the pulse line of the report; MOD is the module's path
};

void expectModule(const ModuleCase& c, const fs::path& folder) {
  fs::create_directories(folder);
  Listener live(folder / "live");  // its own: probes fill a backlog that nobody takes up
  setenv("PULSE_SERVER", ("unix:" + (folder / "live").string()).c_str(), 1);
  const fs::path module = folder / "mdm_pulse.so";
  if (c.source && *c.source) fs::copy_file(c.source, module);
  if (c.source && !*c.source) std::ofstream(module) << "not a module";
  if (c.source) chmod(module.c_str(), c.mode);
  os2x::mdm::setModuleFolder(folder.string());
  std::string report, want = c.said;
  if (size_t at = want.find("MOD"); at != std::string::npos) want.replace(at, 3, module.string());
  EXPECT_TRUE(os2x::mdm::selectBackend("pulse,embedded", &report)) << c.what;
  EXPECT_EQ("pulse: " + want + "\n", report) << c.what;
  EXPECT_EQ(os2x::mdm::backendName(), "embedded") << c.what;
  os2x::mdm::shutdown();
  os2x::mdm::setModuleFolder("");
}

TEST(BackendModule, AModuleThatCannotBeUsedLetsTheNextBackendStart) {
  mvtest::TempFolder t("mdm-module");
  os2x::mdm::shutdown();
  const ModuleCase cases[] = {
      {"no module file", nullptr, 0, "cannot load its module MOD (error 2)"},
      {"a file that is no module", "", 0644, "cannot load its module MOD (error 193)"},
      {"another backend's module", MDM_ALSA_MODULE, 0755,
       "its module MOD lacks the entry MdmPulseBackend"},
      {"writable by its group", MDM_PULSE_MODULE, 0775, "cannot load its module MOD (error 5)"},
      {"the real module, a server that never answers", MDM_PULSE_MODULE, 0755,
       "cannot connect to the PulseAudio server: no answer from the server within 1 s"},
  };
  int n = 0;
  for (const ModuleCase& c : cases) expectModule(c, t.path() / std::to_string(n++));
  unsetenv("PULSE_SERVER");
}

// Without a card, the user's own ALSA configuration decides; one that goes through PulseAudio
// counts while that server answers. A FIFO in its place is not read (it would hold the choice).
TEST(AlsaProbe, ACardOrAConfigurationThatRoutes) {
  if (fs::exists("/dev/snd/controlC0")) GTEST_SKIP() << "this machine has a sound card";
  if (fs::exists("/etc/asound.conf")) GTEST_SKIP() << "this machine has /etc/asound.conf";
  mvtest::TempFolder t("mdm-module");
  Listener live(t.path() / "live");
  std::ofstream(t.path() / "own.conf") << "pcm.!default { type plug slave.pcm \"bluealsa\" }\n";
  std::ofstream(t.path() / "plugin.conf") << "pcm.!default { type pulse }\n";
  ASSERT_EQ(mkfifo((t.path() / "fifo").c_str(), 0600), 0);
  const std::string home = getenv("HOME") ? getenv("HOME") : "";
  setenv("HOME", t.path().c_str(), 1);
  setenv("XDG_CONFIG_HOME", (t.path() / "config").c_str(), 1);
  const std::string refused =
      "cannot find a sound card (/dev/snd/controlC*), nor an ALSA configuration that routes to a "
      "server that answers";
  const struct {
    const char* what;
    const char* config;  // ALSA_CONFIG_PATH in the folder, null: unset
    bool server;         // PULSE_SERVER answers
    bool routes;
  } cases[] = {
      {"a configuration of the user's own", "own.conf", false, true},
      {"through PulseAudio, no server", "plugin.conf", false, false},
      {"through PulseAudio, a server", "plugin.conf", true, true},
      {"a FIFO", "fifo", false, false},
      {"none, no server", nullptr, false, false},
  };
  for (const auto& c : cases) {
    if (c.config)
      setenv("ALSA_CONFIG_PATH", (t.path() / c.config).c_str(), 1);
    else
      unsetenv("ALSA_CONFIG_PATH");
    setenv("PULSE_SERVER", ("unix:" + (t.path() / (c.server ? "live" : "none")).string()).c_str(),
           1);
    std::string why;
    bool routes = os2x::mdm::alsaRoutes(&why);
    EXPECT_EQ(c.routes ? "routes" : refused, routes ? "routes" : why) << c.what;
  }
  for (const char* v : {"ALSA_CONFIG_PATH", "PULSE_SERVER", "XDG_CONFIG_HOME"}) unsetenv(v);
  setenv("HOME", home.c_str(), 1);
}

}  // namespace
