// faults_test.cpp - for every file operation and every N, the Nth call failing in the unload step
// and in each RecordMgr operation: the previous content survives in the file or in the backup,
// and a RecordMgr call that did not leave exactly its new content reports failure.
#define INCL_DOS
#define INCL_DOSERRORS
#include <os2.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "os2x/dos.h"
#include "pool.h"
#include "recordmgr.h"
#include "session.h"
#include "tempdir.h"

namespace {

using os2x::dos::FileOp;
using Content = std::optional<std::string>;

// Runs parallel to kOpNames: both are read with the same index, so a new operation needs its name
// at the same place.
const FileOp kOps[] = {FileOp::Open,          FileOp::Read, FileOp::Write, FileOp::SetFilePtr,
                       FileOp::QueryFileInfo, FileOp::Copy, FileOp::Close};
const char* const kOpNames[] = {"open",          "read", "write", "setfileptr",
                                "queryfileinfo", "copy", "close"};
const APIRET kCodes[] = {ERROR_ACCESS_DENIED, ERROR_DISK_FULL};

// Keeps a missing file, shown as (none), apart from an empty one, shown as a pair of quotes.
std::string show(const Content& c) { return c ? "\"" + *c + "\"" : "(none)"; }

// How many calls of op a clean run of fn makes.
unsigned cleanCalls(const std::function<void()>& fn, FileOp op) {
  // The first reset clears counts and faults left by earlier runs, the last one keeps this run's
  // calls out of the next count.
  os2x::dos::resetFaults();
  fn();
  const unsigned n = os2x::dos::callCount(op);
  os2x::dos::resetFaults();
  return n;
}

// ---- the unload step -------------------------------------------------------------------
struct Files {
  // Must stay declared before ini and bak, whose initializers use it.
  std::string dir = fuzz::tempDir();
  std::string ini = dir + "/mmpm2.ini", bak = dir + "/mmpm2.bak";
};

// The three texts all differ, so a check can tell the untouched ini, the rewritten one and the
// earlier backup apart.
const std::string kIni = "[mmpm2]\r\nmastervolume=75\r\nother=1\r\n";
const std::string kIniAt40 = "[mmpm2]\r\nmastervolume=40\r\nother=1\r\n";
const std::string kOldBackup = "an older backup\r\n";

void unloadAt40(const Files& f) {
  fuzz::Session& s = fuzz::Session::get();
  // The load runs with MMBASE on a folder this test does not create. Only then are both files
  // written afresh and MMBASE turned to them, so each unload starts from level 75 and has 40 to
  // save.
  setenv("MMBASE", (f.dir + "/none").c_str(), 1);
  s.load("", 40);
  fuzz::writeFile(f.ini, kIni);
  fuzz::writeFile(f.bak, kOldBackup);
  setenv("MMBASE", f.dir.c_str(), 1);
  s.unload();
}

TEST(UnloadFaults, EveryNthCallOfEveryFileOperation) {
  const Files f;
  int rows = 0;
  for (size_t i = 0; i < std::size(kOps); ++i) {
    // Counted over the same steps as the faulty runs below, so n reaches each call that a clean
    // run makes.
    const unsigned calls = cleanCalls([&] { unloadAt40(f); }, kOps[i]);
    EXPECT_EQ(fuzz::readFile(f.ini), kIniAt40) << "clean run";
    for (APIRET rc : kCodes)
      for (unsigned n = 1; n <= calls + 1; ++n, ++rows) {
        SCOPED_TRACE(std::string(kOpNames[i]) + " call " + std::to_string(n) + " of " +
                     std::to_string(calls) + " fails with " + std::to_string(rc));
        os2x::dos::resetFaults();
        os2x::dos::failNth(kOps[i], n, rc);
        unloadAt40(f);
        // Disarms a fault that did not fire, before the files are read and the next run starts.
        os2x::dos::resetFaults();
        const Content file = fuzz::readFile(f.ini), backup = fuzz::readFile(f.bak);
        // Either complete text will do. Anything else, a missing file included, is accepted only
        // when the backup holds the original.
        const bool whole = file == kIni || file == kIniAt40;
        EXPECT_TRUE(whole || backup == kIni)
            << "file " << show(file) << ", backup " << show(backup);
        // The backup is replaced whole or not at all; a half-copied one fails here.
        EXPECT_TRUE(backup == kOldBackup || backup == kIni) << "backup " << show(backup);
        if (file == kIniAt40) {
          EXPECT_EQ(backup, kIni) << "rewritten without its backup";
        }
        if (n > calls) {
          EXPECT_EQ(file, kIniAt40) << "a fault that never fires changed the outcome";
        }
      }
  }
  // If no calls were counted, the extra n = 1 alone would still give 7 operations times 2 codes,
  // 14 rows. More than 20 shows that real calls were hit.
  EXPECT_GT(rows, 20);
}

// ---- RecordMgr operations ----------------------------------------------------------------
const std::string kOld = "ABCDEFGH";

struct Op {
  const char* name;
  std::function<long(RecordMgr&)> call;
  // append needs -1 because it answers the old size on success, which could be 0; the others
  // answer 0 for failure.
  long failure;
  // Offsets count from 0: insert(3) puts xyz after ABC, modify(4, 2) swaps EF for the longer xyz,
  // modify(6, 2) does so at the very end, and destroy(2, 3) takes out CDE.
  std::string next;  // content after success
};

const std::vector<Op>& ops() {
  // Built once. CopyPathNotFoundWritesWithoutBackup takes entry 0 as append, so the order matters.
  static const std::vector<Op> table = {
      {"append", [](RecordMgr& r) { return r.append(); }, -1, kOld + "xyz"},
      {"prepend", [](RecordMgr& r) { return long(r.prepend()); }, 0, "xyz" + kOld},
      {"insert(3)", [](RecordMgr& r) { return long(r.insert(3)); }, 0, "ABCxyzDEFGH"},
      {"modify(4, 2)", [](RecordMgr& r) { return long(r.modify(4, 2)); }, 0, "ABCDxyzGH"},
      {"modify(6, 2)", [](RecordMgr& r) { return long(r.modify(6, 2)); }, 0, "ABCDEFxyz"},
      {"destroy(2, 3)", [](RecordMgr& r) { return long(r.destroy(2, 3)); }, 0, "ABFGH"},
      {"replaceFile(1)", [](RecordMgr& r) { return long(r.replaceFile(1)); }, 0, "xyz"},
  };
  return table;
}

long runOp(const Op& op, const Files& f, char* record) {
  fuzz::writeFile(f.ini, kOld);
  fuzz::writeFile(f.bak, kOldBackup);
  // The name is fixed, so the caller must have set f.ini to the same A.INI. The object is gone
  // when this returns, before the caller looks at the files.
  RecordMgr rm((f.dir + "/A.INI").c_str());
  // The length 3 leaves out the terminating zero of the array.
  rm.setRecordData(record, 3);
  return op.call(rm);
}

TEST(RecordMgrFaults, EveryNthCallOfEveryFileOperation) {
  Files f;
  f.ini = f.dir + "/A.INI";
  f.bak = f.dir + "/A.bak";
  char record[] = "xyz";
  int rows = 0;
  for (const Op& op : ops())
    for (size_t i = 0; i < std::size(kOps); ++i) {
      const unsigned calls = cleanCalls([&] { runOp(op, f, record); }, kOps[i]);
      for (APIRET rc : kCodes)
        for (unsigned n = 1; n <= calls + 1; ++n, ++rows) {
          SCOPED_TRACE(std::string(op.name) + ": " + kOpNames[i] + " call " + std::to_string(n) +
                       " of " + std::to_string(calls) + " fails with " + std::to_string(rc));
          os2x::dos::resetFaults();
          os2x::dos::failNth(kOps[i], n, rc);
          const long got = runOp(op, f, record);
          os2x::dos::resetFaults();
          const Content file = fuzz::readFile(f.ini), backup = fuzz::readFile(f.bak);
          // Any answer but the failure value counts as success, and then both files must be exact:
          // the new content, and the old content as its backup.
          if (got != op.failure) {
            EXPECT_EQ(file, op.next) << "success reported";
            EXPECT_EQ(backup, kOld) << "success reported";
          } else {
            EXPECT_TRUE(file == kOld || backup == kOld)
                << "failure lost the old content: file " << show(file) << ", backup "
                << show(backup);
          }
          // The reverse check. New content with a reported failure is allowed, as long as the
          // backup has the old text.
          if (file != op.next) {
            EXPECT_EQ(got, op.failure) << "file " << show(file);
          }
          // Stricter than the unload test: each fault that fires must show in the answer, even if
          // the file came out right.
          if (n <= calls) {
            EXPECT_EQ(got, op.failure) << "the injected fault went unreported";
          }
        }
    }
  // Without any counted call there would be 7 table entries times 7 file operations times 2 codes,
  // 98 rows.
  EXPECT_GT(rows, 100);
  EXPECT_EQ(memmgr::pageMgr.blockCount, 0u) << "pool blocks left behind";
}

// A backup copy refused for a missing path lets the write go ahead without a backup.
TEST(RecordMgrFaults, CopyPathNotFoundWritesWithoutBackup) {
  Files f;
  f.ini = f.dir + "/A.INI";
  f.bak = f.dir + "/A.bak";
  char record[] = "xyz";
  os2x::dos::failNth(FileOp::Copy, 1, ERROR_PATH_NOT_FOUND);
  const long got = runOp(ops()[0], f, record);
  os2x::dos::resetFaults();
  // append answers where the record starts, the old size of 8.
  EXPECT_EQ(got, long(kOld.size()));
  EXPECT_EQ(fuzz::readFile(f.dir + "/A.INI"), kOld + "xyz");
  // The older backup is still there, so no copy was made.
  EXPECT_EQ(fuzz::readFile(f.dir + "/A.bak"), kOldBackup);
}

// readFile keeps the record length set before it; an edit after it must still not take bytes
// from beyond the loaded text into the file.
TEST(RecordMgrBadUse, EditAfterReadFileStaysWithinTheLoadedText) {
  const std::string path = fuzz::tempDir() + "/R.INI";
  fuzz::writeFile(path, "0123456789");
  std::string big(100, 'b');
  RecordMgr rm(path.c_str());
  rm.setRecordData(big.data(), big.size());
  ASSERT_EQ(rm.readFile(), 10u);
  const long got = rm.append();
  const Content file = fuzz::readFile(path);
  ASSERT_TRUE(file.has_value());
  // The 10 bytes on disk plus at most the 10 loaded ones; using the kept length of 100 would give
  // 110. The answer is only printed, as refusing the append is also acceptable.
  EXPECT_LE(file->size(), 20u) << "append wrote " << file->size() - 10
                               << " record bytes from a 10-byte loaded text (answer " << got << ")";
}

}  // namespace
