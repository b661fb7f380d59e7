// The master volume that could not be saved at the end of a run of the real xcenter: one line on
// standard error names the file and the reason, and mmpm2.ini stays whole.
#include <gtest/gtest.h>
#include <sched.h>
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
