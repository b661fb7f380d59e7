// The allocator's edge cases as one table of scripted steps, each checked against the pool list.
#include <map>
#include <string>
#include <vector>

#include "pool_fixture.h"

namespace memmgr::testing {
namespace {

enum class Op {
  Alloc,     // qAlloc(arg) as tag; expect 1 = an area, 0 = null
  Dirty,     // fill tag's area with 0xA5
  Free,      // qFree(tag's address + arg)
  FreeNull,  // qFree(nullptr)
  FreeHere,  // qFree of an address on the stack
  FreePool,  // qFree(base of pool number tag + arg); arg kEnd / kPastEnd for its end, end + 1
};
// Negative, so that they cannot be mistaken for an offset from the pool's base; step() turns them
// into real offsets.
constexpr long kEnd = -1, kPastEnd = -2;

constexpr ULONG kAny = ~0u;
struct PoolShape {
  ULONG size;
  ULONG blocks;
  ULONG bytes = kAny;  // sum of the block sizes, headers included; kAny: not checked
  // Compares bytes as well, so expectPools must put kAny into the observed shape where the
  // expected one has it.
  bool operator==(const PoolShape&) const = default;
};

struct Step {
  Op op;
  int tag;
  long arg;
  long expect;
  std::vector<PoolShape> pools;  // the pool list afterwards, oldest first
  int sameAs = -1;               // Alloc: must reuse the address of this tag
};

struct Case {
  const char* name;
  std::vector<Step> steps;
};

// Passes the arithmetic of blockSizeFor and poolSizeFor, so the request gets as far as
// allocMemPool.
constexpr unsigned long kHuge = 0xF0000000ul;  // fits 32 bits, but no memory object that large

// Each case ends with no pools, as the next one needs. Block sizes follow blockSizeFor: 76 + 11 is
// 87, rounded down to 80, plus 8 is 88. A pool of 4096 serves up to 3996: with the 12-byte header,
// 4008 + 87 is 4095, which rounds down to 0 and gives 4096, while 3997 reaches 4096 and gives
// 8192. In the case of several pools, 3900 bytes make a block of 3912, which leaves no room for
// the 216 of the second request but enough for the 32 of the third.
const std::vector<Case> kCases = {
    {"qAlloc(0) gives 4 zero bytes in a 16-byte block",
     {{Op::Alloc, 0, 0, 1, {{4096, 1, 16}}}, {Op::Free, 0, 0, 1, {}}}},
    {"76 bytes make a pool of 4096",
     {{Op::Alloc, 0, 76, 1, {{4096, 1, 88}}}, {Op::Free, 0, 0, 1, {}}}},
    {"3996 bytes make a pool of 4096",
     {{Op::Alloc, 0, 3996, 1, {{4096, 1}}}, {Op::Free, 0, 0, 1, {}}}},
    {"3997 bytes make a pool of 8192",
     {{Op::Alloc, 0, 3997, 1, {{8192, 1}}}, {Op::Free, 0, 0, 1, {}}}},
    {"10000 bytes make a pool of 12288",
     {{Op::Alloc, 0, 10000, 1, {{12288, 1}}}, {Op::Free, 0, 0, 1, {}}}},
    {"a request no pool holds makes a new newest pool; the oldest still serves first",
     {{Op::Alloc, 0, 3900, 1, {{4096, 1}}},
      {Op::Alloc, 1, 200, 1, {{4096, 1}, {4096, 1}}},
      {Op::Alloc, 2, 16, 1, {{4096, 2}, {4096, 1}}},
      {Op::Alloc, 3, 300, 1, {{4096, 2}, {4096, 2}}},
      {Op::Alloc, 4, 10000, 1, {{4096, 2}, {4096, 2}, {12288, 1}}},
      {Op::Free, 0, 0, 1, {{4096, 1}, {4096, 2}, {12288, 1}}},
      {Op::Free, 2, 0, 1, {{4096, 2}, {12288, 1}}},
      {Op::Free, 4, 0, 1, {{4096, 2}}},
      {Op::Free, 1, 0, 1, {{4096, 1}}},
      {Op::Free, 3, 0, 1, {}}}},
    {"an area is zero-filled when it held a freed block",
     {{Op::Alloc, 0, 8, 1, {{4096, 1}}},
      {Op::Alloc, 1, 100, 1, {{4096, 2}}},
      {Op::Dirty, 1, 0, 0, {{4096, 2}}},
      {Op::Free, 1, 0, 1, {{4096, 1}}},
      {Op::Alloc, 2, 100, 1, {{4096, 2}}, 1},
      {Op::Free, 2, 0, 1, {{4096, 1}}},
      {Op::Free, 0, 0, 1, {}}}},
    {"freeing the only block releases its pool; the next qAlloc makes a fresh one",
     {{Op::Alloc, 0, 76, 1, {{4096, 1}}},
      {Op::Free, 0, 0, 1, {}},
      {Op::Alloc, 1, 76, 1, {{4096, 1}}},
      {Op::Free, 1, 0, 1, {}}}},
    {"qFree(null) is 0 with and without pools",
     {{Op::FreeNull, 0, 0, 0, {}},
      {Op::Alloc, 0, 8, 1, {{4096, 1}}},
      {Op::FreeNull, 0, 0, 0, {{4096, 1}}},
      {Op::Free, 0, 0, 1, {}}}},
    {"an address in no pool is 0",
     {{Op::Alloc, 0, 8, 1, {{4096, 1}}},
      {Op::FreeHere, 0, 0, 0, {{4096, 1}}},
      {Op::Free, 0, 0, 1, {}}}},
    {"8 bytes into a live block is -1 and the block stays",
     {{Op::Alloc, 0, 100, 1, {{4096, 1}}},
      {Op::Free, 0, 8, -1, {{4096, 1}}},
      {Op::Free, 0, 0, 1, {}}}},
    {"a double free while the pool lives is 1 then -1",
     {{Op::Alloc, 0, 8, 1, {{4096, 1}}},
      {Op::Alloc, 1, 100, 1, {{4096, 2}}},
      {Op::Free, 1, 0, 1, {{4096, 1}}},
      {Op::Free, 1, 0, -1, {{4096, 1}}},
      {Op::Free, 0, 0, 1, {}}}},
    {"a double free after the pool went is 1 then 0",
     {{Op::Alloc, 0, 100, 1, {{4096, 1}}}, {Op::Free, 0, 0, 1, {}}, {Op::Free, 0, 0, 0, {}}}},
    {"a pool's base and its end count as inside (-1), one past the end is outside (0)",
     {{Op::Alloc, 0, 100, 1, {{4096, 1}}},
      {Op::FreePool, 0, 0, -1, {{4096, 1}}},
      {Op::FreePool, 0, kEnd, -1, {{4096, 1}}},
      {Op::FreePool, 0, kPastEnd, 0, {{4096, 1}}},
      {Op::Free, 0, 0, 1, {}}}},
    {"sizes whose block or pool would not fit 32 bits give null, never a small block",
     {{Op::Alloc, 0, 0xFFFFFFFFl, 0, {}},
      {Op::Alloc, 0, 0xFFFFFFFFl - 24, 0, {}},
      {Op::Alloc, 0, 0x100000000l, 0, {}},
      {Op::Alloc, 0, 0x100000008l, 0, {}},
      {Op::Alloc, 0, -1l, 0, {}},
      {Op::Alloc, 1, 8, 1, {{4096, 1}}},
      {Op::Alloc, 0, -12l, 0, {{4096, 1}}},
      {Op::Free, 1, 0, 1, {}}}},
    {"no memory object can be reserved: null, the pool list stays",
     {{Op::Alloc, 0, 8, 1, {{4096, 1}}},
      {Op::Alloc, 1, static_cast<long>(kHuge), 0, {{4096, 1}}},
      {Op::Free, 0, 0, 1, {}}}},
};

class PoolEdgeCases : public PoolTest {
 protected:
  // An ASSERT leaves only this function, so the next cases still run and may start from pools that
  // the failed one left behind.
  void run(const Case& c) {
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(std::string(c.name) + ", step " + std::to_string(i + 1));
      step(c.steps[i]);
      expectPools(c.steps[i].pools);
      ASSERT_EQ(checkPools(), "");
    }
  }

