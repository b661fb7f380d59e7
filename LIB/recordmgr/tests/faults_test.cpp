// Every file step of replaceFile and of the edits failing in turn, through DOSCALLS' fault
// injection: the failure is reported and the old content is still in the file or its backup.
#define INCL_DOS
#include <os2.h>
#include <os2x/dos.h>

#include <functional>

#include "file_fixture.h"
#include "recordmgr.h"

namespace recordmgr::testing {
namespace {

using os2x::dos::FileOp;

struct Operation {
  const char* name;
  std::function<long(RecordMgr&)> run;
  long failure;
};

const Operation kOperations[] = {
    {"replaceFile with backup", [](RecordMgr& rm) { return long(rm.replaceFile(1)); }, 0},
    {"append", [](RecordMgr& rm) { return rm.append(); }, -1},
    {"prepend", [](RecordMgr& rm) { return long(rm.prepend()); }, 0},
    {"insert(4)", [](RecordMgr& rm) { return long(rm.insert(4)); }, 0},
    {"modify(4, 2)", [](RecordMgr& rm) { return long(rm.modify(4, 2)); }, 0},
    {"destroy(2, 3)", [](RecordMgr& rm) { return long(rm.destroy(2, 3)); }, 0},
};

struct Step {
  FileOp op;
  const char* name;
  APIRET rc;
};

const Step kSteps[] = {
    {FileOp::Open, "open", ERROR_SHARING_VIOLATION},
    {FileOp::QueryFileInfo, "query info", ERROR_ACCESS_DENIED},
    {FileOp::Read, "read", ERROR_READ_FAULT},
    {FileOp::SetFilePtr, "seek", ERROR_INVALID_HANDLE},
    {FileOp::Close, "close", ERROR_INVALID_HANDLE},
    {FileOp::Copy, "copy", ERROR_ACCESS_DENIED},
    {FileOp::Write, "write", ERROR_DISK_FULL},
};

const std::string kOld = "ABCDEFGH";

class RecordMgrFaults : public FileTest {
 protected:
  void TearDown() override {
    os2x::dos::resetFaults();
    FileTest::TearDown();
  }

  long attempt(const Operation& o) {
    write("A.INI", kOld);
    write("A.bak", "OLD");
    char rec[] = "xyz";
    RecordMgr rm(path("A.INI").c_str());
    rm.setRecordData(rec, 3);
    return o.run(rm);
  }

  unsigned callsOf(const Operation& o, FileOp op) {
    os2x::dos::resetFaults();
    EXPECT_NE(attempt(o), o.failure) << o.name << " fails without a fault";
    return os2x::dos::callCount(op);
  }
};

TEST_F(RecordMgrFaults, EachFileStepFailingInTurnLosesNothing) {
  unsigned tried = 0;
  for (const auto& o : kOperations) {
    for (const auto& s : kSteps) {
      const unsigned calls = callsOf(o, s.op);
      for (unsigned n = 1; n <= calls; ++n) {
        SCOPED_TRACE(std::string(o.name) + ": " + s.name + " " + std::to_string(n) + " of " +
                     std::to_string(calls) + " fails");
        os2x::dos::resetFaults();
        os2x::dos::failNth(s.op, n, s.rc);
        EXPECT_EQ(attempt(o), o.failure);
        os2x::dos::resetFaults();
        // Once the file has been opened for writing its old content lives in the backup.
        const bool rewriting = s.op == FileOp::Write || (s.op == FileOp::Close && n == calls);
        if (rewriting)
          EXPECT_EQ(show(read("A.bak")), show(kOld)) << "backup";
        else
          EXPECT_EQ(show(read("A.INI")), show(kOld)) << "file";
        EXPECT_EQ(memmgr::pageMgr.blockCount, 0u) << "pool blocks left behind";
        ++tried;
      }
    }
  }
  // replaceFile: open, copy, write, close. Each edit: two opens and closes, the size query, copy,
  // write, and its reads and seeks (append 1 + 0, prepend 1 + 0, insert 2 + 0, modify and destroy 2 + 1).
  EXPECT_EQ(tried, 4u + 8 + 8 + 9 + 10 + 10);
}

TEST_F(RecordMgrFaults, APathNotFoundFromTheCopyLetsTheWriteGoAhead) {
  os2x::dos::failNth(FileOp::Copy, 1, ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(attempt(kOperations[0]), 1);
  EXPECT_EQ(read("A.INI"), "xyz");
  EXPECT_EQ(read("A.bak"), "OLD");
}

}  // namespace
}  // namespace recordmgr::testing
