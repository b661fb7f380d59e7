// Files on real files in a temporary directory: open flags and actions, sharing, transfers,
// information, copy, delete, path syntax and fault injection.
#include <gtest/gtest.h>
#include <os2x/dos.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/wait.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <cstring>
#include <memory>
#include <optional>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "temp_folder.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// The fixture behind nearly all cases here. Aliases such as OpenFlags = TempDir only give gtest
// another suite name for the same class. gtest builds a new fixture object for every test, so each
// case starts in a folder of its own and files cannot leak from one to the next.
class TempDir : public ::testing::Test {
 protected:
  // Faults armed with failNth are state of the library, not of the fixture, so they are cleared on
  // both sides of a case. A case that stops early at an ASSERT then cannot leave a fault armed for
  // the next one.
  void SetUp() override { os2x::dos::resetFaults(); }
  void TearDown() override {
    os2x::dos::resetFaults();
    // Cases take permissions away; give them back so that the folder can be looked at or go.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    // A folder's permissions come back in the loop body, before the iterator's increment descends
    // into it. That is how "locked", left with no permissions by the Errors case, can still be
    // walked. Symlinks are skipped because fs::permissions follows them: the Special case has a
    // link to /dev/null, whose mode must not be changed.
    for (auto& e : fs::recursive_directory_iterator(dir_))
      if (!e.is_symlink()) fs::permissions(e, fs::perms::owner_all, fs::perm_options::add);
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  // Creates the file or cuts an existing one to the new content. The stream is a temporary that
  // closes at the end of the statement, so the bytes are in the file when put returns.
  void put(const std::string& name, const std::string& content) const {
    std::ofstream(path(name), std::ios::binary) << content;
  }
  // A file that cannot be opened reads as an empty string, the same as an empty file. Where the
  // difference matters, the cases also ask exists().
  std::string get(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // fs::exists follows symlinks, so a link whose target is gone counts as absent.
  bool exists(const std::string& name) const { return fs::exists(path(name)); }
  mvtest::TempFolder folder_{"doscalls"};
  // Must stay declared after folder_: members are initialised in declaration order, and this one
  // takes its value from folder_.
  std::string dir_ = folder_.str();
};

// DosOpen with the arguments reordered, so that the size and attribute, which few cases need, can
// be left out. The last argument of DosOpen is nullptr throughout.
APIRET openFile(const std::string& p, HFILE* h, ULONG* action, ULONG flags, ULONG mode,
                ULONG cb = 0, ULONG attr = 0) {
  return DosOpen(p.c_str(), h, action, cb, attr, flags, mode, nullptr);
}

constexpr ULONG kCreateOrOpen = OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS;
constexpr ULONG kCreateOrReplace = OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS;
// Both modes carry a share mode because DosOpen refuses one without it; a row of ActionsAndResults
// checks that with ERROR_INVALID_ACCESS.
constexpr ULONG kRead = OPEN_SHARE_DENYNONE | OPEN_ACCESS_READONLY;
constexpr ULONG kWrite = OPEN_SHARE_DENYNONE | OPEN_ACCESS_WRITEONLY;

using OpenFlags = TempDir;
// Each row works on a file of its own, f0, f1 and so on, so no row sees what another one left. The
// row gives whether the file is there first, the open, and what must be there afterwards.
TEST_F(OpenFlags, ActionsAndResults) {
  struct Case {
    bool exists;
    // cbFile is the size asked for at creation or replacement: 5 on a new file gives five zero
    // bytes, and 3 on a replaced one gives three. The rows that open an existing file as it is
    // pass 0 and keep its content.
    ULONG flags, mode, cbFile;
    APIRET rc;
    ULONG action;
    std::optional<std::string> after;  // content afterwards; none = no file
  };
  const std::string old = "old content";
  // Expected contents with zero bytes need the s suffix. "\0\0\0"s is a string of three
  // characters, whereas the plain literal would convert to an empty one and the size check would
  // be lost.
  const Case cases[] = {
      {false, kCreateOrOpen, kRead, 0, NO_ERROR, FILE_CREATED, ""},
      {true, kCreateOrOpen, kRead, 0, NO_ERROR, FILE_EXISTED, "old content"},
      {false, kCreateOrReplace, kWrite, 5, NO_ERROR, FILE_CREATED, "\0\0\0\0\0"s},
      {true, kCreateOrReplace, kWrite, 0, NO_ERROR, FILE_TRUNCATED, ""},
      {true, kCreateOrReplace, kWrite, 3, NO_ERROR, FILE_TRUNCATED, "\0\0\0"s},
      {true, OPEN_ACTION_REPLACE_IF_EXISTS, kWrite, 0, NO_ERROR, FILE_TRUNCATED, ""},
      {false, OPEN_ACTION_OPEN_IF_EXISTS, kRead, 0, ERROR_OPEN_FAILED, 0, std::nullopt},
      {true, OPEN_ACTION_CREATE_IF_NEW, kRead, 0, ERROR_OPEN_FAILED, 0, "old content"},
      {false, OPEN_ACTION_CREATE_IF_NEW, OPEN_SHARE_DENYREADWRITE | OPEN_ACCESS_READWRITE, 2,
       NO_ERROR, FILE_CREATED, "\0\0"s},
      {true, 0, kRead, 0, ERROR_INVALID_PARAMETER, 0, "old content"},
      {true, 0x03, kRead, 0, ERROR_INVALID_PARAMETER, 0, "old content"},
      {true, kCreateOrOpen, OPEN_ACCESS_READONLY, 0, ERROR_INVALID_ACCESS, 0,
       "old content"},  // no share mode
      {true, kCreateOrOpen, OPEN_SHARE_DENYNONE | 3, 0, ERROR_INVALID_ACCESS, 0, "old content"},
      {true, kCreateOrOpen, kRead | OPEN_FLAGS_NOINHERIT, 0, NO_ERROR, FILE_EXISTED, "old content"},
  };
  int i = 0;
  for (const Case& c : cases) {
    std::string name = "f" + std::to_string(i++);
    if (c.exists) put(name, old);
    // 99 is neither a handle nor an action that a row expects. A refused open must therefore have
    // written 0 to both variables itself for the checks below to pass.
    HFILE h = 99;
    ULONG action = 99;
    APIRET rc = openFile(path(name), &h, &action, c.flags, c.mode, c.cbFile);
    SCOPED_TRACE("case " + name);
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(action, c.action);
    if (rc == NO_ERROR) {
      EXPECT_GE(h, 3u);  // never 0: that means "no file"
      EXPECT_EQ(DosClose(h), 0u);
    } else {
      EXPECT_EQ(h, 0u);
    }
    // Read after the DosClose above, and it has to be: a write-only replace shows its new content
    // under the name only once the close has completed it.
    if (c.after) {
      EXPECT_EQ(get(name), *c.after);
    } else {
      EXPECT_FALSE(exists(name));
    }
  }
}

TEST_F(OpenFlags, NoInheritSetsCloseOnExec) {
  put("a", "x");
  for (ULONG mode : {kRead, kRead | OPEN_FLAGS_NOINHERIT}) {
    HFILE h = 0;
    ULONG action = 0;
    ASSERT_EQ(openFile(path("a"), &h, &action, kCreateOrOpen, mode), 0u);
    // The lowest free descriptor is the one just opened; check it through /proc.
    bool cloexec = false;
    // The handle number is not taken to be the descriptor number. The descriptor is found by what
    // its link in /proc/self/fd points to.
    for (auto& e : fs::directory_iterator("/proc/self/fd")) {
      // With an error code, an entry whose link cannot be read yields an empty path that matches
      // nothing, where the other overload would throw.
      std::error_code ec;
      if (fs::read_symlink(e.path(), ec) == fs::path(path("a"))) {
        // fdinfo holds pairs of a key and a value, which is why two words are read at a time. The
        // flags value is printed in octal, hence base 8, and 02000000 is the O_CLOEXEC bit.
        std::ifstream info("/proc/self/fdinfo/" + e.path().filename().string());
        std::string key, flags;
        while (info >> key >> flags)
          if (key == "flags:") cloexec = (std::stoul(flags, nullptr, 8) & 02000000) != 0;
      }
    }
    EXPECT_EQ(cloexec, (mode & OPEN_FLAGS_NOINHERIT) != 0);
    DosClose(h);
  }
}

// The attribute binds later opens, not the one that creates the file: the creating open asks for
// read and write access and gets it. After that both a replace and a delete are refused.
TEST_F(OpenFlags, ReadOnlyAttributeOnCreate) {
  HFILE h = 0;
  ULONG action = 0;
  ASSERT_EQ(openFile(path("ro"), &h, &action, kCreateOrOpen,
                     OPEN_SHARE_DENYNONE | OPEN_ACCESS_READWRITE, 0, FILE_READONLY),
            0u);
  FILESTATUS3 fs3{};
  EXPECT_EQ(DosQueryFileInfo(h, FIL_STANDARD, &fs3, sizeof fs3), 0u);
  EXPECT_EQ(fs3.attrFile & FILE_READONLY, ULONG(FILE_READONLY));
  DosClose(h);
  EXPECT_EQ(openFile(path("ro"), &h, &action, kCreateOrReplace, kWrite), ERROR_ACCESS_DENIED);
  EXPECT_EQ(DosDelete(path("ro").c_str()), ERROR_ACCESS_DENIED);
}

using Sharing = TempDir;
// Sharing is checked in both directions: what the first open denies against the access the second
// asks for, and what the second denies against the access the first already has. DENYREAD with
// write access followed by another writer passes, since only reading is denied; followed by a
// reader it fails.
TEST_F(Sharing, BetweenHandlesOfThisProcess) {
  struct Case {
    ULONG first, second;
    APIRET rc;
  };
  const ULONG RW = OPEN_ACCESS_READWRITE, R = OPEN_ACCESS_READONLY, W = OPEN_ACCESS_WRITEONLY;
  const Case cases[] = {
      {OPEN_SHARE_DENYNONE | RW, OPEN_SHARE_DENYNONE | RW, NO_ERROR},
      {OPEN_SHARE_DENYWRITE | R, OPEN_SHARE_DENYNONE | R, NO_ERROR},
      {OPEN_SHARE_DENYWRITE | R, OPEN_SHARE_DENYNONE | W, ERROR_SHARING_VIOLATION},
      {OPEN_SHARE_DENYREAD | W, OPEN_SHARE_DENYNONE | R, ERROR_SHARING_VIOLATION},
      {OPEN_SHARE_DENYREAD | W, OPEN_SHARE_DENYNONE | W, NO_ERROR},
      {OPEN_SHARE_DENYREADWRITE | R, OPEN_SHARE_DENYNONE | R, ERROR_SHARING_VIOLATION},
      {OPEN_SHARE_DENYNONE | W, OPEN_SHARE_DENYWRITE | R,
       ERROR_SHARING_VIOLATION},  // the new one denies what is open
      {OPEN_SHARE_DENYNONE | R, OPEN_SHARE_DENYWRITE | R, NO_ERROR},
  };
  put("s", "shared");
  for (const Case& c : cases) {
    HFILE a = 0, b = 0;
    ULONG action = 0;
    // The first open must succeed in every row, otherwise the second would have nothing to
    // conflict with.
    ASSERT_EQ(openFile(path("s"), &a, &action, OPEN_ACTION_OPEN_IF_EXISTS, c.first), 0u);
    EXPECT_EQ(openFile(path("s"), &b, &action, OPEN_ACTION_OPEN_IF_EXISTS, c.second), c.rc)
        << std::hex << "first 0x" << c.first << " second 0x" << c.second;
    // b is still 0 where the second open was refused, so there is nothing to close then.
    if (b) DosClose(b);
    DosClose(a);
  }
  // A replace that sharing refuses leaves the content alone.
  HFILE a = 0, b = 0;
  ULONG action = 0;
  // The handle denies writing, which is enough to refuse a delete of the name as well as a
  // replace. Were the replace let through, its effect on the content would show at the get after
  // the close.
  ASSERT_EQ(openFile(path("s"), &a, &action, OPEN_ACTION_OPEN_IF_EXISTS, OPEN_SHARE_DENYWRITE | R),
            0u);
  EXPECT_EQ(openFile(path("s"), &b, &action, kCreateOrReplace, kWrite), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(DosDelete(path("s").c_str()), ERROR_SHARING_VIOLATION);
  DosClose(a);
  EXPECT_EQ(get("s"), "shared");
}

using ReadWrite = TempDir;
TEST_F(ReadWrite, TransfersAndPositions) {
  HFILE h = 0;
  ULONG action = 0, n = 0, pos = 0;
  ASSERT_EQ(openFile(path("rw"), &h, &action, kCreateOrReplace,
                     OPEN_SHARE_DENYNONE | OPEN_ACCESS_READWRITE),
            0u);
  ASSERT_EQ(DosWrite(h, "ABCDEFGH", 8, &n), 0u);
  EXPECT_EQ(n, 8u);
  struct Seek {
    LONG ib;
    ULONG method;
    APIRET rc;
    ULONG pos;
    const char* next2;
  };
  // The rows share one file position, so their order matters. On the 8 bytes ABCDEFGH: seek to 0
  // and read AB (now at 2), +2 gives 4 and EF (6), end-3 gives 5 and FG (7), -2 gives 5 and FG
  // again (7). The refused -100 leaves 7, so H is read; the unknown method leaves 8, so nothing
  // is. A seek past the end to 10 is allowed and reads nothing.
  const Seek seeks[] = {
      {0, FILE_BEGIN, NO_ERROR, 0, "AB"},
      {2, FILE_CURRENT, NO_ERROR, 4, "EF"},
      {-3, FILE_END, NO_ERROR, 5, "FG"},
      {-2, FILE_CURRENT, NO_ERROR, 5, "FG"},
      {-100, FILE_CURRENT, ERROR_NEGATIVE_SEEK, 0, "H"},
      {0, 3, ERROR_INVALID_FUNCTION, 0, ""},
      {10, FILE_BEGIN, NO_ERROR, 10, ""},
  };
  for (const Seek& s : seeks) {
    SCOPED_TRACE(std::to_string(s.ib) + " method " + std::to_string(s.method));
    pos = 0;
    EXPECT_EQ(DosSetFilePtr(h, s.ib, s.method, &pos), s.rc);
    // The reported position is compared only on success. After a refused seek the read below shows
    // instead that the position did not move.
    if (s.rc == NO_ERROR) {
      EXPECT_EQ(pos, s.pos);
    }
    char buf[2] = {};
    EXPECT_EQ(DosRead(h, buf, 2, &n), 0u);
    // Built from the count DosRead returned, so a short read compares as "H" and one at the end as
    // an empty string.
    EXPECT_EQ(std::string(buf, n), s.next2);
  }
  EXPECT_EQ(DosClose(h), 0u);
  // The handle is dead after the first close, and each call that is given it again must say so;
  // 1234 below is a number that was not opened at all.
  EXPECT_EQ(DosClose(h), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosRead(h, &pos, 1, &n), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosWrite(1234, "x", 1, &n), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosSetFilePtr(h, 0, FILE_BEGIN, &pos), ERROR_INVALID_HANDLE);
}

// Both handles are open on the file at the same time, which their DENYNONE modes allow. The
// refusals thus come from the access each handle was opened with, not from sharing or from the
// file's permissions.
TEST_F(ReadWrite, AccessModesAreEnforced) {
  put("m", "data");
  HFILE r = 0, w = 0;
  ULONG action = 0, n = 0;
  char buf[4];
  ASSERT_EQ(openFile(path("m"), &r, &action, OPEN_ACTION_OPEN_IF_EXISTS, kRead), 0u);
  ASSERT_EQ(openFile(path("m"), &w, &action, OPEN_ACTION_OPEN_IF_EXISTS, kWrite), 0u);
  EXPECT_EQ(DosWrite(r, "x", 1, &n), ERROR_ACCESS_DENIED);
  EXPECT_EQ(DosRead(w, buf, 4, &n), ERROR_ACCESS_DENIED);
  EXPECT_EQ(DosRead(r, buf, 4, &n), 0u);
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(DosRead(r, buf, 4, &n), 0u);  // end of file: no error, nothing read
  EXPECT_EQ(n, 0u);
  DosClose(r);
  DosClose(w);
}

using FileInfo = TempDir;
TEST_F(FileInfo, StandardLevel) {
  put("i", std::string(1000, 'z'));
  struct timespec times[2] = {{0, 0}, {0, 0}};
  struct tm when = {};
  // struct tm counts years from 1900 and months from 0, so month 6 is July, and the information
  // record below must say 7.
  when.tm_year = 2021 - 1900, when.tm_mon = 6, when.tm_mday = 15, when.tm_hour = 13,
  when.tm_min = 45, when.tm_sec = 31;
  // A negative value makes mktime work out whether daylight saving applies on that date. With a
  // fixed 0 the hour could be one off in zones that have it.
  when.tm_isdst = -1;
  times[0].tv_sec = times[1].tv_sec = mktime(&when);
  ASSERT_EQ(utimensat(AT_FDCWD, path("i").c_str(), times, 0), 0);
  HFILE h = 0;
  ULONG action = 0;
  ASSERT_EQ(openFile(path("i"), &h, &action, OPEN_ACTION_OPEN_IF_EXISTS, kRead), 0u);
  // The call with a length of 23 further down relies on this size: it is exactly one byte too
  // short.
  static_assert(sizeof(FILESTATUS3) == 24);
  FILESTATUS3 s{};
  ASSERT_EQ(DosQueryFileInfo(h, FIL_STANDARD, &s, sizeof s), 0u);
  EXPECT_EQ(s.cbFile, 1000u);
  EXPECT_GE(s.cbFileAlloc, 1000u);
  EXPECT_EQ(s.attrFile, ULONG(FILE_NORMAL));
  // The record counts years from 1980: 2021 - 1980 = 41.
  EXPECT_EQ(s.fdateLastWrite.year, 41u);
  EXPECT_EQ(s.fdateLastWrite.month, 7u);
  EXPECT_EQ(s.fdateLastWrite.day, 15u);
  EXPECT_EQ(s.ftimeLastWrite.hours, 13u);
  EXPECT_EQ(s.ftimeLastWrite.minutes, 45u);
  // Seconds are stored in units of two, so 31 becomes 31 / 2 = 15 and the odd second is lost.
  EXPECT_EQ(s.ftimeLastWrite.twosecs, 15u);
  EXPECT_EQ(s.fdateLastAccess.year, 41u);
  EXPECT_EQ(DosQueryFileInfo(h, FIL_STANDARD, &s, 23), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(DosQueryFileInfo(h, 7, &s, sizeof s), ERROR_INVALID_LEVEL);
  EXPECT_EQ(DosQueryFileInfo(0x7777, FIL_STANDARD, &s, sizeof s), ERROR_INVALID_HANDLE);
  DosClose(h);
}

using Errors = TempDir;
TEST_F(Errors, EveryReachableOpenError) {
  put("file", "x");
  fs::create_directory(path("dir"));
  fs::create_directory(path("locked"));
  put("locked/inner", "x");
  // Comes after inner was written, since nothing can be created or reached in the folder from here
  // on. TearDown gives the permissions back.
  fs::permissions(path("locked"), fs::perms::none);
  struct Case {
    std::string name;
    ULONG flags;
    APIRET rc;
  };
  const bool root = geteuid() == 0;  // root passes permission checks
  // The rows separate what is missing: a folder on the way, or a plain file used as one, is
  // ERROR_PATH_NOT_FOUND, while a missing last name with no permission to create is
  // ERROR_OPEN_FAILED. The 260 letters alone exceed the limit of 259 characters for a whole path,
  // which is checked in DrivesSeparatorsCaseAndLength.
  const Case cases[] = {
      {path("missing/file"), kCreateOrOpen, ERROR_PATH_NOT_FOUND},
      {path("file/below"), kCreateOrOpen, ERROR_PATH_NOT_FOUND},
      {path("nofile"), OPEN_ACTION_OPEN_IF_EXISTS, ERROR_OPEN_FAILED},
      {path("dir"), OPEN_ACTION_OPEN_IF_EXISTS, ERROR_ACCESS_DENIED},
      {path("a*b"), kCreateOrOpen, ERROR_INVALID_NAME},
      {path("a?b"), kCreateOrOpen, ERROR_INVALID_NAME},
      {"Q:\\anything", kCreateOrOpen, ERROR_INVALID_DRIVE},
      {"", kCreateOrOpen, ERROR_FILE_NOT_FOUND},
      {path(std::string(260, 'n')), kCreateOrOpen, ERROR_FILENAME_EXCED_RANGE},
      {path("locked/inner"), OPEN_ACTION_OPEN_IF_EXISTS,
       root ? APIRET(NO_ERROR) : APIRET(ERROR_ACCESS_DENIED)},
  };
  for (const Case& c : cases) {
    HFILE h = 0;
    ULONG action = 0;
    EXPECT_EQ(openFile(c.name, &h, &action, c.flags, kRead), c.rc) << c.name;
    if (h) DosClose(h);
  }
  // A null pointer for the handle and the action is answered as a bad parameter even though the
  // file exists and could be opened.
  EXPECT_EQ(DosOpen(path("file").c_str(), nullptr, nullptr, 0, 0, kCreateOrOpen, kRead, nullptr),
            ERROR_INVALID_PARAMETER);
}

using Paths = TempDir;
TEST_F(Paths, DrivesSeparatorsCaseAndLength) {
  fs::create_directories(path("Mixed/Sub"));
  put("Mixed/Sub/File.TXT", "found");
  // The two entries are written differently on purpose: a letter may be in either case and may or
  // may not have its colon. E is a folder inside D, so one file can be reached through both
  // drives.
  setenv("OS2_DRIVES", ("D=" + dir_ + ",e:=" + dir_ + "/Mixed").c_str(), 1);
  struct Case {
    std::string name;
    APIRET rc;
    const char* content;
  };
  // Besides case, the rows cover slashes of both kinds, mixed and doubled, and a path with no
  // separator after the drive (e:sub), which is resolved from the drive's root. F is not in
  // OS2_DRIVES, so the drive itself is refused.
  const Case cases[] = {
      {"D:\\Mixed\\Sub\\File.TXT", NO_ERROR, "found"},
      {"d:\\mixed\\sub\\file.txt", NO_ERROR, "found"},
      {"D:/MIXED/SUB/FILE.TXT", NO_ERROR, "found"},
      {"D:\\mixed/SUB\\\\file.txt", NO_ERROR, "found"},
      {"E:\\sub\\file.txt", NO_ERROR, "found"},
      {"e:sub\\FILE.txt", NO_ERROR, "found"},
      {path("mixed/sub/file.txt"), NO_ERROR, "found"},  // native absolute, case-blind too
      {"F:\\file.txt", ERROR_INVALID_DRIVE, nullptr},
      {"D:\\nothere\\file.txt", ERROR_PATH_NOT_FOUND, nullptr},
  };
  for (const Case& c : cases) {
    HFILE h = 0;
    ULONG action = 0, n = 0;
    EXPECT_EQ(openFile(c.name, &h, &action, OPEN_ACTION_OPEN_IF_EXISTS, kRead), c.rc) << c.name;
    // content is nullptr in the rows that expect an error, so it may be compared only here.
    if (c.rc == NO_ERROR) {
      char buf[16] = {};
      DosRead(h, buf, sizeof buf, &n);
      EXPECT_EQ(std::string(buf, n), c.content) << c.name;
      DosClose(h);
    }
  }
  // A new file keeps the case it was given, in the directory found without regard to case.
  HFILE h = 0;
  ULONG action = 0;
  ASSERT_EQ(openFile("D:\\MIXED\\sub\\NewName.Ini", &h, &action, kCreateOrOpen, kWrite), 0u);
  EXPECT_EQ(action, ULONG(FILE_CREATED));
  DosClose(h);
  EXPECT_TRUE(exists("Mixed/Sub/NewName.Ini"));
  // 259 characters are the limit.
  std::string at259 = "D:";
  // Starts at 2 characters and adds a backslash and 40 letters per round: six rounds reach 2 + 6 *
  // 41 = 248. The last one adds a backslash and 259 - 248 - 1 = 10 letters, exactly 259. Short
  // components keep each name valid, so that only the total length is tested.
  while (at259.size() < 259)
    at259 += "\\" + std::string(std::min<size_t>(40, 259 - at259.size() - 1), 'x');
  ASSERT_EQ(at259.size(), 259u);
  // At 259 characters the length is accepted and the search fails on the missing folder. One
  // character more and the length itself is the error, which shows where the limit lies.
  EXPECT_EQ(openFile(at259, &h, &action, OPEN_ACTION_OPEN_IF_EXISTS, kRead), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(openFile(at259 + "x", &h, &action, OPEN_ACTION_OPEN_IF_EXISTS, kRead),
            ERROR_FILENAME_EXCED_RANGE);
  char root[CCHMAXPATH];
  // C answers "/" although OS2_DRIVES does not name it, unlike G, which has no root at all. The
  // letter is accepted in lower or upper case.
  EXPECT_TRUE(os2x::dos::driveRoot('c', root, sizeof root));
  EXPECT_STREQ(root, "/");
  EXPECT_TRUE(os2x::dos::driveRoot('E', root, sizeof root));
  EXPECT_EQ(std::string(root), dir_ + "/Mixed");
  EXPECT_FALSE(os2x::dos::driveRoot('G', root, sizeof root));
  // The environment belongs to the whole process, so the drives would otherwise stay defined for
  // the cases that run after this one.
  unsetenv("OS2_DRIVES");
}

using Copy = TempDir;
TEST_F(Copy, WithAndWithoutAnExistingTarget) {
  struct Case {
    bool targetExists;
    bool targetReadOnly;
    ULONG option;
    APIRET rc;
    const char* target;
  };
  // Without DCPY_EXISTING an existing target is left alone, and with it a read-only one still is.
  // An option bit that is not known is refused before the target is touched.
  const Case cases[] = {
      {false, false, 0, NO_ERROR, "source bytes"},
      {false, false, DCPY_EXISTING, NO_ERROR, "source bytes"},
      {true, false, 0, ERROR_ACCESS_DENIED, "old target"},
      {true, false, DCPY_EXISTING, NO_ERROR, "source bytes"},
      {true, true, DCPY_EXISTING, ERROR_ACCESS_DENIED, "old target"},
      {true, false, 0x80, ERROR_INVALID_PARAMETER, "old target"},
  };
  put("src", "source bytes");
  // Access time first, then modification time. They differ so that the check of 1200000000 on the
  // copy can tell which of them was carried over, and neither can be mistaken for the time of the
  // copy.
  struct timespec times[2] = {{1000000000, 0}, {1200000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path("src").c_str(), times, 0), 0);
  int i = 0;
  for (const Case& c : cases) {
    std::string t = "t" + std::to_string(i++);
    if (c.targetExists) put(t, "old target");
    if (c.targetReadOnly) fs::permissions(path(t), fs::perms::owner_read);
    EXPECT_EQ(DosCopy(path("src").c_str(), path(t).c_str(), c.option), c.rc) << t;
    EXPECT_EQ(get(t), c.target) << t;
    if (c.rc == NO_ERROR) {
      struct stat st;
      ASSERT_EQ(stat(path(t).c_str(), &st), 0);
      EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);
    }
  }
  for (auto& e : fs::directory_iterator(dir_))  // no temporary file left behind
    EXPECT_EQ(e.path().filename().string().find(".dcpy"), std::string::npos) << e.path();
}

TEST_F(Copy, ErrorsAndDirectoryTarget) {
  put("src", "abc");
  fs::create_directory(path("into"));
  EXPECT_EQ(DosCopy(path("nosuch").c_str(), path("x").c_str(), 0), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(DosCopy(path("nodir/src").c_str(), path("x").c_str(), 0), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(DosCopy(path("src").c_str(), path("nodir/x").c_str(), 0), ERROR_PATH_NOT_FOUND);
  // Copying a file onto itself is refused even with DCPY_EXISTING. The last line of the case
  // confirms that the source came through whole.
  EXPECT_EQ(DosCopy(path("src").c_str(), path("src").c_str(), DCPY_EXISTING), ERROR_ACCESS_DENIED);
  // A target that is a folder takes the copy under the source's own name, here into/src.
  EXPECT_EQ(DosCopy(path("src").c_str(), path("into").c_str(), 0), 0u);
  EXPECT_EQ(get("into/src"), "abc");
  EXPECT_EQ(get("src"), "abc");
}

// The backup of a held file in a folder that takes no new file: an existing backup is rewritten
// in place; none there is a copy that cannot be made (ERROR_ACCESS_DENIED), never a source or
// folder "not found" that an editor takes for "nothing to back up". As nobody when root, whose
// powers would write into the folder.
TEST(CopyIntoAReadOnlyFolder, ABackupThatCannotBeMadeIsSaidAsSuch) {
  // pw is set only when the tests run as root; otherwise the child below keeps the user it has and
  // no owner is changed.
  const passwd* pw = geteuid() == 0 ? getpwnam("nobody") : nullptr;
  const struct {
    const char* what;
    bool backupThere;
    APIRET rc;
    const char* backupAfter;  // nullptr: none
  } cases[] = {{"no backup yet", false, ERROR_ACCESS_DENIED, nullptr},
               {"an old backup", true, NO_ERROR, "content"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    mvtest::TempFolder folder("copy", mvtest::reachableTempRoot());
    const std::string dir = folder.str() + "/mm";
    fs::create_directory(dir);
    std::ofstream(dir + "/ini") << "content";
    if (c.backupThere) std::ofstream(dir + "/bak") << "old";
    // The files must belong to the user the child becomes, or it could neither hold ini nor
    // rewrite bak. bak is there in only one of the cases, hence the test for existence.
    for (const std::string& p : {folder.str(), dir, dir + "/ini", dir + "/bak"})
      if (pw && fs::exists(p)) {
        ASSERT_EQ(chown(p.c_str(), pw->pw_uid, pw->pw_gid), 0) << p;
      }
    chmod(folder.str().c_str(), 0755);
    // 0555 allows listing and entering the folder but not creating a name in it. An existing bak
    // can still be written, since that depends on the mode of the file and not on that of the
    // folder.
    chmod(dir.c_str(), 0555);
    // The change of user cannot be undone, so it happens in a child. The parent keeps its rights
    // for the checks and the clean-up and gets the result as an exit code.
    pid_t pid = fork();
    if (pid == 0) {
      // The group goes first: once the user is no longer root, setgid would be refused. The codes
      // 100 and 101 mark a failed preparation and match neither expected result.
      if (pw && (setgid(pw->pw_gid) != 0 || setuid(pw->pw_uid) != 0)) _exit(100);
      ULONG hold = 0;
      if (os2x::dos::holdFile((dir + "/ini").c_str(), 0, FALSE, &hold) != NO_ERROR) _exit(101);
      const APIRET rc = DosCopy((dir + "/ini").c_str(), (dir + "/bak").c_str(), DCPY_EXISTING);
      os2x::dos::releaseFile(hold);
      // _exit runs no destructors or exit handlers, so the child does not remove the folder that
      // the parent still needs.
      _exit(int(rc));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Gives write permission back before any check can end the test, so that the folder's contents
    // can be removed.
    chmod(dir.c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(APIRET(WEXITSTATUS(status)), c.rc);
    if (c.backupAfter) {
      std::ifstream in(dir + "/bak");
      std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(got, c.backupAfter);
    } else {
      EXPECT_FALSE(fs::exists(dir + "/bak"));
    }
  }
}

using Delete = TempDir;
// A missing name in an existing folder and a missing folder are told apart, and a directory is
// refused rather than removed.
TEST_F(Delete, Results) {
  put("d", "x");
  fs::create_directory(path("sub"));
  EXPECT_EQ(DosDelete(path("D").c_str()), 0u);  // found without regard to case
  EXPECT_FALSE(exists("d"));
  EXPECT_EQ(DosDelete(path("d").c_str()), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(DosDelete(path("no/d").c_str()), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(DosDelete(path("sub").c_str()), ERROR_ACCESS_DENIED);
}

using Faults = TempDir;
TEST_F(Faults, NthCallFailsWithoutTouchingTheFile) {
  using os2x::dos::FileOp;
  HFILE h = 0;
  ULONG action = 0, n = 0;
  ASSERT_EQ(openFile(path("w"), &h, &action, kCreateOrReplace, kWrite), 0u);
  // The count starts at the arming: the first write passes, the second fails and the third passes
  // again, so a fault strikes once. callCount is 3 below because the failed call is counted too.
  os2x::dos::failNth(FileOp::Write, 2, ERROR_DISK_FULL);
  EXPECT_EQ(DosWrite(h, "one", 3, &n), 0u);
  EXPECT_EQ(DosWrite(h, "two", 3, &n), ERROR_DISK_FULL);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(DosWrite(h, "three", 5, &n), 0u);
  EXPECT_EQ(os2x::dos::callCount(FileOp::Write), 3u);
  // An error from DosClose still ends the handle, so a caller must not try the close again.
  os2x::dos::failNth(FileOp::Close, 1, ERROR_WRITE_FAULT);
  EXPECT_EQ(DosClose(h), ERROR_WRITE_FAULT);
  EXPECT_EQ(DosClose(h), ERROR_INVALID_HANDLE);  // closed all the same
  // The failed write left no bytes and no gap between the two that succeeded. The file was new
  // when it was opened, so even with a failed close there was no old content to go back to;
  // compare the Replace cases.
  EXPECT_EQ(get("w"), "onethree");

  struct Case {
    FileOp op;
    APIRET rc;
  };
  const Case cases[] = {{FileOp::Open, ERROR_TOO_MANY_OPEN_FILES},
                        {FileOp::Copy, ERROR_DISK_FULL},
                        {FileOp::Read, ERROR_READ_FAULT},
                        {FileOp::SetFilePtr, ERROR_GEN_FAILURE},
                        {FileOp::QueryFileInfo, ERROR_ACCESS_DENIED}};
  for (const Case& c : cases) {
    // Clears the fault and the counts of the round before, so that "the first call" means the
    // first one of this round.
    os2x::dos::resetFaults();
    os2x::dos::failNth(c.op, 1, c.rc);
    HFILE r = 0;
    APIRET got = NO_ERROR;
    char buf[8];
    FILESTATUS3 s;
    switch (c.op) {
      case FileOp::Open:
        got = openFile(path("new"), &r, &action, kCreateOrOpen, kRead);
        break;
      case FileOp::Copy:
        got = DosCopy(path("w").c_str(), path("copy").c_str(), 0);
        break;
      default:
        // These operations need an open file first. That open does not use up the fault, because
        // calls are counted per operation and the armed one is not Open.
        ASSERT_EQ(openFile(path("w"), &r, &action, OPEN_ACTION_OPEN_IF_EXISTS, kRead), 0u);
        got = c.op == FileOp::Read         ? DosRead(r, buf, 8, &n)
              : c.op == FileOp::SetFilePtr ? DosSetFilePtr(r, 0, FILE_END, &n)
                                           : DosQueryFileInfo(r, FIL_STANDARD, &s, sizeof s);
        DosClose(r);
    }
    EXPECT_EQ(got, c.rc) << int(c.op);
  }
  // The faults on Open and Copy must strike before anything is created, so neither name may exist.
  EXPECT_FALSE(exists("new"));
  EXPECT_FALSE(exists("copy"));
}

// ---- safety of opens, replaces, copies and holds ----

struct stat statOf(const std::string& p) {
  // lstat describes a symlink itself and not its target, so a name that was swapped for a link
  // would show up as one.
  struct stat st {};
  EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
  return st;
}

// The names in the folder that start with prefix.
std::vector<std::string> namesLike(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> v;
  // rfind with position 0 can match only at the start, which makes it a test for the prefix. The
  // names come in directory order, unsorted; the callers compare with an empty list, where that
  // does not matter.
  for (auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind(prefix, 0) == 0) v.push_back(e.path().filename());
  return v;
}

using Special = TempDir;
// An ordinary open of a FIFO for reading blocks until a writer comes, so a wrong open here could
// show as a hang instead of a wrong code. The FIFO and the device are also reached through
// symlinks, since the type of the target is what counts.
TEST_F(Special, OnlyRegularFilesAreOpenedAndNothingWaits) {
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  fs::create_directory(path("dir"));
  fs::create_symlink("/dev/null", path("null"));
  fs::create_symlink("fifo", path("tofifo"));
  struct Case {
    const char* name;
    ULONG flags, mode;
  };
  const Case cases[] = {
      {"fifo", kCreateOrOpen, kRead},
      {"fifo", kCreateOrReplace, kWrite},
      {"tofifo", OPEN_ACTION_OPEN_IF_EXISTS, kRead},
      {"null", kCreateOrOpen, kRead},
      {"null", kCreateOrReplace, kWrite},
      {"dir", OPEN_ACTION_OPEN_IF_EXISTS, kRead},
  };
  for (const Case& c : cases) {
    HFILE h = 0;
    ULONG action = 0;
    APIRET rc = openFile(path(c.name), &h, &action, c.flags, c.mode);
    EXPECT_EQ(rc, ERROR_ACCESS_DENIED)
        << c.name << std::hex << " flags 0x" << c.flags << " mode 0x" << c.mode;
    if (h) DosClose(h);
  }
  put("src", "abc");
  EXPECT_EQ(DosCopy(path("fifo").c_str(), path("x").c_str(), 0), ERROR_ACCESS_DENIED);
  EXPECT_EQ(DosCopy(path("null").c_str(), path("x").c_str(), 0), ERROR_ACCESS_DENIED);
  EXPECT_EQ(DosCopy(path("src").c_str(), path("fifo").c_str(), DCPY_EXISTING), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(exists("x"));
  // A copy that renamed a finished file over its target would have turned the FIFO into a regular
  // file.
  EXPECT_TRUE(S_ISFIFO(statOf(path("fifo")).st_mode));
}

// A FIFO is never opened, not even for a moment: a writer blocked on it stays blocked through
// a hold, a copy and an open of it (opening it for reading would let the writer go on).
TEST_F(Special, AWriterBlockedOnAFifoStaysBlocked) {
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  const pid_t writer = fork();
  if (writer == 0) {
    const int fd = open(path("fifo").c_str(), O_WRONLY);  // blocks until a reader opens
    _exit(fd >= 0 ? 0 : 1);
  }
  usleep(100 * 1000);  // the writer is in its open by now
  ULONG hold = 0;
  EXPECT_EQ(os2x::dos::holdFile(path("fifo").c_str(), 100, TRUE, &hold), ERROR_ACCESS_DENIED);
  os2x::dos::releaseFile(hold);
  EXPECT_EQ(DosCopy(path("fifo").c_str(), path("x").c_str(), 0), ERROR_ACCESS_DENIED);
  HFILE h = 0;
  ULONG action = 0;
  EXPECT_EQ(openFile(path("fifo"), &h, &action, kCreateOrOpen, kRead), ERROR_ACCESS_DENIED);
  // Time for a writer that was let go to return from its open and exit; without it the check below
  // could come too early to notice.
  usleep(100 * 1000);
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the child still runs. The writer exits as soon as its
  // open returns, so still running means still blocked.
  EXPECT_EQ(waitpid(writer, &status, WNOHANG), 0) << "the blocked writer was let go";
  // Nothing will open the FIFO for reading, so the writer would not end by itself.
  kill(writer, SIGKILL);
  waitpid(writer, &status, 0);
}

TEST_F(Special, NewFilesGet0644MinusTheUmask) {
  for (mode_t mask : {mode_t(022), mode_t(077), mode_t(0)}) {
    // The umask belongs to the whole process, so it is set just around the open and put back
    // before the result is judged. Expected modes: 022 gives 0644, 077 gives 0600 and 0 gives
    // 0644, since group and others are not given write permission even when the mask would allow
    // it.
    mode_t old = umask(mask);
    std::string name = "new" + std::to_string(mask);
    HFILE h = 0;
    ULONG action = 0;
    ASSERT_EQ(openFile(path(name), &h, &action, kCreateOrOpen, kRead), 0u);
    DosClose(h);
    umask(old);
    EXPECT_EQ(statOf(path(name)).st_mode & 0777, 0644u & ~mask) << "umask " << std::oct << mask;
  }
}

using Sizes = TempDir;
TEST_F(Sizes, AboveFourGiBTheStandardLevelAnswersAnError) {
  struct Case {
    uint64_t size;
    APIRET rc;
  };
  // The size field has 32 bits, so 0xFFFFFFFF is the largest that fits. Cut to 32 bits,
  // 0x100000000 would read as 0 and 0x100001000 as 4096, both believable sizes, which is why an
  // error is required.
  const Case cases[] = {{0xFFFFFFFFull, NO_ERROR},
                        {0x100000000ull, ERROR_BUFFER_OVERFLOW},
                        {0x100001000ull, ERROR_BUFFER_OVERFLOW}};
  for (const Case& c : cases) {
    // Brings the file back to 4 bytes in each round; truncate then extends it to the size of the
    // row.
    put("sparse", "head");
    ASSERT_EQ(truncate(path("sparse").c_str(), off_t(c.size)), 0);  // sparse: no blocks used
    HFILE h = 0;
    ULONG action = 0;
    ASSERT_EQ(openFile(path("sparse"), &h, &action, OPEN_ACTION_OPEN_IF_EXISTS, kRead), 0u);
    FILESTATUS3 s{};
    // A marker that is none of the sizes, to show whether a failed query wrote to the record.
    s.cbFile = 77;
    EXPECT_EQ(DosQueryFileInfo(h, FIL_STANDARD, &s, sizeof s), c.rc) << std::hex << c.size;
    EXPECT_EQ(s.cbFile, c.rc ? 77u : ULONG(c.size)) << "an error leaves the record alone";
    DosClose(h);
  }
}

// A write-only replace of an existing file: the old content stays until DosClose completes it.
using Replace = TempDir;
TEST_F(Replace, TheOldFileStaysWholeUntilTheCloseCompletesIt) {
  struct Case {
    const char* what;
    bool failWrite, failClose, swapName;
    // What DosClose answers. In the row where a write fails this is the error of the write: the
    // handle remembers it, and the close then gives up the replacement instead of completing it
    // with missing data.
    APIRET close;
    const char* after;
  };
  const Case cases[] = {
      {"completed", false, false, false, NO_ERROR, "new"},
      {"a write fails", true, false, false, ERROR_DISK_FULL, "old content"},
      {"the close fails", false, true, false, ERROR_WRITE_FAULT, "old content"},
      {"the name now means another file", false, false, true, ERROR_ACCESS_DENIED, "planted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put("r", "old content");
    // A mode other than the 0644 of a new file, so that the check at the end can tell a kept mode
    // from a default one.
    fs::permissions(path("r"), fs::perms(0640));
    const ino_t before = statOf(path("r")).st_ino;
    HFILE h = 0;
    ULONG action = 0, n = 0;
    ASSERT_EQ(openFile(path("r"), &h, &action, kCreateOrReplace, kWrite, 3), 0u);
    EXPECT_EQ(action, ULONG(FILE_TRUNCATED));
    EXPECT_EQ(get("r"), "old content") << "touched before the close";
    // Armed after the open, so the fault meets the one write below. The result of that write is
    // not checked here because the row's expectation is on the close.
    if (c.failWrite) os2x::dos::failNth(os2x::dos::FileOp::Write, 1, ERROR_DISK_FULL);
    DosWrite(h, "new", 3, &n);
    if (c.swapName) {
      // Removing and creating again gives the name another file. The close must notice that the
      // name no longer means the file that was opened, and leave the planted one as it is.
      fs::remove(path("r"));
      put("r", "planted");
    }
    if (c.failClose) os2x::dos::failNth(os2x::dos::FileOp::Close, 1, ERROR_WRITE_FAULT);
    EXPECT_EQ(DosClose(h), c.close);
    os2x::dos::resetFaults();
    EXPECT_EQ(get("r"), c.after);
    if (std::string(c.after) == "new") {
      // A new inode number under the name shows that a finished file was moved into place, so a
      // reader of the name sees either the old content or the new, not a half-written state.
      EXPECT_NE(statOf(path("r")).st_ino, before) << "renamed over, not rewritten in place";
      EXPECT_EQ(statOf(path("r")).st_mode & 0777, 0640u) << "mode kept";
    }
    EXPECT_EQ(namesLike(dir_, ".r."), std::vector<std::string>{}) << "temporary left";
  }
}

// Renaming a new file over the link would replace the link and leave the old content in real/file.
// The link must survive, the target must change, and neither the link's folder nor the target's
// may keep a temporary.
TEST_F(Replace, ThroughASymlinkTheTargetIsReplaced) {
  fs::create_directory(path("real"));
  put("real/file", "old");
  fs::create_symlink("real/file", path("link"));
  HFILE h = 0;
  ULONG action = 0, n = 0;
  ASSERT_EQ(openFile(path("link"), &h, &action, kCreateOrReplace, kWrite), 0u);
  ASSERT_EQ(DosWrite(h, "new", 3, &n), 0u);
  ASSERT_EQ(DosClose(h), 0u);
  EXPECT_TRUE(fs::is_symlink(path("link")));
  EXPECT_EQ(get("real/file"), "new");
  EXPECT_EQ(namesLike(dir_, "."), std::vector<std::string>{});
  EXPECT_EQ(namesLike(path("real"), "."), std::vector<std::string>{});
}

// What a killed copy or replace leaves is removed by the next one of the same name; what is live
// (locked) or not of that pattern stays.
TEST_F(Replace, StaleTemporariesOfThatNameAreRemovedLiveOnesKept) {
  put("src", "source");
  put("t", "old");
  // The pattern is a dot, the target's name, .dcpy or .dnew, and six characters. Of the kept ones,
  // the first matches but is locked; the others have another target name, a longer suffix, or no
  // leading dot.
  const std::vector<std::string> stale = {".t.dcpyAAAAAA", ".t.dnewBBBBBB"};
  const std::vector<std::string> kept = {".t.dcpyLIVE01", ".u.dcpyCCCCCC", ".t.dcpyTOOLONG1",
                                         "t.dcpyDDDDDD"};
  for (auto& n : stale) put(n, "stale");
  for (auto& n : kept) put(n, "keep");
  int live = open(path(".t.dcpyLIVE01").c_str(), O_RDWR);
  // The zeroed fields mean the whole file, from offset 0 with no end. An open file description
  // lock also requires l_pid to be 0.
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  ASSERT_EQ(fcntl(live, F_OFD_SETLK, &fl), 0);
  pid_t child = fork();  // the lock's owner must be another process to count as live
  if (child == 0) {
    // Closing the inherited descriptor does not drop the lock, because the parent still has the
    // same open file description. The open that follows makes a new description, whose attempt at
    // the lock has to conflict.
    close(live);
    int fd = open(path(".t.dcpyLIVE01").c_str(), O_RDWR);
    struct flock l = {};
    l.l_type = F_WRLCK;
    _exit(fcntl(fd, F_OFD_SETLK, &l) == 0 ? 1 : 0);  // must fail: the parent holds it
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the lock does not hold";
  ASSERT_EQ(DosCopy(path("src").c_str(), path("t").c_str(), DCPY_EXISTING), 0u);
  HFILE h = 0;
  ULONG action = 0, n = 0;
  ASSERT_EQ(openFile(path("t"), &h, &action, kCreateOrReplace, kWrite), 0u);
  DosWrite(h, "x", 1, &n);
  ASSERT_EQ(DosClose(h), 0u);
  // Closing the last descriptor releases the lock, so this must wait until both the copy and the
  // replace have had their chance to sweep.
  close(live);
  for (auto& name : stale) EXPECT_FALSE(exists(name)) << name << " stale, still there";
  for (auto& name : kept) EXPECT_TRUE(exists(name)) << name << " removed";
}

// A folder is swept once per name, and again when it is another folder under the same path:
// what a killed copy left there goes at the first copy of each name into it.
TEST_F(Replace, EachNewFolderAndNameIsSweptAgain) {
  // The stale file for u is planted after the copy to t, so only a sweep made for u can remove it.
  // Later the folder is swapped for a new one at the same path, and the name t is used again:
  // remembering the path alone would skip that sweep.
  put("src", "source");
  fs::create_directory(path("sub"));
  put("sub/t", "old");
  const auto copyTo = [&](const std::string& name) {
    return DosCopy(path("src").c_str(), path("sub/" + name).c_str(), DCPY_EXISTING);
  };
  ASSERT_EQ(copyTo("t"), 0u);
  put("sub/.u.dcpyAAAAAA", "stale");  // another name in the folder already swept for t
  ASSERT_EQ(copyTo("u"), 0u);
  EXPECT_FALSE(exists("sub/.u.dcpyAAAAAA")) << "first copy of u, stale one still there";
  fs::rename(path("sub"), path("old"));  // a new folder under the path swept before
  fs::create_directory(path("sub"));
  put("sub/.t.dcpyBBBBBB", "stale");
  ASSERT_EQ(copyTo("t"), 0u);
  EXPECT_FALSE(exists("sub/.t.dcpyBBBBBB")) << "new folder, stale one still there";
  EXPECT_EQ(get("sub/t"), "source");
}

// ---- holds ----

using Holds = TempDir;

// Runs fn in a child process; its exit code.
template <class Fn>
int inChild(Fn fn) {
  // The child works on a copy of this process's memory, so results can come back only as the exit
  // code: 8 bits, with 255 for a child that was ended by a signal. A gtest expectation that fails
  // inside fn would not reach the parent.
  pid_t pid = fork();
  if (pid == 0) _exit(fn());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

// Two holds are taken on one file and given back one at a time. Another process must be refused
// while at least one remains, first with a wait of 50 and then without, and let in only after the
// last release.
TEST_F(Holds, AnotherProcessWaitsThenFails) {
  put("h", "x");
  ULONG hold = 0;
  ASSERT_EQ(os2x::dos::holdFile(path("h").c_str(), 0, FALSE, &hold), 0u);
  ULONG nested = 0;
  ASSERT_EQ(os2x::dos::holdFile(path("h").c_str(), 0, FALSE, &nested), 0u) << "holds nest";
  EXPECT_EQ(inChild([&] {
              ULONG h = 0;  // a forked child holds nothing of its parent's
              return int(os2x::dos::holdFile(path("h").c_str(), 50, FALSE, &h));
            }),
            int(ERROR_LOCK_VIOLATION));
  os2x::dos::releaseFile(nested);
  EXPECT_EQ(inChild([&] {
              ULONG h = 0;
              return int(os2x::dos::holdFile(path("h").c_str(), 0, FALSE, &h));
            }),
            int(ERROR_LOCK_VIOLATION))
      << "released after one of two holds";
  os2x::dos::releaseFile(hold);
  EXPECT_EQ(inChild([&] {
              ULONG h = 0;
              return int(os2x::dos::holdFile(path("h").c_str(), 0, FALSE, &h));
            }),
            0);
}

TEST_F(Holds, TheHeldNameStaysBoundToTheHeldFile) {
  struct Case {
    const char* what;
    const char* plant;  // what the name becomes after the hold: "file", "link" or "dir"
  };
  fs::create_directory(path("elsewhere"));
  put("elsewhere/victim", "victim");
  for (const char* plant : {"file", "link"}) {
    SCOPED_TRACE(plant);
    put("ini", "held");
    ULONG hold = 0;
    ASSERT_EQ(os2x::dos::holdFile(path("ini").c_str(), 0, TRUE, &hold), 0u);
    // From here the name and the held file are no longer the same thing. An open or copy by name
    // would reach the planted file, so each must be refused instead of acting on a file that was
    // not held.
    fs::remove(path("ini"));
    if (std::string(plant) == "file")
      put("ini", "planted");
    else
      fs::create_symlink(path("elsewhere/victim"), path("ini"));
    HFILE h = 0;
    ULONG action = 0;
    EXPECT_EQ(openFile(path("ini"), &h, &action, kCreateOrReplace, kWrite), ERROR_ACCESS_DENIED);
    EXPECT_EQ(openFile(path("ini"), &h, &action, kCreateOrOpen, kRead), ERROR_ACCESS_DENIED);
    EXPECT_EQ(DosCopy(path("ini").c_str(), path("ini.bak").c_str(), DCPY_EXISTING),
              ERROR_ACCESS_DENIED);
    os2x::dos::releaseFile(hold);
    // With the link planted, a replace that followed it would have changed a file outside the
    // hold.
    EXPECT_EQ(get("elsewhere/victim"), "victim");
    EXPECT_FALSE(exists("ini.bak"));
    fs::remove(path("ini"));
  }
}

// A process that holds a read lock on a file, as any reader may (lockf's shared lock, or an
// open file description lock), until it goes.
class ReadLocker {
 public:
  // Returns only when the child has reported whether it got the lock, so a caller can rely on
  // locked() at once. Two pipes do this: ready carries one byte, 'y' or 'n', to the parent, and
  // stop_ carries no data, its closing being the signal to end.
  ReadLocker(const std::string& file, int cmd) {
    int ready[2];
    if (pipe(ready) != 0 || pipe(stop_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      // The child must drop its copy of the write end. While any copy is open, its read below
      // would not see the end of the pipe and the process would not finish.
      close(stop_[1]);
      // Left open until the child exits, because closing it would release the lock. Read access is
      // sufficient for a read lock.
      const int fd = open(file.c_str(), O_RDONLY);
      struct flock fl = {};
      fl.l_type = F_RDLCK;
      fl.l_whence = SEEK_SET;
      // Neither command used here waits, so a conflicting write lock gives 'n' at once.
      const char ok = fd >= 0 && fcntl(fd, cmd, &fl) == 0 ? 'y' : 'n';
      if (write(ready[1], &ok, 1) != 1) _exit(1);
      char b;
      while (read(stop_[0], &b, 1) > 0) {
      }
      _exit(0);
    }
    // With the parent's copy closed, a child that dies before reporting makes the read below
    // return 0, and locked_ becomes false instead of the parent waiting for good.
    close(ready[1]);
    close(stop_[0]);
    char ok = 'n';
    locked_ = read(ready[0], &ok, 1) == 1 && ok == 'y';
    close(ready[0]);
  }
  ~ReadLocker() { stop(); }
  // May be called more than once: pid_ becomes -1 after the first time, and the destructor calls
  // it again. The pipe has to be closed before waitpid, since the child ends only on that.
  void stop() {
    if (pid_ <= 0) return;
    close(stop_[1]);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // Tells what happened at construction; it stays true after stop(), when the lock is gone.
  bool locked() const { return locked_; }

 private:
  pid_t pid_ = -1;
  int stop_[2] = {-1, -1};
  bool locked_ = false;
};

// Whether another process can hold the file now (without waiting).
bool anotherCanHold(const std::string& file) {
  // A hold the child obtains ends with the child, so asking changes nothing for later calls.
  // Anything but success counts as no, including a child that crashed.
  return inChild([&] {
           ULONG h = 0;
           return int(os2x::dos::holdFile(file.c_str(), 0, FALSE, &h));
         }) == 0;
}

// A reader's read lock never keeps an edit waiting, and two edits still exclude each other
// while it stands, after it goes, and whichever came first; the lock file goes with the edit.
TEST_F(Holds, AReadersLockNeverStopsAnEditAndEditsStillExcludeEachOther) {
  // The two commands differ in who owns the lock: the process with F_SETLK, the open file
  // description with F_OFD_SETLK. An edit has to get past either.
  for (int cmd : {F_SETLK, F_OFD_SETLK}) {
    SCOPED_TRACE(cmd == F_SETLK ? "lockf's shared lock" : "an open file description lock");
    put("ini", "content");
    auto reader = std::make_unique<ReadLocker>(path("ini"), cmd);
    ASSERT_TRUE(reader->locked());
    ULONG hold = 0;
    // The reader's lock rules out a write lock on ini itself, so here two edits cannot exclude
    // each other through that file alone. That is the part of .ini.dlock, which must be gone after
    // the release.
    EXPECT_EQ(os2x::dos::holdFile(path("ini").c_str(), 0, FALSE, &hold), 0u);
    EXPECT_FALSE(anotherCanHold(path("ini"))) << "with the reader there";
    reader->stop();
    // With the reader gone, a second edit could lock ini itself. It must still find out about the
    // first edit, which began while that was impossible.
    EXPECT_FALSE(anotherCanHold(path("ini"))) << "after the reader went";
    os2x::dos::releaseFile(hold);
    EXPECT_FALSE(exists(".ini.dlock"));
    EXPECT_TRUE(anotherCanHold(path("ini")));
    // The edit first, then the reader: the next edit waits for the first, not for the reader.
    ASSERT_EQ(os2x::dos::holdFile(path("ini").c_str(), 0, FALSE, &hold), 0u);
    ReadLocker late(path("ini"), cmd);
    EXPECT_FALSE(late.locked()) << "a read lock under an edit's write lock";
    EXPECT_FALSE(anotherCanHold(path("ini")));
    os2x::dos::releaseFile(hold);
  }
}

// Does nothing, but it has to exist: the default action of SIGUSR1 would end the process, and an
// ignored signal would not interrupt a wait.
void onSignal(int) {}

// Another process holds the file for good; this one waits for it without a limit, and a signal
// that its thread handles (as a program asked to end gets) ends the wait within a second more,
// with ERROR_LOCK_VIOLATION.
TEST_F(Holds, ASignalEndsTheWaitForAnotherEdit) {
  put("ini", "content");
  int ready[2], stop[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(stop), 0);
  const pid_t other = fork();
  if (other == 0) {
    ULONG h = 0;
    const char ok = os2x::dos::holdFile(path("ini").c_str(), 0, FALSE, &h) == 0 ? 'y' : 'n';
    if (write(ready[1], &ok, 1) != 1) _exit(1);
    // Same arrangement as in ReadLocker: without closing its own write end the child would not see
    // the parent close the pipe.
    close(stop[1]);
    char b;
    while (read(stop[0], &b, 1) > 0) {
    }
    _exit(0);
  }
  close(stop[0]);
  char ok = 'n';
  // Blocks until the child has reported, so the wait below is sure to meet a file that is already
  // held.
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');
  struct sigaction sa = {}, old = {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  // Without SA_RESTART a blocking call that the signal interrupts returns EINTR to its caller
  // instead of being resumed by the kernel.
  sa.sa_flags = 0;
  sigaction(SIGUSR1, &sa, &old);
  std::atomic<bool> done{false};
  const pthread_t waiter = pthread_self();
  // The signal is repeated every 50 ms because a single one could arrive before holdFile has begun
  // to wait and would then be lost.
  std::thread ringer([&] {
    while (!done) {
      pthread_kill(waiter, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  ULONG hold = 0;
  // The largest value means no limit, so only the signal can bring this call back; if signals did
  // not end the wait, the test would hang.
  EXPECT_EQ(os2x::dos::holdFile(path("ini").c_str(), 0xFFFFFFFFu, FALSE, &hold),
            ERROR_LOCK_VIOLATION);
  done = true;
  // The ringer must have ended before the old handler is restored, or a late SIGUSR1 would meet
  // the default action and end the test process.
  ringer.join();
  sigaction(SIGUSR1, &old, nullptr);
  close(stop[1]);
  waitpid(other, nullptr, 0);
}

TEST_F(Holds, ACopyOfAHeldFileGoesOnlyToARegularFile) {
  put("ini", "content");
  fs::create_directory(path("dirbak"));
  fs::create_symlink("dirbak", path("linkbak"));
  ASSERT_EQ(mkfifo(path("fifobak").c_str(), 0600), 0);
  put("filebak", "old");
  fs::create_symlink("filebak", path("tofilebak"));
  struct Case {
    const char* target;
    APIRET rc;
  };
  // While the source is held, a folder is not accepted as a target, whether named directly or
  // through a link. A link to a regular file is followed and a name that is free is created.
  const Case cases[] = {{"dirbak", ERROR_ACCESS_DENIED},  {"linkbak", ERROR_ACCESS_DENIED},
                        {"fifobak", ERROR_ACCESS_DENIED}, {"filebak", NO_ERROR},
                        {"tofilebak", NO_ERROR},          {"newbak", NO_ERROR}};
  ULONG hold = 0;
  ASSERT_EQ(os2x::dos::holdFile(path("ini").c_str(), 0, FALSE, &hold), 0u);
  for (const Case& c : cases)
    EXPECT_EQ(DosCopy(path("ini").c_str(), path(c.target).c_str(), DCPY_EXISTING), c.rc)
        << c.target;
  os2x::dos::releaseFile(hold);
  EXPECT_TRUE(fs::is_empty(path("dirbak"))) << "copied into the folder";
  EXPECT_EQ(get("tofilebak"), "content");
  EXPECT_EQ(get("newbak"), "content");
  // Without a hold DosCopy still copies into a folder, as OS/2 does.
  EXPECT_EQ(DosCopy(path("ini").c_str(), path("dirbak").c_str(), 0), 0u);
  EXPECT_EQ(get("dirbak/ini"), "content");
}

}  // namespace

namespace {

// ---- handles ----

using Handles = TempDir;

// With standard input, output and error closed, no file DOSCALLS opens takes their numbers (a
// program's prints would land in it): not a new file, a held one, or one rewritten in place
// under its marker.
TEST_F(Handles, ClosedStandardStreamsNeverGoToAFile) {
  put("A.INI", "old");
  // A second hard link makes the way of writing visible: a rename would give A.INI a new file and
  // leave LINK with "old", so LINK must read "new" at the end.
  ASSERT_EQ(link(path("A.INI").c_str(), path("LINK").c_str()), 0);  // rewritten in place
  // In a child, because closing descriptors 0 to 2 would take the test program's own output away.
  // The number returned tells which step failed.
  const int rc = inChild([&] {
    for (int fd = 0; fd < 3; ++fd) close(fd);
    // An open gets the lowest free number, so with 0 to 2 closed a plain one would land there.
    // fcntl fails on a closed descriptor, which is how the three are checked after each open.
    auto standardClosed = [] {
      for (int fd = 0; fd < 3; ++fd)
        if (fcntl(fd, F_GETFD) != -1) return false;
      return true;
    };
    ULONG hold = 0, action = 0, done = 0;
    HFILE a = 0, b = 0;
    if (os2x::dos::holdFile(path("A.INI").c_str(), 1000, FALSE, &hold) || !standardClosed())
      return 1;
    if (openFile(path("NEW"), &a, &action, kCreateOrOpen, kWrite) || !standardClosed()) return 2;
    if (openFile(path("A.INI"), &b, &action, kCreateOrReplace, kWrite, 3) || !standardClosed())
      return 3;
    if (DosWrite(b, "new", 3, &done) || DosClose(b) || DosClose(a)) return 4;
    os2x::dos::releaseFile(hold);
    return 0;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(get("A.INI"), "new");
  EXPECT_EQ(get("LINK"), "new");
  EXPECT_EQ(get("NEW"), "");
}

// A DosClose on another thread while a DosWrite is in the kernel (held there by strace for
// 300 ms): the close waits for it, so the write goes to its own file and never to the file that
// an open right after the close is given its descriptor. Runs in a child under strace.
TEST_F(Handles, ACloseOnAnotherThreadWaitsForAWriteInProgress) {
  // The test runs in two roles. Started normally it builds the strace command below, which runs
  // this same test again with the variable set to the folder; the variable selects this inner
  // part, which returns before it could start strace once more.
  if (const char* inner = std::getenv("DOSCALLS_TEST_DELAYED_WRITE")) {
    HFILE mine = 0;
    ULONG action = 0;
    const std::string dir = inner;
    ASSERT_EQ(openFile(dir + "/MINE", &mine, &action, kCreateOrOpen, kWrite), 0u);
    std::atomic<pid_t> tid{0};
    std::thread writer([&] {
      tid = gettid();
      ULONG done = 0;
      DosWrite(mine, "x", 1, &done);
    });
    // Until the writer stops at the write's entry (system call 1), held there by strace.
    for (int i = 0; i < 5000; ++i) {
      // The first word of this file is the number of the system call the thread is in. Until the
      // writer has stored its id, tid is 0 and the round counts as not yet. 5000 rounds of 1 ms
      // limit the wait to a little over five seconds.
      std::ifstream at("/proc/self/task/" + std::to_string(tid.load()) + "/syscall");
      std::string nr;
      if (tid && at >> nr && nr == std::to_string(SYS_write)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    DosClose(mine);
    // Takes the lowest free descriptor. Had DosClose not waited, that would be the number MINE
    // just gave up, and the delayed write would put its "x" into OTHER.
    const int other = open((dir + "/OTHER").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    writer.join();
    close(other);
    return;
  }
  // Resolved so that the path given to strace contains no symlinks and can match the path of the
  // open file.
  const std::string dir = fs::canonical(dir_).string();
  const char* asan = std::getenv("ASAN_OPTIONS");  // the leak check cannot run under ptrace
  // strace holds the first write on MINE for 300000 microseconds at its entry. The program is
  // named by this process's id because /proc/self inside the command would mean another process.
  // detect_leaks=0 is appended last so that it overrides an earlier setting in ASAN_OPTIONS.
  const std::string cmd =
      "strace -f -qq -o /dev/null -P " + dir +
      "/MINE -e trace=write -e inject=write:delay_enter=300000:when=1 env ASAN_OPTIONS=" +
      std::string(asan ? asan : "") + ":detect_leaks=0 DOSCALLS_TEST_DELAYED_WRITE=" + dir +
      " /proc/" + std::to_string(getpid()) +
      "/exe --gtest_filter=Handles.ACloseOnAnotherThreadWaitsForAWriteInProgress"
      " >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_EQ(get("MINE"), "x");
  EXPECT_EQ(get("OTHER"), "") << "the write landed in a file opened after its handle closed";
}

}  // namespace
