// What an edit keeps of the file besides its content: owner, group and mode when a member of its
// group edits it, both names of a hard-linked file, extended attributes and ACLs; edits in a
// folder that takes no new file, after a read-only spell, on a file system without locks, and
// while someone swaps the name; edits killed while rewriting in place, and two processes on it.
#define INCL_DOS
#include <os2.h>
#include <os2x/dos.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "file_fixture.h"
#include "recordmgr.h"

#include "shell.h"

namespace recordmgr::testing {
namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

std::string shell(const std::string& command) { return mvtest::run(command); }

class KeepsFile : public EditorTest {
 protected:
  void TearDown() override {
    os2x::dos::setFileReportSink(nullptr);
    os2x::dos::resetFaults();
    EditorTest::TearDown();
  }
};

// A member of the file's group edits it: its owner cannot be given back to the new file, so the
// file is rewritten in place and stays root's, in its group, with its mode; the backup is made.
TEST_F(KeepsFile, GroupMembersEditKeepsOwnerGroupAndMode) {
  SKIP_UNLESS_NOBODY_CAN_RUN();
  write("MMPM2.INI", "volume=40\r\n");
  ASSERT_EQ(chown(path("MMPM2.INI").c_str(), 0, kNogroup), 0);
  ASSERT_EQ(chmod(path("MMPM2.INI").c_str(), 0664), 0);
  ASSERT_EQ(chown(dir_.c_str(), 0, kNogroup), 0);
  ASSERT_EQ(chmod(dir_.c_str(), 0775), 0);
  EXPECT_EQ(edit("MMPM2.INI", 7, 2, "97", kNobody, kNogroup), 0);
  struct stat st;
  ASSERT_EQ(stat(path("MMPM2.INI").c_str(), &st), 0);
  EXPECT_EQ(read("MMPM2.INI"), "volume=97\r\n");
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_gid, kNogroup);
  EXPECT_EQ(st.st_mode & 07777, 0664u);
  EXPECT_EQ(read("MMPM2.bak"), "volume=40\r\n");
  EXPECT_TRUE(dotFiles().empty()) << dotFiles().front();
}

