// signals.cpp - the self-pipe behind signals.h.
#include "signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>

namespace xc::signals {
namespace {

volatile std::sig_atomic_t g_signal = 0;
int g_pipe[2] = {-1, -1};

// g_signal is set before the byte goes out, so whoever the pipe wakes already finds it in
// received(). write may be called in a signal handler.
void onSignal(int sig) {
  g_signal = sig;
  if (g_pipe[1] >= 0) {
    char c = 1;
    ssize_t ignored = ::write(g_pipe[1], &c, 1);
    (void)ignored;
  }
}

}  // namespace

void install() {
  // Non-blocking, so a full pipe cannot hang the handler; a second call keeps the first pipe.
  if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_pipe[0] = g_pipe[1] = -1;
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
}

int received() { return g_signal; }
int fd() { return g_pipe[0]; }

}  // namespace xc::signals
