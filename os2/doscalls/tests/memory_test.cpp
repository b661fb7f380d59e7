// Memory objects and sub-allocation, against a model of the heap.
#include <gtest/gtest.h>
#include <os2x/dos.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>

namespace {

// Owns one memory object for the length of a test: the constructor allocates it and the destructor
// frees it, also when a fatal assertion leaves the test early.
struct Object {
  void* p = nullptr;
  // The default flags leave out PAG_COMMIT, so a test that writes to such an object needs a sparse
  // heap in it to commit the pages. The check is an EXPECT because gtest's ASSERT macros return
  // from the function, which a constructor does not allow.
  explicit Object(ULONG cb, ULONG flags = PAG_READ | PAG_WRITE) {
    EXPECT_EQ(DosAllocMem(&p, cb, flags), 0u);
  }
  ~Object() { DosFreeMem(p); }
  char* at(ULONG off) const { return static_cast<char*>(p) + off; }
};

TEST(AllocMem, FlagsAndSizes) {
  struct Case {
    ULONG cb, flags;
    APIRET rc;
  };
  const Case cases[] = {
      {4096, PAG_READ | PAG_WRITE, NO_ERROR},
      {1, PAG_READ | PAG_WRITE | PAG_COMMIT, NO_ERROR},
      {100000, PAG_READ | PAG_WRITE | PAG_COMMIT | OBJ_TILE, NO_ERROR},
      {0, PAG_READ | PAG_WRITE, ERROR_INVALID_PARAMETER},
      {4096, PAG_COMMIT, ERROR_INVALID_PARAMETER},          // no access at all
      {4096, PAG_READ | 0x10000, ERROR_INVALID_PARAMETER},  // unknown flag
      {0xFFFFFFFFu, PAG_READ | PAG_WRITE, ERROR_NOT_ENOUGH_MEMORY},
  };
  for (const Case& c : cases) {
    // Reset for each case, so that the null check on the refused cases shows that the failing call
    // left no address behind.
    void* p = nullptr;
    EXPECT_EQ(DosAllocMem(&p, c.cb, c.flags), c.rc)
        << "cb=" << c.cb << " flags=0x" << std::hex << c.flags;
    if (c.rc == NO_ERROR) {
      EXPECT_TRUE(os2x::dos::inArena(p));
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 4096, 0u);
      EXPECT_EQ(DosFreeMem(p), 0u);
    } else {
      EXPECT_EQ(p, nullptr);
    }
  }
}

TEST(AllocMem, CommittedMemoryIsZeroedAndReusedZeroed) {
  void* p = nullptr;
  ASSERT_EQ(DosAllocMem(&p, 8192, PAG_READ | PAG_WRITE | PAG_COMMIT), 0u);
  auto* b = static_cast<unsigned char*>(p);
  EXPECT_EQ(std::count(b, b + 8192, 0), 8192);
  // Dirties every byte before the free. If the next allocation gets the same pages, leftovers of
  // 0xAB would make its count of zero bytes fall short of 8192.
  std::memset(b, 0xAB, 8192);
  ASSERT_EQ(DosFreeMem(p), 0u);
  void* q = nullptr;
  ASSERT_EQ(DosAllocMem(&q, 8192, PAG_READ | PAG_WRITE | PAG_COMMIT), 0u);
  auto* c = static_cast<unsigned char*>(q);
  EXPECT_EQ(std::count(c, c + 8192, 0), 8192);
  EXPECT_EQ(DosFreeMem(q), 0u);
}

TEST(AllocMem, FreeRefusesWhatIsNoObject) {
  // Two pages, so that offset 4096 is page-aligned like a real base and can be refused only
  // because no object starts there.
  Object o(8192);
  int local = 0;
  EXPECT_EQ(DosFreeMem(o.at(4096)), ERROR_INVALID_ADDRESS);  // inside, not the base
  EXPECT_EQ(DosFreeMem(&local), ERROR_INVALID_ADDRESS);
  EXPECT_EQ(DosFreeMem(nullptr), ERROR_INVALID_ADDRESS);
  void* p = nullptr;
  ASSERT_EQ(DosAllocMem(&p, 4096, PAG_READ | PAG_WRITE), 0u);
  EXPECT_EQ(DosFreeMem(p), 0u);
  EXPECT_EQ(DosFreeMem(p), ERROR_INVALID_ADDRESS);  // twice
}

