// soak_test.cpp - the headless bar driven by random input for a bounded time (SOAK_SECONDS,
// default 20; the benchmark run uses 300), then ended by SIGTERM as a user would. It must end in
// order, and its resident memory at the end may exceed that after the warm-up only by a small
// allowance: each reload destroys the widget and unloads the module, which frees the one instance
// record that creation keeps, so nothing is kept by design across reloads.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>

#include "e2e_support.h"

namespace {

using Clock = std::chrono::steady_clock;

// Resident set of a running process in KiB, from /proc; 0 when unknown.
long residentKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

std::string randomScript(unsigned seed, size_t lines, int* reloads) {
  std::mt19937 rng(seed);
  std::string s;
  auto coord = [&](int lo, int hi) {
    return std::to_string(lo + int(rng() % unsigned(hi - lo + 1)));
  };
  for (size_t i = 0; i < lines; ++i) {
    switch (rng() % 16) {
      case 0:
      case 1:
      case 2:
      case 3:
        s += "move " + coord(-5, 70) + " " + coord(-5, 25) + "\n";
        break;
      case 4:
        s += "down\n";
        break;
      case 5:
        s += "up\n";
        break;
      case 6:
      case 7:
        s += "click\n";
        break;
      case 8:
      case 9:
        s += "drag " + coord(18, 64) + " " + coord(0, 6) + " " + coord(10, 70) + " " +
             coord(-5, 25) + " " + std::to_string(2 * (1 + rng() % 5)) + "\n";
        break;
      case 10: {
        char rgb[8];
        std::snprintf(rgb, sizeof rgb, "%06X", unsigned(rng() & 0xFFFFFF));
        // A drop needs a window under the pointer.
        s += "move " + coord(0, 64) + " " + coord(0, 19) + "\n";
        s += std::string(rng() % 2 ? "drop fg " : "drop bg ") + rgb + "\n";
        break;
      }
      case 11:
        s += "wait " + std::to_string(rng() % 3) + "\n";
        break;
      case 12:
        s += "# a comment\n";
        break;
      case 13:
        if (rng() % 40 == 0) {
          s += "reload\n";
          ++*reloads;
        }
        break;
      default:
        s += "move " + coord(0, 64) + " " + coord(0, 19) + "\nclick\n";
    }
  }
  return s;
}

TEST(Soak, RandomInputForABoundedTime) {
  const char* env = std::getenv("SOAK_SECONDS");
  const double seconds = env ? std::atof(env) : 20.0;
  e2e::Sandbox sb;
  sb.setEnv("MMBASE", sb.path("mmos2"));
  sb.write("mmos2/mmpm2.ini", "[mmpm2]\r\nmastervolume=50\r\n");
  int reloads = 0;
  // More input than the time allows; SIGTERM ends the run.
  const std::string script = randomScript(1234, size_t(seconds * 20000) + 20000, &reloads);
  const auto start = Clock::now();
  long warm = 0, last = 0;
  bool stopped = false;
  const e2e::Result r = sb.wait(sb.spawn({"--headless"}, script), [&](pid_t pid) {
    const double t = std::chrono::duration<double>(Clock::now() - start).count();
    const long rss = residentKiB(pid);
    if (rss && t >= std::min(2.0, seconds / 5) && !warm) warm = rss;
    if (rss) last = rss;
    if (t >= seconds && !stopped) {
      kill(pid, SIGTERM);
      stopped = true;
    }
  });
  const double ran = std::chrono::duration<double>(Clock::now() - start).count();
  // An orderly end on SIGTERM exits with 128 + the signal (a kill by it has no exit code).
  ASSERT_EQ(r.exitCode, 128 + SIGTERM) << r.err.substr(0, 4000);
  EXPECT_TRUE(stopped) << "the script ran out before the time; make it longer";
  const std::string trace = sb.read("trace.txt");
  size_t sets = 0;
  for (size_t at = trace.find("set "); at != std::string::npos; at = trace.find("set ", at + 1))
    ++sets;
  std::printf(
      "soak: %.1f s, rss after warm-up %ld KiB, at the end %ld KiB, %zu level sets traced\n", ran,
      warm, last, sets);
  EXPECT_GT(sets, 10u) << "the input did not reach the widget";
#ifndef MV_SANITIZE
  // The allocator's quarantine makes resident memory meaningless under AddressSanitizer.
  EXPECT_LE(last - warm, 1024) << "resident memory grew from " << warm << " to " << last << " KiB";
#endif
  // The unload step ran: the ini holds the last level set.
  const size_t lastSet = trace.rfind("set ");
  const std::string level = trace.substr(lastSet + 4, trace.find('\n', lastSet) - lastSet - 4);
  EXPECT_EQ(sb.read("mmos2/mmpm2.ini"), "[mmpm2]\r\nmastervolume=" + level + "\r\n");
}

}  // namespace
