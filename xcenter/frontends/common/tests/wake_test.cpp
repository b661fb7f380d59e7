// The doorbell of the front ends' event wait: what rings it, what each ring reports, and that a
// call blocked in the thread that takes SIGTERM ends. Each signal case runs in a child of its
// own, since handlers and the first quit signal are the process's.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include "wake.h"

namespace {

using xc::wake::Rung;

// Runs body in a child with a 10 s alarm; its exit code, or 128 + the signal that ended it.
template <class Body>
int inChild(Body body) {
  pid_t pid = fork();
  if (pid == 0) {
    alarm(10);
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The child's report of one wait: bit 0 quit, bit 1 resized, bit 2 quitSignal() == sig.
int report(const Rung& r, int sig) {
  return (r.quit ? 1 : 0) | (r.resized ? 2 : 0) | (xc::wake::quitSignal() == sig ? 4 : 0);
}

std::string bits(int code) {
  if (code >= 8) return "ended by signal " + std::to_string(code - 128);
  return std::string(code & 1 ? "quit " : "") + (code & 2 ? "resized " : "") +
         (code & 4 ? "exit-signal" : "") + (code ? "" : "nothing");
}

struct SignalCase {
  const char* name;
  unsigned extras;
  int sig;
  int expected;  // report() bits
};

TEST(Wake, EachSignalWakesTheWaitAndSaysWhatCame) {
  const SignalCase cases[] = {
      {"SIGTERM ends with its number", 0, SIGTERM, 1 | 4},
      {"SIGINT ends with its number", 0, SIGINT, 1 | 4},
      {"a watched SIGHUP ends, not as the exit reason", xc::wake::kHangup, SIGHUP, 1},
      {"a watched SIGWINCH is a resize", xc::wake::kResize, SIGWINCH, 2},
  };
  for (const SignalCase& c : cases) {
    int got = inChild([&c] {
      if (!xc::wake::install(c.extras)) return 100;
      std::thread sender([&c] {
        usleep(20000);
        kill(getpid(), c.sig);
      });
      Rung r = xc::wake::waitFor(nullptr, 0, -1);
      // A signal may land in the sender's thread: the poll then ends by the bell, not EINTR.
      sender.join();
      Rung late = xc::wake::take();
      r.quit = r.quit || late.quit;
      r.resized = r.resized || late.resized;
      return report(r, c.sig);
    });
    EXPECT_EQ(bits(got), bits(c.expected)) << c.name;
  }
}

TEST(Wake, ARingFromAnotherThreadWakesTheWaitAndAnFdIsReported) {
  ASSERT_TRUE(xc::wake::install());
  xc::wake::take();
  std::thread ringer([] {
    usleep(20000);
    xc::wake::ring();
    xc::wake::ring();  // a second ring before the take costs nothing more
  });
  bool ready = true;
  Rung r = xc::wake::waitFor(nullptr, 0, 5000, &ready);
  ringer.join();
  EXPECT_FALSE(r.quit || r.resized || ready) << "a post is no signal and no fd";
  pollfd none{-1, POLLIN, 0};
  EXPECT_FALSE(xc::wake::waitFor(&none, 1, 0, &ready).quit) << "the bell was taken";
  EXPECT_FALSE(ready);

  int p[2];
  ASSERT_EQ(pipe(p), 0);
  ASSERT_EQ(write(p[1], "x", 1), 1);
  pollfd in{p[0], POLLIN, 0};
  xc::wake::waitFor(&in, 1, 5000, &ready);
  EXPECT_TRUE(ready && (in.revents & POLLIN)) << "a readable fd ends the wait";
  close(p[0]);
  close(p[1]);
}

// A read that nothing will ever satisfy, blocked in the thread that takes SIGTERM, ends with
// EINTR: the handler does not restart it.
TEST(Wake, SigtermEndsABlockingReadOfItsThread) {
  int got = inChild([] {
    xc::wake::install();
    int p[2];
    if (pipe(p) != 0) return 101;
    const pthread_t reader = pthread_self();
    std::atomic<bool> done{false};
    std::thread sender([&] {
      while (!done) {
        pthread_kill(reader, SIGTERM);
        usleep(20000);
      }
    });
    char c;
    ssize_t n = read(p[0], &c, 1);
    const bool interrupted = n < 0 && errno == EINTR;
    done = true;
    sender.join();
    return interrupted && xc::wake::quitSignal() == SIGTERM ? 0 : 102;
  });
  EXPECT_EQ(got, 0) << "0: read ended with EINTR; 142: still blocked when the alarm came";
}

}  // namespace

namespace {

int dueIn20() { return 20; }
int noTimer() { return -1; }

// The timer source bounds a wait that has no deadline of its own, and a source without a timer
// leaves a wait as long as it was (the bell still ends it).
TEST(Wake, TheNextTimerBoundsTheWait) {
  EXPECT_EQ(inChild([] {
              if (!xc::wake::install()) return 100;
              xc::wake::take();
              xc::wake::setTimerSource(dueIn20);
              xc::wake::waitFor(nullptr, 0, -1);  // the 10 s alarm ends it otherwise
              xc::wake::setTimerSource(noTimer);
              bool ready = true;
              std::thread ringer([] {
                usleep(50000);
                xc::wake::ring();
              });
              xc::wake::waitFor(nullptr, 0, -1, &ready);
              ringer.join();
              return ready ? 101 : 0;
            }),
            0);
  struct {
    int a, b, want;
  } const cases[] = {{-1, -1, -1}, {-1, 5, 5}, {7, -1, 7}, {3, 9, 3}, {9, 0, 0}};
  for (const auto& c : cases) EXPECT_EQ(xc::wake::sooner(c.a, c.b), c.want) << c.a << ", " << c.b;
}

}  // namespace