TEST(Addr32, RoundTripsInsideTheArenaOnly) {
  Object o(3 * 4096, PAG_READ | PAG_WRITE | PAG_COMMIT);
  // The first two bytes, the last byte of the first page and the last byte of the object, at
  // 12287.
  for (ULONG off : {0u, 1u, 4095u, 3 * 4096u - 1}) {
    ULONG a = os2x::dos::toAddr32(o.at(off));
    EXPECT_NE(a, 0u);
    EXPECT_EQ(os2x::dos::fromAddr32(a), o.at(off));
  }
  int local = 0;
  // Zero stands for "no address" in both directions: whatever lies outside the arena maps to 0,
  // and 0 maps back to null.
  EXPECT_EQ(os2x::dos::toAddr32(&local), 0u);
  EXPECT_EQ(os2x::dos::toAddr32(nullptr), 0u);
  EXPECT_EQ(os2x::dos::fromAddr32(0), nullptr);
  EXPECT_FALSE(os2x::dos::inArena(&local));
}

// ---- sub-allocation ----

constexpr ULONG kSparseInit = DOSSUB_INIT | DOSSUB_SPARSE_OBJ;

TEST(SubSetMem, Errors) {
  Object o(8192);
  int local = 0;
  struct Case {
    void* base;
    ULONG flag, cb;
    APIRET rc;
  };
  // Every row must fail, since the last one needs an object that still holds no heap. The smallest
  // heap is 68 bytes, 60 of control data and one block of 8, so 67 is refused. The row with the
  // local variable asks for 64, also too small, yet expects the address error: the address is
  // judged first.
  const Case cases[] = {
      {o.p, 0x100, 4096, ERROR_DOSSUB_BADFLAG},
      {o.p, DOSSUB_INIT | DOSSUB_GROW, 4096, ERROR_DOSSUB_BADFLAG},
      {o.p, kSparseInit, 67,
       ERROR_DOSSUB_BADSIZE},  // no room for one block beside the control data
      {o.p, kSparseInit, 8193, ERROR_INVALID_ADDRESS},  // beyond the object
      {&local, DOSSUB_INIT, 64, ERROR_INVALID_ADDRESS},
      {o.p, DOSSUB_GROW, 8192, ERROR_INVALID_PARAMETER},  // not a heap yet
  };
  for (const Case& c : cases)
    EXPECT_EQ(DosSubSetMem(c.base, c.flag, c.cb), c.rc)
        << "flag=0x" << std::hex << c.flag << " cb=" << std::dec << c.cb;
  // The heap may be smaller than its object, here 4096 of 8192 bytes. The refused calls above must
  // have left nothing behind that stops this one.
  ASSERT_EQ(DosSubSetMem(o.p, kSparseInit, 4096), 0u);
  EXPECT_EQ(DosSubSetMem(o.p, kSparseInit, 4096), ERROR_INVALID_PARAMETER);  // already one
  EXPECT_EQ(DosSubSetMem(o.p, DOSSUB_GROW | DOSSUB_SPARSE_OBJ, 2048), ERROR_DOSSUB_SHRINK);
  // After the unset the same memory is no heap any more, so a second unset and an allocation are
  // both refused as on plain memory.
  EXPECT_EQ(DosSubUnsetMem(o.p), 0u);
  EXPECT_EQ(DosSubUnsetMem(o.p), ERROR_INVALID_PARAMETER);
  void* b = nullptr;
  EXPECT_EQ(DosSubAllocMem(o.p, &b, 8), ERROR_INVALID_PARAMETER);
}

TEST(SubAllocMem, BlocksAtFourModEightAfterTheControlData) {
  Object o(4096);
  ASSERT_EQ(DosSubSetMem(o.p, kSparseInit, 4096), 0u);
  void *a = nullptr, *b = nullptr, *c = nullptr;
  ASSERT_EQ(DosSubAllocMem(o.p, &a, 24), 0u);  // a pool header
  ASSERT_EQ(DosSubAllocMem(o.p, &b, 1), 0u);   // rounded to 8
  ASSERT_EQ(DosSubAllocMem(o.p, &c, 16), 0u);
  // The blocks lie back to back with nothing between them: 60 + 24 = 84, and 84 + 8 = 92 as the
  // one-byte request takes 8. All three offsets are 4 modulo 8.
  EXPECT_EQ(a, o.at(60));
  EXPECT_EQ(b, o.at(84));
  EXPECT_EQ(c, o.at(92));
  EXPECT_EQ((reinterpret_cast<uintptr_t>(b) + 12) % 8, 0u);  // behind a 12-byte block header
  std::memset(c, 0x5A, 16);  // sparse pages are committed as blocks reach them
  EXPECT_EQ(DosSubAllocMem(o.p, &a, 0), ERROR_DOSSUB_BADSIZE);
  // More than the whole heap could ever hold is a bad size, not a lack of memory.
  // ERROR_DOSSUB_NOMEM is for requests that merely find no gap.
  EXPECT_EQ(DosSubAllocMem(o.p, &a, 4097), ERROR_DOSSUB_BADSIZE);
  EXPECT_EQ(DosSubAllocMem(o.p, nullptr, 8), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosSubUnsetMem(o.p), 0u);
}

