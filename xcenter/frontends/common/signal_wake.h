// signal_wake.h - turns SIGINT, SIGTERM (and, when asked, SIGWINCH) into a readable pipe, so that
// a front end blocked in its event wait wakes up. The handlers installed before are still called
// (the host's own flag-setting handler keeps working); the old handlers come back on destruction.
#ifndef XC_FRONTENDS_SIGNAL_WAKE_H
#define XC_FRONTENDS_SIGNAL_WAKE_H

#include <csignal>
#include <vector>

namespace xc::frontends {

class SignalWake {
 public:
  explicit SignalWake(bool withResize);
  ~SignalWake();
  SignalWake(const SignalWake&) = delete;
  SignalWake& operator=(const SignalWake&) = delete;

  bool ok() const { return fds_[0] >= 0; }
  int fd() const { return fds_[0]; }  // readable after a signal
  // Empties the pipe; reports whether a quit signal and whether a resize came since last time.
  void take(bool* quit, bool* resized);

 private:
  int fds_[2] = {-1, -1};
  std::vector<int> signals_;
};

}  // namespace xc::frontends

#endif
