// The host's one write (DOSCALLS' replaceWhole) killed at each of its steps, through the real
// xcenter writing its autostart entry: what stands at the name is the old entry or the new one,
// whole, and the next run leaves the new one and nothing else.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "e2e_support.h"

namespace {

namespace fs = std::filesystem;
using e2e::Sandbox;

const std::string kEntry = "config/autostart/xcenter.desktop";
const std::string kOld = "[Desktop Entry]\nType=Application\nName=an older entry\n";

struct KillPoint {
  const char* syscall;
  int when;                // the nth call of it is killed
  bool replacing = false;  // a step only of the replace of an entry that is there
};

// Each step of the write: the content, the file's sync, the rename or exchange, the old file's
// removal (after an exchange), the folder's sync.
const KillPoint kPoints[] = {
    {"write", 1}, {"fsync", 1}, {"renameat2", 1}, {"unlinkat", 1, true}, {"fsync", 2}};

TEST(HostWrites, AKillAtEachStepLeavesTheOldFileOrTheNewOneWhole) {
  for (bool before : {true, false}) {
    for (const KillPoint& k : kPoints) {
      if (k.replacing && !before) continue;
      SCOPED_TRACE(std::string(before ? "an entry there, " : "no entry yet, ") + k.syscall + " " +
                   std::to_string(k.when));
      Sandbox sb;
      fs::create_directories(sb.path("config/autostart"));
      if (before) sb.write(kEntry, kOld);
      sb.setWrapper(
          {"/usr/bin/strace", "-f", "-o", "/dev/null", "-e",
           std::string("inject=") + k.syscall + ":signal=KILL:when=" + std::to_string(k.when),
           "--"});
      e2e::Result killed = sb.run({"--autostart", "on"});
      const bool there = sb.exists(kEntry);
      const std::string cut = there ? sb.read(kEntry) : "";
      sb.setWrapper({});
      e2e::Result again = sb.run({"--autostart", "on"});
      ASSERT_EQ(again.exitCode, 0) << again.err;
      const std::string now = sb.read(kEntry);
      ASSERT_NE(now, kOld);
      if (before) {
        EXPECT_TRUE(there) << "the entry is gone";
        EXPECT_TRUE(cut == kOld || cut == now) << "torn:\n" << cut;
      } else {
        EXPECT_TRUE(!there || cut == now) << "torn:\n" << cut;
      }
      EXPECT_EQ(sb.files("config/autostart"), std::vector<std::string>{"xcenter.desktop"})
          << "what the killed write left goes at the next";
      EXPECT_EQ(killed.signal, SIGKILL) << "the step was not reached: " << killed.err;
    }
  }
}

}  // namespace
