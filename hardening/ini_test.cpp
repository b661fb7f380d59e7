// ini_test.cpp - mmpm2.ini through the real bar when several things happen at once: two bars on
// one ini ending at the same moment, and an ini too large for the memory the bar is given.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "e2e_support.h"

namespace {

namespace fs = std::filesystem;
using e2e::contains;
using e2e::Result;
using e2e::Sandbox;

// The level a bar's trace set last, or -1.
int lastSet(const Sandbox& sb) {
  int level = -1;
  for (const std::string& l : sb.traceLines())
    if (l.rfind("set ", 0) == 0) level = std::atoi(l.c_str() + 4);
  return level;
}

// Two bars with stores of their own and one ini, each dragged to its own level, ended by SIGTERM
// at the same moment, 100 times: the ini stays well formed, every other key as it was, and holds
// one of the two levels.
TEST(IniTogether, TwoBarsEndingTogetherLeaveAWellFormedIni) {
  Sandbox a, b;
  const std::string mm = a.path(a.mmbase());
  fs::create_directories(mm);
  a.setEnv("MMBASE", mm);
  b.setEnv("MMBASE", mm);
  const std::string before = "other=1\r\nmastervolume=100\r\nlast=2\r\n";
  const std::regex wellFormed("other=1\r\nmastervolume=([0-9]+)\r\nlast=2\r\n");
  int bad = 0, notOne = 0;
  std::string example;
  for (int round = 0; round < 100; ++round) {
    a.write(a.mmbase() + "/mmpm2.ini", before);
    fs::remove(a.path("up.png"));
    fs::remove(b.path("up.png"));
    const pid_t pa = a.spawn({"--headless"}, "drag 61 3 41 3 20\nshot up.png\nwait 600000\n");
    const pid_t pb = b.spawn({"--headless"}, "drag 61 3 21 3 20\nshot up.png\nwait 600000\n");
    for (int i = 0; i < 3000 && !(a.exists("up.png") && b.exists("up.png")); ++i) usleep(2000);
    kill(pa, SIGTERM);
    kill(pb, SIGTERM);
    const Result ra = a.wait(pa), rb = b.wait(pb);
    ASSERT_EQ(ra.exitCode, 128 + SIGTERM) << ra.err;  // ended by the signal, in order
    ASSERT_EQ(rb.exitCode, 128 + SIGTERM) << rb.err;
    const std::string after = a.read(a.mmbase() + "/mmpm2.ini");
    std::smatch m;
    if (!std::regex_match(after, m, wellFormed)) {
      ++bad;
      if (example.empty()) example = after;
    } else if (std::atoi(m[1].str().c_str()) != lastSet(a) &&
               std::atoi(m[1].str().c_str()) != lastSet(b)) {
      ++notOne;
    }
  }
  std::printf("  two bars ending together, 100 rounds: %d bad files, %d with neither level\n", bad,
              notOne);
  EXPECT_EQ(bad, 0) << "e.g. " << example;
  EXPECT_EQ(notOne, 0);
  EXPECT_NE(lastSet(a), lastSet(b)) << "the two bars should set different levels";
}

// The bar given too little memory for the ini: its unload cannot load the file, says so, and
// leaves it as it was.
TEST(IniTogether, TooLittleMemoryForTheIniIsSaid) {
  Sandbox sb;
  const std::string ini = "mastervolume=40\r\n" + std::string(8 << 20, ';') + "\r\n";
  sb.write(sb.mmbase() + "/mmpm2.ini", ini);
  sb.setEnv("DOS_ARENA_MB", "4");
  Result r = sb.run({"--headless"}, "drag 61 3 41 3 20\nquit\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string file = sb.path(sb.mmbase() + "/mmpm2.ini");
  EXPECT_TRUE(contains(r.err, "xcenter: " + file + " not read: there is not enough memory"))
      << r.err;
  EXPECT_EQ(sb.read(sb.mmbase() + "/mmpm2.ini"), ini);
}

// A file system that refuses locks (the fault switch makes the hold's lock act so): the bar's
// save goes through without the lock and says once that processes are not kept apart there.
TEST(IniTogether, RefusedLockSavesAndSaysSo) {
  Sandbox sb;
  sb.write(sb.mmbase() + "/mmpm2.ini", "mastervolume=100\r\n");
  sb.setEnv("DOS_FAULT", "lock:1:50");
  Result r = sb.run({"--headless"}, "drag 61 3 41 3 20\nquit\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(sb.read(sb.mmbase() + "/mmpm2.ini"),
            "mastervolume=" + std::to_string(lastSet(sb)) + "\r\n");
  const std::string said = "xcenter: " + sb.path(sb.mmbase() + "/mmpm2.ini") +
                           " edited without a lock: its file system refuses locks";
  int lines = 0;
  for (const std::string& l : e2e::splitLines(r.err)) lines += l.rfind(said, 0) == 0;
  EXPECT_EQ(lines, 1) << r.err;
}

}  // namespace

namespace {

// Another process that holds a shared lock on the ini all through the bar's run, as any user who
// may read it can: the bar reads and saves as always, says nothing, and leaves no lock file.
TEST(IniTogether, AReadersLockNeverStopsTheSave) {
  Sandbox sb;
  const std::string ini = sb.mmbase() + "/mmpm2.ini";
  sb.write(ini, "mastervolume=100\r\n");
  int ready[2], stop[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(stop), 0);
  const pid_t reader = fork();
  if (reader == 0) {
    const int fd = open(sb.path(ini).c_str(), O_RDONLY);
    struct flock fl = {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    const char ok = fd >= 0 && fcntl(fd, F_SETLK, &fl) == 0 ? 'y' : 'n';  // lockf's LOCK_SH
    if (write(ready[1], &ok, 1) != 1) _exit(1);
    close(stop[1]);
    char b;
    while (read(stop[0], &b, 1) > 0) {
    }
    _exit(0);
  }
  close(stop[0]);
  char ok = 'n';
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');
  Result r = sb.run({"--headless"}, "drag 61 3 41 3 20\nquit\n");
  close(stop[1]);
  waitpid(reader, nullptr, 0);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(contains(r.err, "mmpm2.ini")) << r.err;
  EXPECT_EQ(sb.read(ini), "mastervolume=" + std::to_string(lastSet(sb)) + "\r\n");
  EXPECT_NE(lastSet(sb), 100);
  EXPECT_FALSE(sb.exists(sb.mmbase() + "/.mmpm2.ini.dlock"));
}

}  // namespace