// What the file is besides its content, through the edit of its own user.
TEST_F(KeepsFile, LinksAttributesAndAclsAreKept) {
  struct Case {
    const char* what;
    std::function<bool()> arrange;       // false: cannot be made here
    std::function<std::string()> check;  // "" when kept
  } cases[] = {
      {"a second hard link shows the edit",
       [&] { return link(path("MMPM2.INI").c_str(), path("LINK.INI").c_str()) == 0; },
       [&] {
         return read("LINK.INI") == read("MMPM2.INI") &&
                        fs::equivalent(path("LINK.INI"), path("MMPM2.INI"))
                    ? ""
                    : "the link was split: " + show(read("LINK.INI"));
       }},
      {"a user extended attribute",
       [&] { return setxattr(path("MMPM2.INI").c_str(), "user.note", "keep", 4, 0) == 0; },
       [&] {
         char v[16] = {};
         const ssize_t n = getxattr(path("MMPM2.INI").c_str(), "user.note", v, sizeof v);
         return n == 4 && std::string(v, 4) == "keep" ? "" : "the attribute is gone";
       }},
      {"an ACL",
       [&] {
         return std::system(("setfacl -m u:65534:rw " + path("MMPM2.INI").string() + " 2>/dev/null")
                                .c_str()) == 0;
       },
       [&] {
         const std::string acl = shell("getfacl -c " + path("MMPM2.INI").string() + " 2>/dev/null");
         return acl.find("user:65534:rw-") != std::string::npos ||
                        acl.find("user:nobody:rw-") != std::string::npos
                    ? ""
                    : "the ACL is gone: " + acl;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (auto& e : fs::directory_iterator(dir_))
      if (e.path().filename() != "bin") fs::remove_all(e.path());
    write("MMPM2.INI", "volume=40\r\n");
    if (!c.arrange()) {
      std::printf("  %-36s cannot be made on this file system\n", c.what);
      continue;
    }
    ASSERT_EQ(edit("MMPM2.INI", 7, 2, "97"), 0);
    EXPECT_EQ(read("MMPM2.INI"), "volume=97\r\n");
    EXPECT_EQ(read("MMPM2.bak"), "volume=40\r\n");
    EXPECT_EQ(c.check(), "");
    EXPECT_TRUE(dotFiles().empty());
  }
}

// A folder that takes no new file, with the file and its backup writable: the backup and the
// file are rewritten where they are.
TEST_F(KeepsFile, ReadOnlyFolderWithWritableFilesIsEdited) {
  write("MMPM2.INI", "volume=40\r\n");
  write("MMPM2.bak", "older\r\n");
  int uid = -1, gid = -1;
  if (geteuid() == 0) {  // root writes into any folder: the edit runs as nobody
    SKIP_UNLESS_NOBODY_CAN_RUN();
    for (const char* f : {"MMPM2.INI", "MMPM2.bak"})
      ASSERT_EQ(chown(path(f).c_str(), kNobody, kNogroup), 0);
    uid = kNobody;
    gid = kNogroup;
  }
  editor();
  ASSERT_EQ(chmod(dir_.c_str(), 0555), 0);
  EXPECT_EQ(edit("MMPM2.INI", 7, 2, "97", uid, gid), 0);
  chmod(dir_.c_str(), 0755);
  EXPECT_EQ(read("MMPM2.INI"), "volume=97\r\n");
  EXPECT_EQ(read("MMPM2.bak"), "volume=40\r\n");
}

// The ini read-only for a while: the save fails and says so, and the backup it made is no trap:
// once the ini is writable again the next save goes through.
TEST_F(KeepsFile, ReadOnlySpellThenAGoodSave) {
  write("MMPM2.INI", "volume=40\r\n");
  ASSERT_EQ(chmod(path("MMPM2.INI").c_str(), 0444), 0);
  EXPECT_EQ(edit("MMPM2.INI", 7, 2, "97"), 1);
  EXPECT_EQ(read("MMPM2.INI"), "volume=40\r\n");
  struct stat st;
  if (stat(path("MMPM2.bak").c_str(), &st) == 0) {
    EXPECT_TRUE(st.st_mode & S_IWUSR) << "a read-only backup was left";
  }
  ASSERT_EQ(chmod(path("MMPM2.INI").c_str(), 0644), 0);
  EXPECT_EQ(edit("MMPM2.INI", 7, 2, "97"), 0);
  EXPECT_EQ(read("MMPM2.INI"), "volume=97\r\n");
  EXPECT_EQ(read("MMPM2.bak"), "volume=40\r\n");
}

struct Said {
  std::string path, what;
};
std::vector<Said> g_said;
void collect(const char* path, const char* what, const char*, APIRET) {
  g_said.push_back({path, what});
}

// A file system that refuses the lock: the edit goes on without it, and says so once.
TEST_F(KeepsFile, RefusedLockEditsAndSaysItOnce) {
  write("MMPM2.INI", "volume=40\r\n");
  g_said.clear();
  os2x::dos::setFileReportSink(collect);
  for (const char* level : {"97", "12"}) {
    os2x::dos::failNth(os2x::dos::FileOp::Lock, 1, ERROR_NOT_SUPPORTED);
    RecordMgr rm(path("MMPM2.INI").c_str());
    rm.setRecordData(const_cast<char*>(level), 2);
    EXPECT_EQ(rm.modify(7, 2), 1) << level;
  }
  EXPECT_EQ(read("MMPM2.INI"), "volume=12\r\n");
  ASSERT_EQ(g_said.size(), 1u);
  EXPECT_EQ(g_said[0].path, path("MMPM2.INI").string());
  EXPECT_EQ(g_said[0].what, "edited without a lock");
}

// Another process exchanges the file's name with another file in a loop during 300 edits made as
// the widget makes them (read, find the entry, modify it): no edit lands on the other file or at
// the other file's offsets, and none leaves a file torn or gone.
TEST_F(KeepsFile, NameSwappedDuringEditsDamagesNothing) {
  const std::string mine = "volume=40\r\nrest of the ini\r\n",
                    edited = "volume=97\r\nrest of the ini\r\n";
  const std::string other = "a file of someone else's that must stay as it is\r\n";
  pid_t swapper = -1;
  int damaged = 0, landed = 0;
  std::string example;
  for (int run = 0; run < 300; ++run) {
    write("MMPM2.INI", mine);
    write("OTHER", other);
    if (swapper < 0) {
      swapper = fork();
      if (swapper == 0) {
        for (;;)
          renameat2(AT_FDCWD, path("MMPM2.INI").c_str(), AT_FDCWD, path("OTHER").c_str(),
                    RENAME_EXCHANGE);
      }
    } else {
      kill(swapper, SIGCONT);
    }
    int done = 0;
    {
      RecordMgr rm(path("MMPM2.INI").c_str());
      const unsigned long cb = rm.readFile();
      const std::string text(rm.recordData() ? rm.recordData() : "", cb);
      const size_t at = text.find("volume=");
      char rec[] = "97";
      rm.setRecordData(rec, 2);
      if (at != std::string::npos) done = rm.modify(at + 7, 2);
    }
    kill(swapper, SIGSTOP);
    waitpid(swapper, nullptr, WUNTRACED);
    landed += done;
    const Content a = read("MMPM2.INI"), b = read("OTHER");
    const std::string want = done ? edited : mine;
    const bool ok = (a == want && b == other) || (a == other && b == want);
    if (!ok) {
      ++damaged;
      if (example.empty()) example = show(a) + " / " + show(b);
    }
  }
  kill(swapper, SIGKILL);
  waitpid(swapper, nullptr, 0);
  std::printf("  300 edits under a swapping name: %d landed, %d damaged\n", landed, damaged);
  EXPECT_EQ(damaged, 0) << example;
  EXPECT_TRUE(dotFiles().empty()) << dotFiles().front();
}

// Two processes on a hard-linked file (the edit in place): both edits land, the link stays.
TEST_F(KeepsFile, TwoProcessesInPlaceLoseNothing) {
  const std::string base(64 << 10, '.');
  int lost = 0, failed = 0;
  for (int run = 0; run < 100; ++run) {
    write("A.INI", base);
    fs::remove(path("LINK"));
    ASSERT_EQ(link(path("A.INI").c_str(), path("LINK").c_str()), 0);
    failed += runTogether(2, [&](int k) {
      char rec[2] = {char('A' + k), 0};
      RecordMgr rm(path("A.INI").c_str());
      rm.setRecordData(rec, 1);
      return rm.append() >= 0 ? 0 : 1;
    });
    const Content after = read("A.INI");
    if ((after != base + "AB" && after != base + "BA") || read("LINK") != after) ++lost;
  }
  std::printf("  two editors in place: 100 runs, %d lost, %d failed\n", lost, failed);
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(failed, 0);
}

// An edit in place (the file has a second link) killed at times spread over it, then the next
// edit in a new process: that edit starts from a whole file (put back from the backup when the
// rewrite was cut), the link stays one file, and no marker is left.
TEST_F(KeepsFile, KilledInPlaceEditsLoseNothing) {
  std::string original(16 << 20, 'a');
  for (size_t i = 0; i < original.size(); i += 97) original[i] = char('a' + i % 26);
  const std::string first = std::string(original).replace(1000, 2, "first");
  auto start = [&] {
    pid_t pid = fork();
    if (pid == 0) {
      execl(editor().c_str(), editor().c_str(), path("MMPM2.INI").c_str(), "1000", "2", "first",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  };
  auto reset = [&] {
    write("MMPM2.INI", original);
    write("MMPM2.bak", "an older backup");
    fs::remove(path("LINK"));
    return link(path("MMPM2.INI").c_str(), path("LINK").c_str()) == 0;
  };
  setenv("LD_LIBRARY_PATH", (dir_ / "bin").c_str(), 1);
  ASSERT_TRUE(reset());
  const auto t0 = std::chrono::steady_clock::now();
  int status = 0;
  waitpid(start(), &status, 0);
  const auto full = std::chrono::steady_clock::now() - t0;
  ASSERT_EQ(read("MMPM2.INI"), first);
  const int kPoints = 24;
  int losses = 0, cut = 0;
  for (int k = 0; k < kPoints; ++k) {
    ASSERT_TRUE(reset());
    const pid_t pid = start();
    std::this_thread::sleep_for(full * (k + 1) / (kPoints + 1));
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    const Content now = read("MMPM2.INI");
    if (now != original && now != first) ++cut;
    const int next = edit("MMPM2.INI", 0, 3, "next");
    const Content after = read("MMPM2.INI");
    const bool whole = next == 0 && (after == std::string(original).replace(0, 3, "next") ||
                                     after == std::string(first).replace(0, 3, "next"));
    if (!whole || read("LINK") != after || !dotFiles().empty()) {
      ++losses;
      ADD_FAILURE() << "kill point " << k << ": next edit " << next << ", file "
                    << (whole ? "whole" : "lost") << ", link "
                    << (read("LINK") == after ? "one file" : "split") << ", " << dotFiles().size()
                    << " markers left";
    }
  }
  unsetenv("LD_LIBRARY_PATH");
  std::printf("  16 MiB edit in place killed at %d points: %d cut mid-rewrite, %d losses\n",
              kPoints, cut, losses);
  EXPECT_EQ(losses, 0);
}

}  // namespace
}  // namespace recordmgr::testing
