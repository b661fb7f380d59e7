// late_server.h - waits for a PulseAudio server's socket to appear, without a timer: a thread
// blocks in poll() on inotify (and a pipe that ends it).
#ifndef MDM_LATE_SERVER_H
#define MDM_LATE_SERVER_H

#include <functional>
#include <string>
#include <thread>

namespace os2x::mdm {

// The socket a PulseAudio client would connect to: PULSE_SERVER's "unix:" path (or bare
// path), else PULSE_RUNTIME_PATH/native, else XDG_RUNTIME_DIR/pulse/native. Empty when the
// server is named by a network address, or nothing says where it would be.
std::string pulseSocketPath();

class SocketWatch {
 public:
  ~SocketWatch() { stop(); }
  // Calls appeared() on the watching thread each time the socket is created, until it returns
  // true or stop() is called. False when the path cannot be watched.
  bool start(const std::string& path, std::function<bool()> appeared);
  // Ends the thread; never call it from appeared().
  void stop();
  bool running() const { return thread_.joinable(); }

 private:
  void run();
  std::string path_;
  std::function<bool()> appeared_;
  int inotify_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace os2x::mdm

#endif