// Allocation sizes of the page-pool allocator that builds on this: a pool for a request of n
// bytes holds its 24-byte header and the block of n + 12 rounded to 8.
TEST(SubAllocMem, ANewPoolAlwaysHoldsTheBlockThatCausedIt) {
  // Steps by one past the first page boundary, where each rounding case matters, then by 97 to
  // reach larger pools in fewer rounds.
  for (ULONG n = 0; n < 20000; n += (n < 4200 ? 1 : 97)) {
    // Rounds n + 12 up to a multiple of 8: n = 4 gives 16, n = 5 gives 24.
    ULONG block = ((n + 11) & ~7u) + 8;
    // Rounds 60 + 24 + block up to whole pages. For n = 3996 the block is 4008 and ends at 4092,
    // so one page is filled exactly. For n = 3997 the block is 4016 and the pool becomes 8192.
    ULONG pool = ((block + 87) & ~4095u) + 4096;
    void* base = nullptr;
    ASSERT_EQ(DosAllocMem(&base, pool, PAG_READ | PAG_WRITE), 0u);
    ASSERT_EQ(DosSubSetMem(base, kSparseInit, pool), 0u);
    void *header = nullptr, *b = nullptr;
    ASSERT_EQ(DosSubAllocMem(base, &header, 24), 0u) << n;
    ASSERT_EQ(DosSubAllocMem(base, &b, block), 0u) << "request " << n << " pool " << pool;
    std::memset(b, 1, block);
    DosSubUnsetMem(base);
    DosFreeMem(base);
  }
}

// The heap's capacity: everything behind the 60 bytes of control data, in 8-byte blocks.
ULONG capacity(ULONG size) { return (size - 60) & ~7u; }

TEST(SubAllocMem, FullAtExactlyItsSize) {
  // 4100 and 1000 are no whole pages, and their capacities round down: 1000 - 60 = 940 leaves 936.
  for (ULONG size : {4096u, 8192u, 4100u, 1000u}) {
    Object o(size);
    ASSERT_EQ(DosSubSetMem(o.p, kSparseInit, size), 0u);
    std::mt19937 rng(size);
    ULONG left = capacity(size);
    while (left) {
      // Sizes are multiples of 8 from 8 to 320, cut to what is left. As the capacity is a multiple
      // of 8 too, nothing is lost to rounding and the loop ends at exactly 0.
      ULONG cb = std::min<ULONG>(left, 8 * (1 + rng() % 40));
      void* b = nullptr;
      ASSERT_EQ(DosSubAllocMem(o.p, &b, cb), 0u) << "size " << size << " left " << left;
      std::memset(b, 0xEE, cb);
      left -= cb;
    }
    void* b = nullptr;
    EXPECT_EQ(DosSubAllocMem(o.p, &b, 1), ERROR_DOSSUB_NOMEM) << size;
    EXPECT_EQ(DosSubUnsetMem(o.p), 0u);
  }
}

// A model of the heap: the live blocks. First fit means the lowest gap that is large enough.
class HeapModel {
 public:
  explicit HeapModel(ULONG size) : end_(60 + capacity(size)) {}
  // Walks the live blocks in order of offset and returns the start of the first gap of at least
  // len bytes. Zero can mean "no room" because real offsets start at 60. The subtraction cannot
  // wrap as long as the stored blocks are disjoint and lie behind the control data.
  ULONG firstFit(ULONG len) const {
    ULONG at = 60;
    for (auto [off, l] : live_) {
      if (off - at >= len) return at;
      at = off + l;
    }
    return end_ - at >= len ? at : 0;
  }
  // The same walk as firstFit, keeping the widest gap, the one behind the last block included. A
  // full heap gives 0.
  ULONG largestGap() const {
    ULONG at = 60, most = 0;
    for (auto [off, l] : live_) {
      most = std::max(most, off - at);
      at = off + l;
    }
    return std::max(most, end_ - at);
  }
  void add(ULONG off, ULONG len) { live_[off] = len; }
  void remove(ULONG off) { live_.erase(off); }
  const std::map<ULONG, ULONG>& live() const { return live_; }