 private:
  void step(const Step& s) {
    switch (s.op) {
      case Op::Alloc:
        return alloc(s);
      case Op::Dirty:
        std::memset(tags_[s.tag], 0xA5, sizes_[s.tag]);
        return;
      case Op::Free:
        // The tag keeps its address after a free, which is how a later step frees the same block
        // twice.
        EXPECT_EQ(qFree(tags_[s.tag] + s.arg), s.expect);
        return;
      case Op::FreeNull:
        EXPECT_EQ(qFree(nullptr), s.expect);
        return;
      case Op::FreeHere: {
        char local[16];
        EXPECT_EQ(qFree(local), s.expect);
        return;
      }
      case Op::FreePool: {
        auto pool = pools().at(s.tag);
        // The end address is still inside, because the lookup accepts a <= end. For a pool of 4096
        // it is bit 512 of the live marks, in word 8, which exists because add() reserves 4096 / 8
        // / 64 + 1 = 9 words.
        long off = s.arg == kEnd ? pool.size : s.arg == kPastEnd ? pool.size + 1 : s.arg;
        EXPECT_EQ(qFree(static_cast<char*>(pool.base) + off), s.expect);
        return;
      }
    }
  }

  void alloc(const Step& s) {
    // A negative arg becomes a size near 2^64. For -12, adding the 12-byte block header would wrap
    // to 0, but qAlloc has already refused the size through blockSizeFor.
    const auto n = static_cast<unsigned long>(s.arg);
    auto* p = static_cast<char*>(qAlloc(n));
    EXPECT_EQ(p != nullptr, s.expect == 1) << "qAlloc(" << n << ")";
    if (!p) return;
    EXPECT_TRUE(aligned8(p));
    EXPECT_TRUE(allZero(p, areaSize(n))) << "area not zero-filled";
    // Only a reused address shows that the zeros come from clearing a dirtied block and not from
    // fresh memory.
    if (s.sameAs >= 0) {
      EXPECT_EQ(p, tags_[s.sameAs]) << "the freed block was not reused";
    }
    tags_[s.tag] = p;
    sizes_[s.tag] = areaSize(n);
  }

