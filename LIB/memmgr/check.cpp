// check.cpp - observation and consistency check of the pool list, for tests.
#include "pool.h"

#include <os2x/dos.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#  include <sanitizer/asan_interface.h>
#endif

namespace memmgr {

namespace {

// Runs fn with the pool's headers readable; under AddressSanitizer the headers are poisoned
// between calls, so they are copied out first and the shadow left as it was.
template <class Fn>
void withBlocks(const MemPool* pool, Fn fn) {
  // The step limit makes a list that loops back on itself end after at most blockCount + 1 blocks;
  // the one extra step lets a surplus block still show up in the counts.
  for (ULONG a = pool->firstBlock, steps = 0; a && steps <= pageMgr.blockCount; ++steps) {
    MemBlock copy;
#if defined(__SANITIZE_ADDRESS__)
    __asan_unpoison_memory_region(at<MemBlock>(a), sizeof copy);
    copy = *at<MemBlock>(a);
    __asan_poison_memory_region(at<MemBlock>(a), sizeof copy);
#else
    copy = *at<MemBlock>(a);
#endif
    if (!fn(a, copy)) return;
    a = copy.next;
  }
}

using Span = std::pair<ULONG, ULONG>;  // [first, last + 1) in the 32-bit form

// After sorting by start, comparing neighbours is enough: a span that reaches into a later one
// also reaches into the one right after it. Ends are exclusive, so [100, 116) and [116, 132) may
// touch.
std::string overlap(std::vector<Span> spans, const char* what) {
  std::sort(spans.begin(), spans.end());
  for (size_t i = 1; i < spans.size(); ++i)
    if (spans[i].first < spans[i - 1].second) return std::string(what) + " overlap";
  return {};
}

std::string checkBlocks(const MemPool* pool, ULONG& liveBlocks) {
  std::string err;
  // The pool's own header is the first span, so a block that runs into it is reported as an
  // overlap.
  std::vector<Span> spans{{form(pool), form(pool) + kPoolHeader}};
  ULONG prev = 0, last = 0;
  withBlocks(pool, [&](ULONG a, const MemBlock& b) {
    // The smallest block is what blockSizeFor(0) gives: 11 rounded down to 8, plus 8, is 16. The
    // block's end is summed in 64 bits so that a corrupt size cannot wrap round to an address
    // inside the pool.
    if (b.prev != prev)
      err = "block prev link broken";
    else if (b.size < 16 || b.size % 8)
      err = "block size not a multiple of 8 of at least 16";
    else if ((a + kBlockHeader) % 8)
      err = "caller area not 8-byte aligned";
    else if (a < pool->base || uint64_t{a} + b.size > pool->end)
      err = "block outside its pool";
    spans.emplace_back(a, a + b.size);
    prev = last = a;
    ++liveBlocks;
    return err.empty();
  });
  if (err.empty() && last != pool->lastBlock) err = "lastBlock is not the newest block";
  // qFree releases a pool together with its last block, so a listed pool without blocks is a
  // fault.
  if (err.empty() && !pool->firstBlock) err = "pool without live blocks";
  return err.empty() ? overlap(spans, "blocks") : err;
}

std::string checkPool(const MemPool* pool, ULONG prev) {
  if (pool->prev != prev) return "pool prev link broken";
  if (pool->base == 0 || pool->end <= pool->base) return "pool bounds invalid";
  // The bounds are compared first, since this subtraction relies on end lying above base.
  if ((pool->end - pool->base) % 4096) return "pool size not a multiple of 4096";
  if (form(pool) < pool->base || form(pool) + kPoolHeader > pool->end) return "header outside pool";
  return {};
}

}  // namespace

std::vector<PoolView> pools() {
  std::vector<PoolView> out;
  ULONG steps = 0;
  for (auto* pool = at<MemPool>(pageMgr.firstPool); pool && steps++ <= pageMgr.poolCount;
       pool = at<MemPool>(pool->next)) {
    PoolView v{os2x::dos::fromAddr32(pool->base), pool->end - pool->base, 0, 0};
    withBlocks(pool, [&](ULONG, const MemBlock& b) {
      ++v.blocks;
      v.bytesInBlocks += b.size;
      return true;
    });
    out.push_back(v);
  }
  return out;
}

std::string checkPools() {
  ULONG prev = 0, pools = 0, blocks = 0;
  std::vector<Span> spans;
  for (auto* pool = at<MemPool>(pageMgr.firstPool); pool; pool = at<MemPool>(pool->next)) {
    // Counting before the pool is examined also ends the walk on a circular list.
    if (++pools > pageMgr.poolCount) return "more pools in the list than poolCount";
    std::string err = checkPool(pool, prev);
    if (err.empty()) err = checkBlocks(pool, blocks);
    if (!err.empty()) return err + " (pool " + std::to_string(pools) + ")";
    spans.emplace_back(pool->base, pool->end);
    prev = form(pool);
  }
  // With an empty list prev is still 0, and lastPool must then be 0 too.
  if (prev != pageMgr.lastPool) return "lastPool is not the newest pool";
  if (pools != pageMgr.poolCount) return "poolCount does not match the list";
  if (blocks != pageMgr.blockCount) return "blockCount does not match the lists";
  return overlap(spans, "pools");
}

}  // namespace memmgr
