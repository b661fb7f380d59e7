// The memory arena's settings and its reuse of released objects. The settings are read once per
// process, so those cases run in children (gtest's threadsafe death tests start the binary anew).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <os2x/dos.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#  define ARENA_TEST_ASAN 1
#elif defined(__has_feature)
#  if __has_feature(address_sanitizer)
#    define ARENA_TEST_ASAN 1
#  endif
#endif

namespace {

constexpr ULONG kPage = 4096;
constexpr ULONG kRW = PAG_READ | PAG_WRITE;

class ArenaSettings : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  void TearDown() override {
    unsetenv("DOS_ARENA_MB");
    unsetenv("DOS_FREE_TRAP");
  }
};

// The first allocation of the process: its return code is the child's exit code.
[[noreturn]] void exitWithFirstAlloc(ULONG cb) {
  void* p = nullptr;
  std::exit(int(DosAllocMem(&p, cb, kRW | PAG_COMMIT)));
}

TEST_F(ArenaSettings, ArenaSizeIsCheckedAndABadOneIsSaid) {
  struct Case {
    const char* value;
    ULONG cb;      // what the first allocation asks for
    int rc;        // what it answers
    bool refused;  // the setting is refused with a message naming it and its value
  };
  const Case cases[] = {
      {"17592186044416", kPage, ERROR_NOT_ENOUGH_MEMORY, true},  // 2^44 MiB: wrapped to 0 once
      {"18446744073709551616", kPage, ERROR_NOT_ENOUGH_MEMORY, true},  // past 64 bits
      {"0", kPage, ERROR_NOT_ENOUGH_MEMORY, true},
      {"-1", kPage, ERROR_NOT_ENOUGH_MEMORY, true},
      {"4097", kPage, ERROR_NOT_ENOUGH_MEMORY, true},
      {"64MB", kPage, ERROR_NOT_ENOUGH_MEMORY, true},
      {"", kPage, ERROR_NOT_ENOUGH_MEMORY, true},
      {" 8", kPage, ERROR_NOT_ENOUGH_MEMORY, true},
      {"1", kPage, NO_ERROR, false},
      {"1", 2 << 20, ERROR_NOT_ENOUGH_MEMORY, false},  // larger than the range: no message
      {"4096", 1024 << 20, NO_ERROR, false},
  };
  for (const Case& c : cases) {
    setenv("DOS_ARENA_MB", c.value, 1);
    const std::string said = std::string("DOS_ARENA_MB=") + c.value + " ";
    if (c.refused)
      EXPECT_EXIT(exitWithFirstAlloc(c.cb), ::testing::ExitedWithCode(c.rc),
                  ::testing::HasSubstr(said))
          << "DOS_ARENA_MB=\"" << c.value << "\"";
    else
      EXPECT_EXIT(exitWithFirstAlloc(c.cb), ::testing::ExitedWithCode(c.rc),
                  ::testing::Not(::testing::HasSubstr("DOS_ARENA_MB")))
          << "DOS_ARENA_MB=\"" << c.value << "\"";
  }
}

// A write to an object after DosFreeMem traps with DOS_FREE_TRAP=1 (and always under
// AddressSanitizer, where a kept object is poisoned).
[[noreturn]] void writeAfterFree() {
  void* p = nullptr;
  if (DosAllocMem(&p, kPage, kRW | PAG_COMMIT) != NO_ERROR || DosFreeMem(p) != NO_ERROR)
    std::exit(3);
  static_cast<volatile char*>(p)[10] = 1;
  std::exit(0);
}

TEST_F(ArenaSettings, FreeTrapMakesAWriteAfterFreeFault) {
  setenv("DOS_FREE_TRAP", "1", 1);
  EXPECT_DEATH(writeAfterFree(), "");
#if defined(ARENA_TEST_ASAN)
  unsetenv("DOS_FREE_TRAP");
  EXPECT_DEATH(writeAfterFree(), "use-after-poison");
#endif
}

