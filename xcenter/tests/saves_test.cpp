// The master volume that could not be saved at the end of a run of the real xcenter: one line on
// standard error names the file and the reason, and mmpm2.ini stays whole.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "e2e_support.h"

namespace {

namespace fs = std::filesystem;
using e2e::Result;
using e2e::Sandbox;
using e2e::splitLines;

const std::string kIni = "mastervolume=100\r\n";
const std::string kDrag = "drag 61 3 41 3 20\nquit\n";  // sets 48, saved at the end

// The lines of standard error that report a failed save of mmpm2.ini.
std::string reportLines(const std::string& err) {
  std::string lines;
  for (const std::string& l : splitLines(err))
    // The audio backend says apart, once, when it cannot read its start level.
    if (l.find("mmpm2.ini not ") != std::string::npos) lines += l + "\n";
  return lines;
}

// A private mount namespace for this test process, so that it may mount a small tmpfs.
bool ownMounts() {
  return geteuid() == 0 && unshare(CLONE_NEWNS) == 0 &&
         mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

struct Case {
  const char* what;
  // Prepares the MMBASE folder (its full path); false: the case cannot be made here.
  std::function<bool(Sandbox&, const std::string&)> arrange;
  const char* reason;  // in the one line expected; nullptr: saved, nothing said
  // Root's powers would hide the case (root writes into any folder): as root, the bar runs as
  // nobody on a sandbox handed to nobody.
  bool anotherUser = false;
};

bool plainIni(Sandbox& sb, const std::string& mm) {
  sb.write(mm + "/mmpm2.ini", kIni);
  return true;
}

const Case kCases[] = {
    {"saved", plainIni, nullptr},
    {"disk full (injected)",
     [](Sandbox& sb, const std::string& mm) {
       sb.setEnv("DOS_FAULT", "write:1:112");
       return plainIni(sb, mm);
     },
     "not saved: the disk is full (OS/2 error 112)"},
    {"read-only ini",
     [](Sandbox& sb, const std::string& mm) {
       plainIni(sb, mm);
       return chmod(sb.path(mm + "/mmpm2.ini").c_str(), 0444) == 0;
     },
     "not saved: access is denied"},
    {"read-only backup of ours",  // replaced: it would fail every later save
     [](Sandbox& sb, const std::string& mm) {
       plainIni(sb, mm);
       sb.write(mm + "/mmpm2.bak", "old");
       return chmod(sb.path(mm + "/mmpm2.bak").c_str(), 0444) == 0;
     },
     nullptr},
    {"backup is a folder",
     [](Sandbox& sb, const std::string& mm) {
       plainIni(sb, mm);
       return fs::create_directory(sb.path(mm + "/mmpm2.bak"));
     },
     "not saved: its backup could not be made: access is denied"},
    {"read-only folder",
     [](Sandbox& sb, const std::string& mm) {
       plainIni(sb, mm);
       return chmod(sb.path(mm).c_str(), 0555) == 0;
     },
     "not saved: its backup could not be made: access is denied", true},
    {"a FIFO for the ini",
     [](Sandbox& sb, const std::string& mm) {
       return mkfifo(sb.path(mm + "/mmpm2.ini").c_str(), 0600) == 0;
     },
     "not read: access is denied"},
    {"read-only file system",
     [](Sandbox& sb, const std::string& mm) {
       if (!ownMounts() || mount("t", sb.path(mm).c_str(), "tmpfs", 0, "size=64k") != 0)
         return false;
       plainIni(sb, mm);
       return mount(nullptr, sb.path(mm).c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
     },
     "not saved: its backup could not be made: access is denied"},
    {"full file system",
     [](Sandbox& sb, const std::string& mm) {
       // 12 pages: the ini (5) and its backup (5) fit, the new content does not.
       if (!ownMounts() || mount("t", sb.path(mm).c_str(), "tmpfs", 0, "size=48k") != 0)
         return false;
       sb.write(mm + "/mmpm2.ini", kIni + std::string(20 * 1024 - kIni.size() - 2, ';') + "\r\n");
       return true;
     },
     "not saved: the disk is full (OS/2 error 112)"},
};

TEST(FailedSaves, OneLineNamesTheFileAndTheReasonAndTheIniStaysWhole) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Sandbox sb(c.anotherUser);
    const std::string mm = sb.mmbase();
    fs::create_directories(sb.path(mm));
    uid_t uid = 0;
    gid_t gid = 0;
    if (c.anotherUser && e2e::nobody(&uid, &gid)) {
      std::string why;
      const std::string bar = sb.programFor(uid, gid, &why);
      ASSERT_FALSE(bar.empty()) << why;
      sb.setProgram(bar);
      sb.setWrapper(e2e::asUser(uid, gid));
    }
    const bool made = c.arrange(sb, mm);
    if (uid) sb.giveTo(uid, gid);
    if (!made) {
      std::printf("  %-22s cannot be made here (needs %s)\n", c.what,
                  geteuid() ? "root" : "another user");
      umount(sb.path(mm).c_str());
      continue;
    }
    const std::string before = fs::is_regular_file(sb.path(mm + "/mmpm2.ini"))
                                   ? sb.read(mm + "/mmpm2.ini")
                                   : std::string("(not a file)");
    Result r = sb.run({"--headless"}, kDrag);
    const std::string file = fs::path(sb.path(mm + "/mmpm2.ini")).lexically_normal().string();
    const std::string want = c.reason ? "xcenter: " + file + " " + c.reason : "";
    const std::string got = reportLines(r.err);
    std::printf("  %-22s expected [%s] got [%s]\n", c.what, want.c_str(),
                got.empty() ? "" : got.substr(0, got.size() - 1).c_str());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    if (c.reason) {
      EXPECT_EQ(got.rfind(want, 0), 0u) << "want a line starting " << want << "\ngot: " << r.err;
      EXPECT_EQ(std::count(got.begin(), got.end(), '\n'), 1) << "one line: " << got;
      if (before != "(not a file)") {
        EXPECT_EQ(sb.read(mm + "/mmpm2.ini"), before);
      }
    } else {
      EXPECT_EQ(got, "");
      EXPECT_EQ(sb.read(mm + "/mmpm2.ini"), "mastervolume=48\r\n");
    }
    chmod(sb.path(mm).c_str(), 0755);
    umount(sb.path(mm).c_str());
  }
}

}  // namespace

