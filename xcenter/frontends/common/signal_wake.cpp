/*
 * Handlers for SIGINT, SIGTERM, SIGHUP and, on request, SIGWINCH write the signal number as one
 * byte into a pipe, and take() reads the bytes back in the event loop. The write end and the
 * previous actions are globals, since a signal handler gets no object pointer. The destructor
 * restores the old actions before it closes the pipe.
 */
#include "signal_wake.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace xc::frontends {
namespace {

// One wake at a time in the process; the handler reaches it through these.
std::atomic<int> gWriteFd{-1};
struct sigaction gOld[65];

void onSignal(int sig, siginfo_t* info, void* context) {
  int saved = errno;
  unsigned char b = static_cast<unsigned char>(sig);
  int fd = gWriteFd.load();
  if (fd >= 0) (void)!write(fd, &b, 1);
  const struct sigaction& old = gOld[sig];
  if (old.sa_flags & SA_SIGINFO) {
    if (old.sa_sigaction) old.sa_sigaction(sig, info, context);
  } else if (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN) {
    old.sa_handler(sig);
  }
  // write() and the chained handler may change errno, which the interrupted code may be about to
  // read.
  errno = saved;
}

}  // namespace

SignalWake::SignalWake(bool withResize) {
  // O_NONBLOCK lets take() stop at an empty pipe and keeps a full one from blocking the handler.
  if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) {
    fds_[0] = fds_[1] = -1;
    return;
  }
  gWriteFd = fds_[1];
  signals_ = {SIGINT, SIGTERM, SIGHUP};
  if (withResize) signals_.push_back(SIGWINCH);
  for (int sig : signals_) {
    struct sigaction sa = {};
    sa.sa_sigaction = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART | SA_SIGINFO;
    sigaction(sig, &sa, &gOld[sig]);
  }
}

SignalWake::~SignalWake() {
  for (int sig : signals_) sigaction(sig, &gOld[sig], nullptr);
  gWriteFd = -1;
  for (int fd : fds_)
    if (fd >= 0) close(fd);
}

void SignalWake::take(bool* quit, bool* resized) {
  *quit = *resized = false;
  unsigned char buf[64];
  ssize_t n;
  while ((n = read(fds_[0], buf, sizeof buf)) > 0) {
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] == SIGWINCH)
        *resized = true;
      else
        *quit = true;
    }
  }
}

}  // namespace xc::frontends
