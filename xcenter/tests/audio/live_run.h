// live_run.h - a run of the real bar whose script the test writes step by step.
#ifndef XCENTER_TESTS_AUDIO_LIVE_RUN_H
#define XCENTER_TESTS_AUDIO_LIVE_RUN_H

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e_support.h"
#include "pulse_server.h"

namespace e2e {

using mdmtest::eventually;

// A run of the bar whose script is a FIFO the test writes step by step. Each step ends with a
// picture as its marker: once the picture is there, every command before it has run.
class LiveRun {
 public:
  LiveRun(Sandbox& sb, std::vector<std::string> args) : sb_(sb) {
    std::string fifo = sb.path("live.fifo");
    mkfifo(fifo.c_str(), 0600);
    fd_ = open(fifo.c_str(), O_RDWR | O_CLOEXEC);  // read-write: the bar's open never waits
    args.insert(args.begin(), {"--headless", "--script", fifo});
    pid_ = sb.spawn(args);
  }
  ~LiveRun() {
    if (fd_ >= 0) close(fd_);
    if (pid_ > 0) kill(pid_, SIGKILL), sb_.wait(pid_);
  }
  bool started() const { return fd_ >= 0 && pid_ > 0; }

  // Sends the lines and waits until the bar has run them; false when it never gets there.
  bool step(const std::string& lines) {
    std::string marker = "step" + std::to_string(++steps_) + ".png";
    std::string text = lines + "\nshot " + marker + "\n";
    script_ += text;
    if (::write(fd_, text.data(), text.size()) != ssize_t(text.size())) return false;
    return eventually([&] { return sb_.exists(marker) || ended(); }, 30) && sb_.exists(marker);
  }
  // Ends the script; the run's result, exit code -1 when the bar did not end by itself.
  Result finish() {
    close(fd_);
    fd_ = -1;
    bool byItself = eventually([&] { return ended(); }, 30);
    if (!byItself) kill(pid_, SIGKILL);
    Result r = sb_.wait(pid_);
    pid_ = -1;
    if (!byItself) r.exitCode = -1;
    return r;
  }
  // The picture that ended the last step.
  std::string lastShot() const { return "step" + std::to_string(steps_) + ".png"; }
  // Every line sent so far.
  const std::string& script() const { return script_; }

 private:
  bool ended() const {
    siginfo_t info{};
    return waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid_;
  }

  Sandbox& sb_;
  int fd_ = -1;
  pid_t pid_ = -1;
  int steps_ = 0;
  std::string script_;
};

}  // namespace e2e

#endif
