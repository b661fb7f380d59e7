// os2x::dos::replaceWhole, the one whole-file write of the host, on real files: what stood at the
// name before, the write, and what stands there after (content, links, owner, mode, attributes).
#include <gtest/gtest.h>
#include <os2x/dos.h>

#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

// A file that is missing or can't be opened yields an empty string, which equals neither kOld nor
// kNew, so a lost file fails the content checks.
std::string slurp(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The stream is a temporary: it is flushed and closed at the end of the statement, so the text is
// on file before the caller goes on. An existing file is truncated first.
void spit(const std::string& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// Sorted because directory order is unspecified and the lists are compared whole. Dot names are
// listed too, but subfolders are not entered.
std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The user the "another owner" rows give the file to: nobody when root, else this user.
void otherOwner(uid_t* uid, gid_t* gid) {
  // Giving a file away needs root. For another user the row chowns the file to its present owner,
  // which still succeeds.
  const passwd* pw = geteuid() == 0 ? getpwnam("nobody") : nullptr;
  *uid = pw ? pw->pw_uid : geteuid();
  *gid = pw ? pw->pw_gid : getegid();
}

struct Case {
  const char* what;
  std::function<void(const std::string& dir)> before;  // lays out the folder
  const char* name;                                    // written, relative to the folder
  APIRET rc;
  std::function<void(const std::string& dir)> after;  // checks what stands there
};

// Both are non-empty and differ, so a content check tells old, new and missing apart.
const std::string kOld = "old content\n", kNew = "new content, longer than the old\n";

// The struct starts zeroed, so a failed call gives mode, inode and link count 0. With follow false
// a symlink itself is described.
struct stat statOf(const std::string& p, bool follow = true) {
  struct stat st {};
  (follow ? stat(p.c_str(), &st) : lstat(p.c_str(), &st));
  return st;
}

// Each row: what stood there, the write of kNew to a name, the answer, and what stands there
// after; the folder holds no temporary file after any row.
TEST(ReplaceWhole, WhatStandsAtTheNameBeforeAndAfter) {
  // Carries the inode number from a row's before to its after. Being static, it can be used by
  // lambdas without a capture; uid and gid are locals, so the owner row captures by reference.
  static ino_t inode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  otherOwner(&uid, &gid);
  const Case cases[] = {
      {"nothing: a new file of 0644 less the umask", [](auto&) {}, "f", NO_ERROR,
       [](const std::string& d) {
         EXPECT_EQ(slurp(d + "/f"), kNew);
         // 0644 with the bits of 027 cleared: the group's 4 survives the 2, the others' 4 is
         // cleared by the 7, giving 0640.
         EXPECT_EQ(statOf(d + "/f").st_mode & 07777, 0640u);  // the row runs under umask 027
       }},
      {"a file: replaced by a new inode, its mode and attributes kept",
       [](const std::string& d) {
         spit(d + "/f", kOld);
         chmod((d + "/f").c_str(), 0604);
         inode = statOf(d + "/f").st_ino;
         ASSERT_EQ(setxattr((d + "/f").c_str(), "user.colour", "blue", 4, 0), 0);
         // A named user entry goes beyond what mode bits can hold, so the file gets a real ACL
         // attribute for the later check to find.
         ASSERT_EQ(std::system(
                       ("setfacl -m u:" + std::to_string(getuid() + 1) + ":r " + d + "/f").c_str()),
                   0);
       },
       "f", NO_ERROR,
       [](const std::string& d) {
         EXPECT_EQ(slurp(d + "/f"), kNew);
         // A file created while the old one still exists can't share its inode number, so a
         // different number shows that a second file was made.
         EXPECT_NE(statOf(d + "/f").st_ino, inode) << "atomic: a new file took the name";
         char value[16] = {};
         // The four bytes are stored without a terminator; the zeroed buffer supplies it for the
         // string comparison.
         EXPECT_EQ(getxattr((d + "/f").c_str(), "user.colour", value, sizeof value), 4);
         EXPECT_STREQ(value, "blue");
         // Size 0 asks for the attribute's length, and a missing attribute gives -1.
         EXPECT_GT(getxattr((d + "/f").c_str(), "system.posix_acl_access", nullptr, 0), 0)
             << "the ACL is kept";
         // Covers setuid, setgid and sticky. With a named ACL entry the group bits of the mode
         // show the ACL mask, not the 0 of 0604.
         EXPECT_EQ(statOf(d + "/f").st_mode & 07000, 0u);
       }},
      {"another owner's file: owner and group kept",
       [&](const std::string& d) {
         spit(d + "/f", kOld);
         ASSERT_EQ(chown((d + "/f").c_str(), uid, gid), 0);
       },
       "f", NO_ERROR,
       [&](const std::string& d) {
         EXPECT_EQ(slurp(d + "/f"), kNew);
         EXPECT_EQ(statOf(d + "/f").st_uid, uid);
         EXPECT_EQ(statOf(d + "/f").st_gid, gid);
       }},
      {"a symlink to a file in another folder: the link stays, its target is written",
       [](const std::string& d) {
         fs::create_directories(d + "/dotfiles");
         spit(d + "/dotfiles/f", kOld);
         // The relative target is resolved from the link's own folder, not from the working
         // directory of the test.
         fs::create_symlink("dotfiles/f", d + "/f");
       },
       "f", NO_ERROR,
       [](const std::string& d) {
         EXPECT_EQ(fs::read_symlink(d + "/f"), "dotfiles/f");
         EXPECT_EQ(slurp(d + "/dotfiles/f"), kNew);
         // The loop's listing doesn't enter subfolders, so a temporary file left beside the target
         // has to be looked for here.
         EXPECT_EQ(namesIn(d + "/dotfiles"), std::vector<std::string>{"f"});
       }},
      {"a symlink whose target does not exist yet: the target is made",
       [](const std::string& d) {
         fs::create_directories(d + "/dotfiles");
         fs::create_symlink(d + "/dotfiles/f", d + "/f");
       },
       "f", NO_ERROR,
       [](const std::string& d) {
         EXPECT_TRUE(fs::is_symlink(d + "/f"));
         EXPECT_EQ(slurp(d + "/dotfiles/f"), kNew);
       }},
      {"a file of two links: rewritten in place, both names see it",
       [](const std::string& d) {
         spit(d + "/f", kOld);
         fs::create_hard_link(d + "/f", d + "/g");
         inode = statOf(d + "/f").st_ino;
       },
       "f", NO_ERROR,
       [](const std::string& d) {
         EXPECT_EQ(slurp(d + "/f"), kNew);
         EXPECT_EQ(slurp(d + "/g"), kNew);
         // A rename over f would leave g on the old inode; the same number and two links show that
         // the pair was kept.
         EXPECT_EQ(statOf(d + "/f").st_ino, inode);
         EXPECT_EQ(statOf(d + "/f").st_nlink, 2u);
       }},
      {"a read-only file: refused, left whole",
       [](const std::string& d) {
         spit(d + "/f", kOld);
         chmod((d + "/f").c_str(), 0444);
       },
       "f", ERROR_ACCESS_DENIED, [](const std::string& d) { EXPECT_EQ(slurp(d + "/f"), kOld); }},
      {"a FIFO: refused without waiting",
       [](const std::string& d) { ASSERT_EQ(mkfifo((d + "/f").c_str(), 0644), 0); }, "f",
       ERROR_ACCESS_DENIED,
       [](const std::string& d) { EXPECT_TRUE(S_ISFIFO(statOf(d + "/f").st_mode)); }},
      {"a link to /dev/null: refused", [](auto& d) { fs::create_symlink("/dev/null", d + "/f"); },
       "f", ERROR_ACCESS_DENIED,
       [](const std::string& d) { EXPECT_EQ(fs::read_symlink(d + "/f"), "/dev/null"); }},
      {"a missing folder", [](auto&) {}, "no/f", ERROR_PATH_NOT_FOUND,
       [](const std::string& d) { EXPECT_FALSE(fs::exists(d + "/no")); }},
      {"a name with a backslash is a native name, not an OS/2 one", [](auto&) {}, "a\\b", NO_ERROR,
       [](const std::string& d) { EXPECT_EQ(slurp(d + "/a\\b"), kNew); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mvtest::TempFolder folder("replace");
    const std::string dir = folder.str();
    // A failed ASSERT in the lambda returns from the lambda alone, so the write and the checks
    // below still run for that row.
    c.before(dir);
    const std::vector<std::string> names = namesIn(dir);
    // The umask belongs to the whole process, so it is set after the layout and restored before
    // the checks.
    const mode_t old = umask(027);
    EXPECT_EQ(os2x::dos::replaceWhole((dir + "/" + c.name).c_str(), kNew.data(), kNew.size()),
              c.rc);
    umask(old);
    c.after(dir);
    std::vector<std::string> now = namesIn(dir);
    // A row that creates its name, such as "a\\b", has one entry more than before; it is taken out
    // so that both lists should match.
    if (c.rc == NO_ERROR && std::find(names.begin(), names.end(), c.name) == names.end() &&
        !fs::exists(dir + "/dotfiles"))
      now.erase(std::find(now.begin(), now.end(), c.name));
    EXPECT_EQ(now, names) << "no temporary file or other name is left";
  }
}

// A write that fails half way (the file size limit) leaves the old file whole and nothing else,
// for a file replaced atomically and a new one.
TEST(ReplaceWhole, AFailedWriteLeavesTheOldFileWhole) {
  {
    mvtest::TempFolder folder("replace");
    const std::string dir = folder.str();
    spit(dir + "/f", kOld);
    const std::string big(64 * 1024, 'x');
    // The size limit is set in a child, so the test process itself keeps its own.
    pid_t pid = fork();
    if (pid == 0) {
      // By default this signal would end the child; ignored, the write past the limit returns an
      // error instead.
      signal(SIGXFSZ, SIG_IGN);
      // 4096 bytes fit and the content has 65536, so the write can begin but can't finish.
      rlimit lim{4096, 4096};
      setrlimit(RLIMIT_FSIZE, &lim);
      APIRET replaced = os2x::dos::replaceWhole((dir + "/f").c_str(), big.data(), big.size());
      APIRET made = os2x::dos::replaceWhole((dir + "/new").c_str(), big.data(), big.size());
      // The exit code carries both results to the parent. _exit runs no destructors or exit
      // handlers, so the child's copy of the folder object is not torn down.
      _exit(replaced == ERROR_DISK_FULL && made == ERROR_DISK_FULL ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "both writes fail as too large";
    EXPECT_EQ(slurp(dir + "/f"), kOld) << "the file is as it was";
    EXPECT_FALSE(fs::exists(dir + "/new"));
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"f"});
  }
}

}  // namespace
