// wake.cpp - the doorbell behind wake.h: an eventfd, and flags that the handlers set.
#include "wake.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <vector>

namespace xc::wake {
namespace {

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the handlers touch only lock-free atomics");

std::atomic<int> gFd{-1};
std::atomic<bool> gPending{false};  // rung and not yet taken: later rings need no write
std::atomic<int> gQuitSignal{0};    // SIGINT or SIGTERM, first come
std::atomic<bool> gQuit{false};
std::atomic<bool> gResized{false};
unsigned gExtras = 0;
std::atomic<int (*)()> gTimerSource{nullptr};
std::atomic<ExtraSource*> gSource{nullptr};

void onSignal(int sig) {
  if (sig == SIGWINCH) {
    gResized = true;
  } else {
    int none = 0;
    if (sig != SIGHUP) gQuitSignal.compare_exchange_strong(none, sig);
    gQuit = true;
  }
  ring();
}

void handle(int sig) {
  struct sigaction sa = {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocked call of the thread that takes it ends
  sigaction(sig, &sa, nullptr);
}

}  // namespace

bool install(unsigned extras) {
  static std::mutex m;
  std::lock_guard lock(m);
  if (gFd < 0) {
    gFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    handle(SIGINT);
    handle(SIGTERM);
  }
  if ((extras & kHangup) && !(gExtras & kHangup)) handle(SIGHUP);
  if ((extras & kResize) && !(gExtras & kResize)) handle(SIGWINCH);
  gExtras |= extras;
  return gFd >= 0;
}

int fd() { return gFd; }

void ring() {
  const int saved = errno;
  const int fd = gFd.load();
  if (fd >= 0 && !gPending.exchange(true)) {
    const uint64_t one = 1;
    (void)!write(fd, &one, sizeof one);
  }
  errno = saved;
}

int quitSignal() { return gQuitSignal; }

Rung take() {
  // Cleared before the read: a ring that comes in between writes again and is seen next time.
  uint64_t count = 0;
  if (gPending.exchange(false) && gFd >= 0) (void)!read(gFd, &count, sizeof count);
  Rung r;
  r.quit = gQuit.exchange(false);
  r.resized = gResized.exchange(false);
  return r;
}

void setTimerSource(int (*msUntilDue)()) { gTimerSource = msUntilDue; }
void setExtraSource(ExtraSource* source) { gSource = source; }

Rung waitFor(pollfd* fds, nfds_t count, int timeoutMs, bool* ready) {
  std::vector<pollfd> all(fds, fds + count);
  all.push_back({gFd, POLLIN, 0});
  if (int (*source)() = gTimerSource.load()) timeoutMs = sooner(timeoutMs, source());
  ExtraSource* extra = gSource;
  if (extra) extra->prepare(&all, &timeoutMs);
  const int rc = poll(all.data(), all.size(), timeoutMs);
  bool any = false;
  for (nfds_t i = 0; i < count; ++i) {
    fds[i].revents = rc > 0 ? all[i].revents : 0;
    any = any || fds[i].revents != 0;
  }
  if (ready) *ready = any;
  const Rung rung = take();
  // After the take: what it posts rings again, and the loop's next wait returns at once.
  if (extra) {
    if (rc <= 0)
      for (size_t i = count + 1; i < all.size(); ++i) all[i].revents = 0;
    extra->dispatch(all.data() + count + 1, all.size() - count - 1);
  }
  return rung;
}

}  // namespace xc::wake
