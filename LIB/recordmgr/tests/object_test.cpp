// RecordMgr's object: the name copy, record ownership and what goes back to the pool.
#define INCL_DOS
#include <os2.h>

#include <unistd.h>

#include <vector>

#include "file_fixture.h"
#include "recordmgr.h"

namespace recordmgr::testing {
namespace {

using memmgr::pageMgr;
using RecordMgrObject = FileTest;

TEST_F(RecordMgrObject, DefaultConstructedHasNoNameAndNoRecord) {
  RecordMgr rm;
  EXPECT_EQ(rm.filename(), nullptr);
  EXPECT_EQ(rm.recordData(), nullptr);
  EXPECT_EQ(pageMgr.blockCount, 0u);
}

TEST_F(RecordMgrObject, NamesAreCopiedIntoThePool) {
  std::string name = "C:\\MMOS2\\MMPM2.INI";
  RecordMgr rm(name.c_str());
  ASSERT_NE(rm.filename(), nullptr);
  EXPECT_NE(rm.filename(), name.c_str());
  EXPECT_STREQ(rm.filename(), name.c_str());
  EXPECT_EQ(pageMgr.blockCount, 1u);
  name[0] = 'D';
  EXPECT_STREQ(rm.filename(), "C:\\MMOS2\\MMPM2.INI");
  rm.setFilename("B.INI").setFilename(rm.filename());  // its own copy as the new name
  EXPECT_STREQ(rm.filename(), "B.INI");
  EXPECT_EQ(pageMgr.blockCount, 1u);
  rm.setFilename(nullptr);
  EXPECT_EQ(rm.filename(), nullptr);
  EXPECT_EQ(pageMgr.blockCount, 0u);
}

TEST_F(RecordMgrObject, ReadFileTwiceFreesTheFirstRecord) {
  write("A.INI", "ABCDEFGH");
  RecordMgr rm(path("A.INI").c_str());
  ASSERT_EQ(rm.readFile(), 8u);
  EXPECT_EQ(pageMgr.blockCount, 2u);  // the name and the record
  write("A.INI", "0123456789");
  ASSERT_EQ(rm.readFile(), 10u);
  EXPECT_EQ(pageMgr.blockCount, 2u);
  EXPECT_EQ(std::string(rm.recordData(), 10), "0123456789");
}

TEST_F(RecordMgrObject, SetRecordDataFreesAnOwnedRecordButNeverABorrowedOne) {
  write("A.INI", "ABCDEFGH");
  auto* mine = static_cast<char*>(qAlloc(4));
  {
    RecordMgr rm(path("A.INI").c_str());
    ASSERT_EQ(rm.readFile(), 8u);
    EXPECT_EQ(pageMgr.blockCount, 3u);
    rm.setRecordData(mine, 3);
    EXPECT_EQ(rm.recordData(), mine);
    EXPECT_EQ(pageMgr.blockCount, 2u);
  }
  EXPECT_EQ(pageMgr.blockCount, 1u);
  EXPECT_EQ(qFree(mine), 1) << "the borrowed record was freed by the object";
}

TEST_F(RecordMgrObject, ReadFileKeepsTheRecordSizeSoTheLoadedBytesGoBackByLength) {
  write("A.INI", "ABCDEFGH");
  RecordMgr rm(path("A.INI").c_str());
  const unsigned long n = rm.readFile();
  ASSERT_EQ(n, 8u);
  rm.recordData()[0] = 'a';
  EXPECT_EQ(rm.replaceFile(rm.recordData(), n, 1), 1);
  EXPECT_EQ(read("A.INI"), "aBCDEFGH");
  EXPECT_EQ(read("A.bak"), "ABCDEFGH");
  EXPECT_EQ(rm.replaceFile(0), 1) << "the record size is still 0";
  EXPECT_EQ(read("A.INI"), "");
}

TEST_F(RecordMgrObject, NoNameFailsEveryFileOperation) {
  RecordMgr rm;
  char rec[] = "xyz";
  rm.setRecordData(rec, 3);
  unsigned long hf = 7;
  EXPECT_EQ(rm.queryFileSize(&hf, 0), 0u);
  EXPECT_EQ(hf, 0u);
  EXPECT_EQ(rm.readFile(), 0u);
  EXPECT_EQ(rm.replaceFile(1), 0);
  EXPECT_EQ(rm.append(), -1);
  EXPECT_EQ(rm.prepend(), 0);
  EXPECT_EQ(rm.insert(0), 0);
  EXPECT_EQ(rm.modify(0, 0), 0);
  EXPECT_EQ(rm.destroy(0, 0), 0);
  EXPECT_EQ(rm.recordData(), rec);
}

// A sparse file larger than any pool: the buffer cannot be had, and nothing is written.
TEST_F(RecordMgrObject, PoolExhaustionLeavesTheFileAlone) {
  const off_t big = 0x7FFFF000;
  write("BIG.INI", "");
  ASSERT_EQ(truncate(path("BIG.INI").c_str(), big), 0);
  RecordMgr rm(path("BIG.INI").c_str());
  char rec[] = "xyz";
  rm.setRecordData(rec, 3);
  EXPECT_EQ(rm.modify(0, 3), 0);
  EXPECT_EQ(rm.append(), -1);
  EXPECT_FALSE(fs::exists(path("BIG.bak")));
  EXPECT_EQ(fs::file_size(path("BIG.INI")), static_cast<uintmax_t>(big));
  // Above 64 MiB readFile refuses before it reads: the object stays as it was.
  EXPECT_EQ(rm.readFile(), 0u);
  EXPECT_EQ(rm.recordData(), rec);
  // With the pool used up a small file cannot be loaded either.
  write("SMALL.INI", "0123456789");
  rm.setFilename(path("SMALL.INI").c_str());
  std::vector<void*> taken;  // every size down to 8 bytes taken until none is left
  for (unsigned long cb = 32ul << 20; cb >= 8; cb /= 2)
    for (void* p; taken.size() < 100000 && (p = qAlloc(cb));) taken.push_back(p);
  ASSERT_LT(taken.size(), 100000u) << "the pool never ran out";
  EXPECT_EQ(rm.readFile(), 0u);
  EXPECT_EQ(rm.recordData(), nullptr) << "readFile without memory leaves no record";
  for (void* p : taken) qFree(p);
  EXPECT_EQ(pageMgr.blockCount, 1u);
}

}  // namespace
}  // namespace recordmgr::testing