// A released object comes back from the next DosAllocMem of its size with every page that
// was committed zeroed, the uncommitted ones still uncommitted, and PAG_COMMIT honoured.
struct ReuseCase {
  const char* name;
  ULONG pages;
  std::vector<ULONG> committed;  // pages committed (through a sparse heap) and dirtied
  ULONG newFlags;
};

void dirtyThroughSparseHeap(char* base, ULONG pages, const std::vector<ULONG>& committed) {
  ASSERT_EQ(DosSubSetMem(base, DOSSUB_INIT | DOSSUB_SPARSE_OBJ, pages * kPage), 0u);
  for (ULONG page : committed) {
    // Sub-allocations stand for the heap's users: they commit the pages they reach.
    std::vector<void*> blocks;
    void* b = nullptr;
    while (DosSubAllocMem(base, &b, 1024) == NO_ERROR &&
           static_cast<char*>(b) < base + (page + 1) * kPage)
      blocks.push_back(b);
    std::memset(base + page * kPage + (page ? 0 : 64), 0xAB, kPage - (page ? 0 : 64));
  }
  ASSERT_EQ(DosSubUnsetMem(base), 0u);
}

std::string zeroReport(const char* base, const std::vector<ULONG>& readable) {
  std::string bad;
  for (ULONG page : readable)
    for (ULONG i = 0; i < kPage; ++i)
      if (base[page * kPage + i]) {
        bad += " page " + std::to_string(page);
        break;
      }
  return bad.empty() ? "all zero" : "not zero:" + bad;
}

TEST(ArenaReuse, AReleasedObjectComesBackZeroed) {
  const ReuseCase cases[] = {
      {"one page, committed, asked uncommitted", 1, {0}, kRW},
      {"one page, committed, asked committed", 1, {0}, kRW | PAG_COMMIT},
      {"pages 0 and 2 of 4, asked committed", 4, {0, 2}, kRW | PAG_COMMIT},
      {"pages 0 and 1 of 3, asked uncommitted", 3, {0, 1}, kRW},
      {"64 pages, all committed", 64, {0, 63}, kRW | PAG_COMMIT},
      {"65 pages, given back to the kernel", 65, {0, 64}, kRW | PAG_COMMIT},
      {"read-only asked: a fresh object", 2, {0}, PAG_READ | PAG_COMMIT},
  };
  for (const ReuseCase& c : cases) {
    SCOPED_TRACE(c.name);
    void* p = nullptr;
    ASSERT_EQ(DosAllocMem(&p, c.pages * kPage, kRW), 0u);
    dirtyThroughSparseHeap(static_cast<char*>(p), c.pages, c.committed);
    ASSERT_EQ(DosFreeMem(p), 0u);
    void* q = nullptr;
    ASSERT_EQ(DosAllocMem(&q, c.pages * kPage, c.newFlags), 0u);
    std::vector<ULONG> readable = c.committed;
    if (c.newFlags & PAG_COMMIT) {
      readable.clear();
      for (ULONG i = 0; i < c.pages; ++i) readable.push_back(i);
    }
    EXPECT_EQ(zeroReport(static_cast<char*>(q), readable), "all zero");
    if (c.newFlags & PAG_WRITE) {  // a heap on it commits what it needs again
      ASSERT_EQ(DosSubSetMem(q, DOSSUB_INIT | DOSSUB_SPARSE_OBJ, c.pages * kPage), 0u);
      void* b = nullptr;
      ASSERT_EQ(DosSubAllocMem(q, &b, 100), 0u);
      std::memset(b, 1, 100);
      EXPECT_EQ(DosSubUnsetMem(q), 0u);
    }
    ASSERT_EQ(DosFreeMem(q), 0u);
    EXPECT_EQ(DosFreeMem(q), ERROR_INVALID_ADDRESS) << "a kept object is no live object";
  }
}

}  // namespace