 private:
  ULONG end_;
  // Offset to length, already rounded to 8. The map's ordering is what makes the walks see the
  // gaps from low to high.
  std::map<ULONG, ULONG> live_;
};

TEST(SubAllocMem, RandomOperationsFollowTheModel) {
  constexpr ULONG kSize = 64 * 1024;
  Object o(kSize);
  ASSERT_EQ(DosSubSetMem(o.p, kSparseInit, kSize), 0u);
  HeapModel model(kSize);
  std::mt19937 rng(12345);
  for (int step = 0; step < 20000; ++step) {
    // With no live block there is nothing to free, so the step must allocate.
    bool alloc = model.live().empty() || rng() % 100 < 55;
    if (alloc) {
      // About nine in ten requests are of 1 to 300 bytes, the rest of up to 9000, so that small
      // gaps and large requests meet. The length is the rounded size, which the model stores and
      // the free passes back.
      ULONG cb = 1 + rng() % (rng() % 10 ? 300 : 9000), len = (cb + 7) & ~7u;
      ULONG expect = model.firstFit(len);
      void* b = nullptr;
      APIRET rc = DosSubAllocMem(o.p, &b, cb);
      if (expect == 0) {
        ASSERT_EQ(rc, ERROR_DOSSUB_NOMEM) << "step " << step;
        continue;
      }
      ASSERT_EQ(rc, 0u) << "step " << step;
      ASSERT_EQ(b, o.at(expect)) << "step " << step << ": not the first fit";
      // Fills the rounded length, not just cb, since the whole of it belongs to the block. The
      // pattern is the low byte of the offset, 0x3C for the block at 60, so a neighbour's write is
      // noticed unless both offsets share that byte.
      std::memset(b, int(expect & 0xFF), len);  // owner's pattern, checked at free
      model.add(expect, len);
    } else {
      auto it = std::next(model.live().begin(), long(rng() % model.live().size()));
      // Copies the pair, because remove() destroys the map entry while off and len are still in
      // use.
      auto [off, len] = *it;
      for (ULONG i = 0; i < len; ++i)
        ASSERT_EQ(static_cast<unsigned char>(*o.at(off + i)), off & 0xFF) << "overlap";
      ASSERT_EQ(DosSubFreeMem(o.p, o.at(off), len), 0u);
      model.remove(off);
    }
  }
  for (auto [off, len] : std::map<ULONG, ULONG>(model.live()))
    ASSERT_EQ(DosSubFreeMem(o.p, o.at(off), len), 0u);
  void* all = nullptr;  // every neighbour coalesced again: one block takes the whole heap
  EXPECT_EQ(DosSubAllocMem(o.p, &all, capacity(kSize)), 0u);
  EXPECT_EQ(all, o.at(60));
  EXPECT_EQ(DosSubUnsetMem(o.p), 0u);
}

// Heaps with thousands of free ranges at once, which the free list keeps in runs: first fit,
// joins across the runs' edges, space a grow adds behind the last range and the largest free
// range reported, each against the model's plain walk over the gaps.
struct ManyRangesCase {
  const char* name;
  ULONG size, grownSize;  // grownSize: DOSSUB_GROW to it halfway, 0 for none
  ULONG largest;          // requests of 1 to largest bytes
  unsigned allocOdds;     // per cent
};

