// The memory arena's settings and its reuse of released objects. The settings are read once per
// process, so those cases run in children (gtest's threadsafe death tests start the binary anew).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <os2x/dos.h>

#include <sys/mman.h>

#include <algorithm>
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

// Allocates one-page objects of alternate protections (each a mapping of its own) until
// DosAllocMem refuses, then uses the last ones it gave; its answer is the exit code.
[[noreturn]] void allocUntilRefused() {
  std::vector<void*> last(64);
  size_t n = 0;
  APIRET rc = NO_ERROR;
  for (; n < 400000; ++n) {
    void* p = nullptr;
    if ((rc = DosAllocMem(&p, kPage, (n % 2 ? PAG_READ : kRW) | PAG_COMMIT)) != NO_ERROR) break;
    last[n % last.size()] = p;
  }
  for (size_t i = n > last.size() ? n - last.size() : 0; i < n; ++i) {
    volatile char* p = static_cast<volatile char*>(last[i % last.size()]);
    if (i % 2)
      (void)p[0];
    else
      p[0] = 1;
  }
  std::exit(int(rc));
}

// More objects than the kernel gives a process mappings: the commit that the kernel refuses is
// an allocation error, and no object handed out is one whose pages cannot be touched.
TEST_F(ArenaSettings, PagesTheKernelRefusesAreAnAllocationError) {
#if defined(ARENA_TEST_ASAN)
  GTEST_SKIP() << "AddressSanitizer's own mappings run out before the arena's";
#endif
  setenv("DOS_ARENA_MB", "4096", 1);  // room for more objects than mappings
  EXPECT_EXIT(allocUntilRefused(), ::testing::ExitedWithCode(ERROR_NOT_ENOUGH_MEMORY), "");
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

// How many pages of [p, p + pages * 4096) the kernel holds in memory: a kept object keeps its
// written pages, one given back has none.
ULONG residentPages(const void* p, ULONG pages) {
  std::vector<unsigned char> in(pages);
  if (mincore(const_cast<void*>(p), size_t(pages) * kPage, in.data()) != 0) return ~0u;
  ULONG n = 0;
  for (unsigned char c : in) n += c & 1;
  return n;
}

// A fresh committed object of this many pages with every page written.
void* writtenObject(ULONG pages) {
  void* p = nullptr;
  EXPECT_EQ(DosAllocMem(&p, pages * kPage, kRW | PAG_COMMIT), 0u);
  for (ULONG i = 0; p && i < pages; ++i) static_cast<char*>(p)[i * kPage + 7] = 1;
  return p;
}

void* writeAndRelease(ULONG pages) {
  void* p = writtenObject(pages);
  EXPECT_EQ(DosFreeMem(p), 0u);
  return p;
}

// With DOS_FREE_TRAP=1 even an object small enough to be kept goes back at once.
[[noreturn]] void exitWithResidentAfterFree(ULONG pages) {
  void* p = writeAndRelease(pages);
  std::exit(p ? int(std::min(residentPages(p, pages), 100u)) : 101);
}

TEST_F(ArenaSettings, FreeTrapGivesEveryObjectBackAtOnce) {
  setenv("DOS_FREE_TRAP", "1", 1);
  EXPECT_EXIT(exitWithResidentAfterFree(1), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(exitWithResidentAfterFree(257), ::testing::ExitedWithCode(0), "");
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

// Objects of up to 1 MiB and a page are kept, larger ones go back; of those kept the newest 8 MiB
// stay, and the next allocation of their size takes the newest, zeroed.
TEST(ArenaReuse, KeptObjectsHaveASizeLimitAndATotalCap) {
  void* large = writeAndRelease(258);
  ASSERT_TRUE(large);
  EXPECT_EQ(residentPages(large, 258), 0u) << "an object above the limit was kept";
  void* limit = writeAndRelease(257);
  ASSERT_TRUE(limit);
  EXPECT_EQ(residentPages(limit, 257), 257u) << "an object at the limit was not kept";

  std::vector<void*> objects;  // 12 MiB in objects of 1 MiB, released oldest first
  for (int i = 0; i < 12; ++i) objects.push_back(writtenObject(256));
  for (void* p : objects) ASSERT_EQ(DosFreeMem(p), 0u);
  std::vector<ULONG> resident, expected;
  for (size_t i = 0; i < objects.size(); ++i) {
    resident.push_back(residentPages(objects[i], 256));
    expected.push_back(i < 4 ? 0u : 256u);
  }
  EXPECT_EQ(resident, expected) << "not the newest 8 MiB kept";
  EXPECT_EQ(residentPages(limit, 257), 0u) << "the oldest kept object outlived the cap";

  void* again = nullptr;
  ASSERT_EQ(DosAllocMem(&again, 256 * kPage, kRW | PAG_COMMIT), 0u);
  EXPECT_EQ(again, objects.back()) << "not the newest kept object of the size";
  std::vector<ULONG> pages;
  for (ULONG i = 0; i < 256; ++i) pages.push_back(i);
  EXPECT_EQ(zeroReport(static_cast<char*>(again), pages), "all zero");
  EXPECT_EQ(DosFreeMem(again), 0u);
}

}  // namespace