namespace {

// A save in place (the ini has a second name) cut by a kill at its first write to the ini: the
// next bar puts the backup back before it reads the level, says so in one line, and saves. A
// save killed once every byte was written stands: the next bar keeps it.
TEST(CutSaves, TheNextBarRepairsATornIniSaysSoAndSaves) {
  const struct {
    const char* what;
    const char* call;  // killed at its first call on the ini
    const char* said;
    bool repaired;
  } cases[] = {
      {"cut at its first write", "write",
       "put back from its backup: an earlier rewrite in place was cut off (OS/2 error 0)", true},
      {"killed as the written ini is synced", "fsync",
       "kept as it is: an earlier rewrite in place had finished; its marker is removed (OS/2 "
       "error 0)",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox sb;
    const std::string mm = sb.mmbase();
    fs::create_directories(sb.path(mm));
    plainIni(sb, mm);
    ASSERT_EQ(link(sb.path(mm + "/mmpm2.ini").c_str(), sb.path(mm + "/second.ini").c_str()), 0);
    const std::string call = c.call, watched = sb.path(mm + "/mmpm2.ini");
    sb.setWrapper({"/usr/bin/strace", "-f", "-o", "/dev/null", "-P", watched, "-e", "trace=" + call,
                   "-e", "inject=" + call + ":signal=KILL:when=1"});
    Result cut = sb.run({"--headless"}, kDrag);
    EXPECT_EQ(cut.signal, SIGKILL) << cut.err;
    ASSERT_TRUE(sb.exists(mm + "/.mmpm2.ini.dedit")) << "not cut while rewriting in place";
    sb.setWrapper({});
    Result r = sb.run({"--headless"}, kDrag);
    const std::string file = fs::path(sb.path(mm + "/mmpm2.ini")).lexically_normal().string();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    int lines = 0;
    for (const std::string& l : splitLines(r.err))
      if (l.find(file) != std::string::npos) {
        ++lines;
        EXPECT_EQ(l, "xcenter: " + file + " " + c.said);
      }
    EXPECT_EQ(lines, 1) << r.err;
    EXPECT_FALSE(sb.exists(mm + "/.mmpm2.ini.dedit"));
    EXPECT_EQ(sb.read(mm + "/mmpm2.ini"), "mastervolume=48\r\n");  // the level of either run
    if (c.repaired) {
      EXPECT_EQ(sb.read(mm + "/mmpm2.bak"), kIni);
    }
    EXPECT_EQ(sb.read(mm + "/second.ini"), sb.read(mm + "/mmpm2.ini"));
  }
}

// As users meet it: a folder and ini of nobody's, writable by group 4242. A member's bar is cut
// while saving (in place: a member cannot give the new file to nobody); the owner's bar then
// puts the backup back before it reads, says so once, and saves its own level.
TEST(CutSaves, AGroupMembersCutSaveIsRepairedByTheOwnersBar) {
  if (geteuid() != 0) GTEST_SKIP() << "runs the bar as two other users: needs root";
  const std::vector<std::string> member = {"/usr/bin/setpriv", "--reuid=1", "--regid=4242",
                                           "--groups=4242", "--"};
  const std::vector<std::string> owner = {"/usr/bin/setpriv", "--reuid=65534", "--regid=4242",
                                          "--clear-groups", "--"};
  std::string probe;
  for (const std::string& a : member) probe += a + " ";
  if (std::system((probe + XCENTER_BIN + " --version >/dev/null 2>&1").c_str()) != 0)
    GTEST_SKIP() << "the build tree cannot be reached by other users";
  Sandbox sb(true);
  const std::string mm = sb.mmbase();
  fs::create_directories(sb.path(mm));
  plainIni(sb, mm);
  // The sandbox shared by the group; what a run made there (its store, its trace) too, but the
  // MMBASE folder as the member's cut save left it.
  auto share = [&] {
    lchown(sb.path("").c_str(), 65534, 4242);
    chmod(sb.path("").c_str(), 02775);
    for (auto e = fs::recursive_directory_iterator(sb.path("")); e != fs::end(e); ++e) {
      if (e->path() == fs::path(sb.path(mm)) && sb.exists(mm + "/mmpm2.bak")) {
        e.disable_recursion_pending();
        continue;
      }
      lchown(e->path().c_str(), 65534, 4242);
      chmod(e->path().c_str(), e->is_directory() ? 02775 : 0664);
    }
  };
  share();
  const std::string ini = sb.path(mm + "/mmpm2.ini");
  std::vector<std::string> cutting = member;
  for (const char* a : {"/usr/bin/strace", "-f", "-o", "/dev/null", "-P", ini.c_str(), "-e",
                        "trace=write", "-e", "inject=write:signal=KILL:when=1"})
    cutting.push_back(a);
  sb.setWrapper(cutting);
  Result cut = sb.run({"--headless"}, kDrag);
  EXPECT_EQ(cut.signal, SIGKILL) << cut.err;
  ASSERT_TRUE(sb.exists(mm + "/.mmpm2.ini.dedit")) << "not cut while rewriting in place";
  share();
  sb.setWrapper(owner);
  Result r = sb.run({"--headless"}, kDrag);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string file = fs::path(ini).lexically_normal().string();
  int lines = 0;
  for (const std::string& l : splitLines(r.err))
    if (l.find(file) != std::string::npos) {
      ++lines;
      EXPECT_EQ(l, "xcenter: " + file +
                       " put back from its backup: an earlier rewrite in place was cut off (OS/2 "
                       "error 0)");
    }
  EXPECT_EQ(lines, 1) << r.err;
  EXPECT_EQ(sb.read(mm + "/mmpm2.ini"), "mastervolume=48\r\n");
  EXPECT_EQ(sb.read(mm + "/mmpm2.bak"), kIni);
  EXPECT_FALSE(sb.exists(mm + "/.mmpm2.ini.dedit"));
  struct stat st;
  ASSERT_EQ(stat(ini.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 4242u);
}

}  // namespace