  void expectPools(const std::vector<PoolShape>& want) {
    std::vector<PoolShape> got;
    ULONG blocks = 0;
    for (const auto& v : pools()) {
      // got.size() is the index of the pool about to be added. Pools beyond the expected list
      // count as unchecked, which avoids reading past the end of want; the comparison then fails
      // on the length.
      const bool anyBytes = got.size() >= want.size() || want[got.size()].bytes == kAny;
      got.push_back({v.size, v.blocks, anyBytes ? kAny : v.bytesInBlocks});
      blocks += v.blocks;
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(pageMgr.blockCount, blocks);
    EXPECT_EQ(pageMgr.poolCount, got.size());
    if (want.empty()) {
      EXPECT_TRUE(atLoadState());
    }
  }

  std::map<int, char*> tags_;
  std::map<int, size_t> sizes_;
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// PoolShape.
void PrintTo(const PoolShape& p, std::ostream* os) {
  *os << "{" << p.size << ", " << p.blocks;
  if (p.bytes != kAny) *os << ", " << p.bytes << " bytes";
  *os << "}";
}

// The cases share one fixture object, so tags stay set from case to case; each case allocates a
// tag before it uses it.
TEST_F(PoolEdgeCases, Table) {
  for (const auto& c : kCases) run(c);
}

}  // namespace
}  // namespace memmgr::testing
