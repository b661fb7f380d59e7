// pulse_server.h - a private PulseAudio server with a null sink, for tests and benchmarks.
// Each instance has its own folder and socket (scripts/pulse-test-server.sh), so tests that kill,
// stop or re-level their server never disturb another.
#ifndef MDM_TESTS_PULSE_SERVER_H
#define MDM_TESTS_PULSE_SERVER_H

#include <signal.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "shell.h"

namespace mdmtest {

using mvtest::run;

using gui::eventually;

class PulseServer {
 public:
  ~PulseServer() { stop(); }

  // Starts a new server; false with the script's words in *why when pulseaudio cannot run.
  bool start(std::string* why) { return launch("MV_PULSE_DIR= ", why); }
  // Brings a killed server back on the same socket.
  bool restart(std::string* why) { return launch("MV_PULSE_DIR='" + dir_ + "' ", why); }

  void kill() { signal(SIGKILL), waitGone(); }
  void pause() { signal(SIGSTOP); }
  void resume() { signal(SIGCONT); }
  void stop() {
    if (dir_.empty()) return;
    run("MV_PULSE_DIR='" + dir_ + "' " + script() + " stop 2>&1");
    dir_.clear();
  }

  const std::string& server() const { return server_; }
  const std::string& sink() const { return sink_; }

  // pactl against this server; its output.
  std::string pactl(const std::string& args, int* status = nullptr) const {
    return run("PULSE_SERVER='" + server_ + "' timeout 5 pactl " + args + " 2>&1", status);
  }
  // The percent of every channel of a sink, as pactl shows them.
  std::vector<int> sinkPercents(const std::string& sink = "@DEFAULT_SINK@") const {
    std::string out = pactl("get-sink-volume " + sink);
    std::vector<int> pct;
    std::regex re("/\\s*([0-9]+)%");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), re); it != std::sregex_iterator();
         ++it)
      pct.push_back(std::stoi((*it)[1]));
    return pct;
  }

  static std::string script() {
    return std::string(MV_SOURCE_DIR) + "/scripts/pulse-test-server.sh";
  }

 private:
  bool launch(const std::string& prefix, std::string* why) {
    int st = 0;
    std::string out = run(prefix + script() + " start 2>&1", &st);
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
      auto take = [&](const char* key, std::string* to) {
        std::string k = std::string("export ") + key + "=";
        if (line.rfind(k, 0) == 0) *to = line.substr(k.size());
      };
      take("MV_PULSE_DIR", &dir_);
      take("MV_PULSE_PID", &pid_);
      take("MV_PULSE_SINK", &sink_);
      take("PULSE_SERVER", &server_);
    }
    if (st != 0 || server_.empty() || pid_.empty()) {
      *why = "cannot run a private PulseAudio server: " + out;
      return false;
    }
    return true;
  }
  void signal(int sig) const {
    if (!pid_.empty()) ::kill(pid_t(std::stol(pid_)), sig);
  }
  // Gone, or a zombie that nobody has reaped yet.
  bool alive() const {
    FILE* f = std::fopen(("/proc/" + pid_ + "/stat").c_str(), "r");
    if (!f) return false;
    char state = 0;
    int got = std::fscanf(f, "%*d %*s %c", &state);
    std::fclose(f);
    return got == 1 && state != 'Z';
  }
  void waitGone() const {
    for (int i = 0; i < 500 && alive(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  std::string dir_, pid_, sink_, server_;
};

// parec on a source (e.g. a null sink's monitor) as 16-bit stereo at 44100 Hz, into a file, for as
// long as the object lives.
class Recorder {
 public:
  // A test that dies (killed, crashed) takes its recorder along instead of leaving it to fill
  // the temporary folder.
  Recorder(const std::string& server, const std::string& source, const std::string& file)
      : file_(file),
        parec_({"parec", "-d", source, "--raw", "--format=s16le", "--rate=44100", "--channels=2",
                "--latency-msec=20"},
               {{"PULSE_SERVER", server}}, file, options()) {}
  void stop() { parec_.end(); }
  std::vector<int16_t> samples() const {
    std::ifstream in(file_, std::ios::binary);
    std::vector<int16_t> v;
    int16_t s;
    while (in.read(reinterpret_cast<char*>(&s), 2)) v.push_back(s);
    return v;
  }
  // The largest sample magnitude recorded so far.
  int peak() const {
    int peak = 0;
    for (int16_t s : samples()) peak = std::max(peak, std::abs(int(s)));
    return peak;
  }
  // The sum of the squared samples recorded so far.
  double energy() const {
    double e = 0;
    for (int16_t s : samples()) e += double(s) * double(s);
    return e;
  }
  size_t bytes() const {
    std::ifstream in(file_, std::ios::binary | std::ios::ate);
    return in ? size_t(in.tellg()) : 0;
  }

 private:
  static gui::ChildOptions options() {
    gui::ChildOptions opt;
    opt.deathSignal = SIGTERM;
    opt.stdoutOnly = true;
    opt.searchPath = true;
    opt.endSignal = SIGTERM;
    return opt;
  }
  std::string file_;
  gui::Child parec_;
};

}  // namespace mdmtest

#endif