TEST(SubAllocMem, ManyFreeRangesKeepTheFirstFit) {
  const ManyRangesCase cases[] = {
      {"small blocks in 1 MiB, mostly freed", 1 << 20, 0, 64, 45},
      {"mixed blocks, nearly full", 256 * 1024, 0, 2000, 70},
      {"grown from 128 KiB to 512 KiB while fragmented", 128 * 1024, 512 * 1024, 200, 60},
  };
  for (const ManyRangesCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The object cannot grow with its heap, so it is allocated at the final size from the start.
    const ULONG room = std::max(c.size, c.grownSize);
    Object o(room);
    ASSERT_EQ(DosSubSetMem(o.p, kSparseInit, c.size), 0u);
    HeapModel model(c.size);
    std::mt19937 rng(c.size + c.largest);
    constexpr int kSteps = 30000;
    for (int step = 0; step < kSteps; ++step) {
      if (c.grownSize && step == kSteps / 2) {
        ASSERT_EQ(DosSubSetMem(o.p, DOSSUB_GROW | DOSSUB_SPARSE_OBJ, c.grownSize), 0u);
        // A model's end is fixed when it is built, so growing means a new one with the live blocks
        // carried over. The gap at the old end, 131068 for 128 KiB, then runs on without a break
        // to 524284.
        HeapModel grown(c.grownSize);
        for (auto [off, len] : model.live()) grown.add(off, len);
        model = grown;
      }
      if (model.live().empty() || rng() % 100 < c.allocOdds) {
        const ULONG cb = 1 + rng() % c.largest, len = (cb + 7) & ~7u;
        const ULONG expect = model.firstFit(len);
        void* b = nullptr;
        const APIRET rc = DosSubAllocMem(o.p, &b, cb);
        ASSERT_EQ(rc, expect ? 0u : ULONG(ERROR_DOSSUB_NOMEM)) << "step " << step;
        // A refused request changes neither heap nor model. This also skips the comparison of the
        // largest range for the step.
        if (!expect) continue;
        ASSERT_EQ(b, o.at(expect)) << "step " << step << ": not the first fit";
        model.add(expect, len);
      } else {
        auto it = std::next(model.live().begin(), long(rng() % model.live().size()));
        const auto [off, len] = *it;
        ASSERT_EQ(DosSubFreeMem(o.p, o.at(off), len), 0u) << "step " << step;
        // A second free of the same range overlaps what is free now.
        ASSERT_EQ(DosSubFreeMem(o.p, o.at(off), len), ULONG(ERROR_DOSSUB_OVERLAP));
        model.remove(off);
      }
      if (step % 16 == 0) {
        ASSERT_EQ(os2x::dos::subLargestFree(o.p), model.largestGap()) << "step " << step;
      }
    }
    for (auto [off, len] : std::map<ULONG, ULONG>(model.live()))
      ASSERT_EQ(DosSubFreeMem(o.p, o.at(off), len), 0u);
    const ULONG whole = capacity(c.grownSize ? c.grownSize : c.size);
    EXPECT_EQ(os2x::dos::subLargestFree(o.p), whole);
    void* all = nullptr;
    EXPECT_EQ(DosSubAllocMem(o.p, &all, whole), 0u);
    // Zero is reported both for a full heap and, after the unset below, for memory that is no
    // heap.
    EXPECT_EQ(os2x::dos::subLargestFree(o.p), 0u);
    EXPECT_EQ(all, o.at(60));
    EXPECT_EQ(DosSubUnsetMem(o.p), 0u);
    EXPECT_EQ(os2x::dos::subLargestFree(o.p), 0u) << "no heap is there any more";
  }
}

TEST(SubFreeMem, BadFreesAreRefusedAndChangeNothing) {
  Object o(4096);
  ASSERT_EQ(DosSubSetMem(o.p, kSparseInit, 4096), 0u);
  void *a = nullptr, *b = nullptr;
  ASSERT_EQ(DosSubAllocMem(o.p, &a, 64), 0u);  // 60..124
  ASSERT_EQ(DosSubAllocMem(o.p, &b, 64), 0u);  // 124..188
  // Leaves one live block at 60..124 with free space directly behind it, which the overlap cases
  // below rely on.
  ASSERT_EQ(DosSubFreeMem(o.p, b, 64), 0u);    // free again: 124..4092
  int local = 0;
  struct Case {
    void* base;
    void* p;
    ULONG cb;
    APIRET rc;
    const char* what;
  };
  // Offsets 52 and 4092 are themselves 4 modulo 8, so they are refused for their position and not
  // their alignment. The 16 bytes at 116 are half live and half free, and even that is refused as
  // a whole.
  const Case cases[] = {
      {o.p, o.at(124), 8, ERROR_DOSSUB_OVERLAP, "a block already free"},
      {o.p, o.at(116), 16, ERROR_DOSSUB_OVERLAP, "reaching into free space"},
      {o.p, o.at(52), 8, ERROR_INVALID_PARAMETER, "the control data"},
      {o.p, o.at(0), 8, ERROR_INVALID_PARAMETER, "the heap's start"},
      {o.p, o.at(4092), 8, ERROR_INVALID_PARAMETER, "behind the last block"},
      {o.p, o.at(64), 8, ERROR_INVALID_PARAMETER, "not at 4 modulo 8"},
      {o.p, &local, 8, ERROR_INVALID_PARAMETER, "outside the heap"},
      {o.p, o.at(60), 0, ERROR_DOSSUB_BADSIZE, "size 0"},
      {o.p, o.at(60), 8000, ERROR_DOSSUB_BADSIZE, "past the heap's end"},
      {o.at(8), o.at(60), 8, ERROR_INVALID_PARAMETER, "not a heap"},
  };
  for (const Case& c : cases) EXPECT_EQ(DosSubFreeMem(c.base, c.p, c.cb), c.rc) << c.what;
  // Nothing changed: the live block is intact and the free space is one range behind it.
  void* rest = nullptr;
  // The request is for 4032 - 64 = 3968 bytes, exactly 124..4092. Had a refused call released the
  // tail of the live block, the free range would start lower and the address below would differ.
  EXPECT_EQ(DosSubAllocMem(o.p, &rest, capacity(4096) - 64), 0u);
  EXPECT_EQ(rest, o.at(124));
  // Freeing all 64 bytes at once would report an overlap if any part of the block had been
  // released by the refused calls.
  EXPECT_EQ(DosSubFreeMem(o.p, a, 64), 0u);
  EXPECT_EQ(DosSubFreeMem(o.p, rest, capacity(4096) - 64), 0u);
  EXPECT_EQ(DosSubUnsetMem(o.p), 0u);
}

TEST(SubFreeMem, PartOfABlockAndCoalescingBothSides) {
  Object o(4096);
  ASSERT_EQ(DosSubSetMem(o.p, kSparseInit, 4096), 0u);
  void* a = nullptr;
  ASSERT_EQ(DosSubAllocMem(o.p, &a, 48), 0u);       // 60..108
  // The caller states the range, so the middle of a block can be given back while 60..76 and
  // 92..108 stay in use.
  ASSERT_EQ(DosSubFreeMem(o.p, o.at(76), 16), 0u);  // 76..92 back
  void* b = nullptr;
  ASSERT_EQ(DosSubAllocMem(o.p, &b, 16), 0u);
  EXPECT_EQ(b, o.at(76));
  // The outer parts go first, so that the last free has a free range on either side. The request
  // for the full 4032 bytes succeeds only if all of it became one range.
  ASSERT_EQ(DosSubFreeMem(o.p, o.at(60), 16), 0u);
  ASSERT_EQ(DosSubFreeMem(o.p, o.at(92), 16), 0u);
  ASSERT_EQ(DosSubFreeMem(o.p, o.at(76), 16), 0u);  // joins both neighbours
  void* all = nullptr;
  EXPECT_EQ(DosSubAllocMem(o.p, &all, capacity(4096)), 0u);
  EXPECT_EQ(DosSubUnsetMem(o.p), 0u);
}

TEST(SubSetMem, GrowAddsSpaceAndCommittedHeapNeedsNoSparseFlag) {
  Object o(8192, PAG_READ | PAG_WRITE | PAG_COMMIT);
  ASSERT_EQ(DosSubSetMem(o.p, DOSSUB_INIT, 4096), 0u);
  void* a = nullptr;
  ASSERT_EQ(DosSubAllocMem(o.p, &a, capacity(4096)), 0u);
  EXPECT_EQ(DosSubAllocMem(o.p, &a, 8), ERROR_DOSSUB_NOMEM);
  ASSERT_EQ(DosSubSetMem(o.p, DOSSUB_GROW, 8192), 0u);
  // The old heap ended at 4092 and the new one ends at 8188, so exactly 4096 bytes were added. The
  // block starts at the old end and uses the 4 bytes that were left over there.
  ASSERT_EQ(DosSubAllocMem(o.p, &a, 4096), 0u);
  EXPECT_EQ(a, o.at(4092));
  std::memset(a, 3, 4096);
  EXPECT_EQ(DosSubUnsetMem(o.p), 0u);
}

TEST(SubSetMem, ACorruptedControlRecordIsReported) {
  Object o(4096);
  ASSERT_EQ(DosSubSetMem(o.p, kSparseInit, 4096), 0u);
  // Overwrites the start of the control data, which lies at the heap's base. The next allocation
  // must notice this and return an error instead of working from the damaged record.
  std::memset(o.p, 0, 4);
  void* a = nullptr;
  EXPECT_EQ(DosSubAllocMem(o.p, &a, 8), ERROR_DOSSUB_CORRUPTED);
}

}  // namespace
