// memmgr.cpp - zero-filled blocks from page pools carved up by the DOSCALLS sub-allocator.
#include "pool.h"

#include <os2x/dos.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#  include <sanitizer/asan_interface.h>
#endif

namespace memmgr {

PageMgr pageMgr;

namespace {

constexpr uint64_t kMax32 = 0xFFFFFFFFu;

char* bytes(ULONG a) { return at<char>(a); }

#if defined(__SANITIZE_ADDRESS__)
void poison(const void* p, size_t cb) { ASAN_POISON_MEMORY_REGION(p, cb); }
void unpoison(const void* p, size_t cb) { ASAN_UNPOISON_MEMORY_REGION(p, cb); }
#else
[[maybe_unused]] void poison(const void*, size_t) {}
void unpoison(const void*, size_t) {}
#endif

// Between calls, a pool's heap control data, block headers and free space are poisoned under
// AddressSanitizer, so that a use after qFree or an overrun into a header is reported. A
// PoolAccess opens the whole pool for the allocator and the sub-allocator and seals it again.
class PoolAccess {
 public:
  explicit PoolAccess(MemPool* pool) : pool_(pool) { unpoison(bytes(pool->base), size()); }
  ~PoolAccess() {
    if (pool_) seal();
  }
  PoolAccess(const PoolAccess&) = delete;
  PoolAccess& operator=(const PoolAccess&) = delete;
  // The pool is about to be released: leave it open.
  void forget() { pool_ = nullptr; }

 private:
  ULONG size() const { return pool_->end - pool_->base; }
  void seal() {
#if defined(__SANITIZE_ADDRESS__)
    std::vector<std::pair<const char*, ULONG>> areas;
    for (auto* b = at<MemBlock>(pool_->firstBlock); b; b = at<MemBlock>(b->next))
      areas.emplace_back(reinterpret_cast<const char*>(b) + kBlockHeader, b->size - kBlockHeader);
    poison(bytes(pool_->base), size());
    unpoison(pool_, kPoolHeader);
    for (const auto& [area, cb] : areas) unpoison(area, cb);
#endif
  }
  MemPool* pool_;
};

// Appends node as the newest of a doubly linked list given by its first and last pointers.
template <class Node>
void linkLast(ULONG& first, ULONG& last, Node* node, bool empty) {
  const ULONG a = form(node);
  if (empty) {
    first = a;
  } else {
    at<Node>(last)->next = a;
    node->prev = last;
  }
  last = a;
}

template <class Node>
void unlink(ULONG& first, ULONG& last, Node* node) {
  const ULONG a = form(node);
  if (first == a) {
    first = node->next;
    if (first)
      at<Node>(first)->prev = 0;
    else
      last = 0;
  } else if (last == a) {
    last = node->prev;
    at<Node>(last)->next = 0;
  } else {
    at<Node>(node->prev)->next = node->next;
    at<Node>(node->next)->prev = node->prev;
  }
}

// The pools in the list's order, oldest first, each with a bound that the largest block it can
// still give never exceeds, kept as a tree of maxima: first fit asks for the oldest pool whose
// bound admits the request instead of trying every pool in turn. The bound is the heap's largest
// free range after a change, except after a fresh pool's first block, where the pool's free bytes
// serve; a pool that refused a request bounds it below that request. Each pool also marks the
// addresses of its live blocks, and pools are found by address.
class PoolIndex {
 public:
  struct Slot {
    MemPool* pool = nullptr;  // null where a pool went
    uint64_t freeBytes = 0;
    std::vector<uint64_t> live;  // one bit per 8 bytes of the pool: a live block's area starts
  };
  static constexpr size_t kNone = ~size_t{0};

  // The records of the last pool that went serve the next: at one live block a pool is made
  // and dropped on every pair.
  void add(MemPool* pool) {
    if (slots_.size() == leaves_) rebuild();
    const size_t slot = slots_.size();
    const ULONG size = pool->end - pool->base;
    spareLive_.assign(size / 8 / 64 + 1, 0);
    slots_.push_back({pool, size - kPoolHeader, std::move(spareLive_)});
    if (spareEntry_) {
      spareEntry_.key() = pool->base;
      spareEntry_.mapped() = slot;
      slotOf_.insert(std::move(spareEntry_));
    } else {
      slotOf_[pool->base] = slot;
    }
    ++live_;
    setBound(slot, slots_[slot].freeBytes);
  }

  void remove(const MemPool* pool) {
    auto it = slotOf_.find(pool->base);
    if (it == slotOf_.end()) return;
    const size_t slot = it->second;
    spareLive_ = std::move(slots_[slot].live);
    slots_[slot] = Slot{};
    setBound(slot, 0);
    spareEntry_ = slotOf_.extract(it);
    if (--live_ == 0) slots_.clear();
  }

  size_t slotOf(const MemPool* pool) const { return slotOf_.at(pool->base); }
  Slot& at(size_t slot) { return slots_[slot]; }

  // The slot of the pool that contains a, or kNone.
  size_t containing(ULONG a) const {
    auto it = slotOf_.upper_bound(a);
    if (it == slotOf_.begin()) return kNone;
    const MemPool* pool = slots_[std::prev(it)->second].pool;
    return pool->base <= a && a <= pool->end ? std::prev(it)->second : kNone;
  }

  size_t oldestAdmitting(ULONG cb) const {
    if (leaves_ == 0 || bounds_[1] < cb) return kNone;
    size_t node = 1;
    while (node < leaves_) node = bounds_[2 * node] >= cb ? 2 * node : 2 * node + 1;
    return node - leaves_;
  }

  bool isLive(size_t slot, ULONG area) const {
    const Slot& s = slots_[slot];
    const ULONG off = area - s.pool->base;
    return off % 8 == 0 && (s.live[off / 8 / 64] >> (off / 8 % 64) & 1);
  }

  // A block of cb bytes was taken; exact: the heap's largest free range, else a bound.
  void took(size_t slot, ULONG area, ULONG cb, bool exact) {
    Slot& s = slots_[slot];
    mark(s, area, true);
    s.freeBytes -= cb;
    setBound(slot, exact ? largestFree(s) : std::min(bounds_[leaves_ + slot], s.freeBytes));
  }

  // The pool could not give cb bytes: its largest free range is shorter.
  void refused(size_t slot, ULONG cb) { setBound(slot, cb - 1); }

  void gaveBack(size_t slot, ULONG area, ULONG cb) {
    Slot& s = slots_[slot];
    mark(s, area, false);
    s.freeBytes += cb;
    setBound(slot, largestFree(s));
  }

 private:
  static ULONG largestFree(const Slot& s) {
    return os2x::dos::subLargestFree(os2x::dos::fromAddr32(s.pool->base));
  }

  static void mark(Slot& s, ULONG area, bool live) {
    const ULONG bit = (area - s.pool->base) / 8;
    const uint64_t m = uint64_t{1} << (bit % 64);
    s.live[bit / 64] = live ? s.live[bit / 64] | m : s.live[bit / 64] & ~m;
  }

  void setBound(size_t slot, uint64_t bound) {
    size_t node = leaves_ + slot;
    bounds_[node] = bound;
    for (node /= 2; node; node /= 2)
      bounds_[node] = std::max(bounds_[2 * node], bounds_[2 * node + 1]);
  }

  // Slots of pools that went are dropped; the leaves double when more than half are in use.
  void rebuild() {
    std::vector<std::pair<Slot, uint64_t>> kept;
    for (size_t i = 0; i < slots_.size(); ++i)
      if (slots_[i].pool) kept.emplace_back(std::move(slots_[i]), bounds_[leaves_ + i]);
    if (leaves_ == 0 || kept.size() * 2 > leaves_) leaves_ = std::max<size_t>(16, 2 * leaves_);
    bounds_.assign(2 * leaves_, 0);
    slots_.clear();
    for (auto& [slot, bound] : kept) {
      slotOf_[slot.pool->base] = slots_.size();
      slots_.push_back(std::move(slot));
      setBound(slots_.size() - 1, bound);
    }
  }

  std::vector<Slot> slots_;       // oldest first
  std::vector<uint64_t> bounds_;  // the tree: node 1 the root, leaf of slot i at leaves_ + i
  size_t leaves_ = 0, live_ = 0;
  std::map<ULONG, size_t> slotOf_;  // pool base -> slot
  std::map<ULONG, size_t>::node_type spareEntry_;
  std::vector<uint64_t> spareLive_;
};

// Made before and destroyed after every other static object of the module, so that their
// destructors may still free, and its own storage goes with an unloaded module.
__attribute__((init_priority(101))) PoolIndex gPoolIndex;

PoolIndex& poolIndex() { return gPoolIndex; }

void releasePool(MemPool* pool) {
  poolIndex().remove(pool);
  unlink(pageMgr.firstPool, pageMgr.lastPool, pool);
  --pageMgr.poolCount;
  char* base = bytes(pool->base);
  unpoison(base, pool->end - pool->base);
  DosSubFreeMem(base, pool, kPoolHeader);
  DosSubUnsetMem(base);
  DosFreeMem(base);
}

// One attempt at a pool: sub-allocate, zero-fill and link a block of cb bytes. The first block
// of a fresh pool lies on memory that nothing has written since the object was made zeroed.
MemBlock* takeBlock(size_t slot, ULONG cb, bool fresh) {
  MemPool* pool = poolIndex().at(slot).pool;
  PoolAccess access(pool);
  PVOID pb = nullptr;
  if (DosSubAllocMem(bytes(pool->base), &pb, cb) != NO_ERROR || !pb) return nullptr;
  auto* block = static_cast<MemBlock*>(pb);
  if (fresh)
    *block = MemBlock{};
  else
    std::memset(block, 0, cb);
  block->size = cb;
  linkLast(pool->firstBlock, pool->lastBlock, block, pool->firstBlock == 0);
  poolIndex().took(slot, form(block) + kBlockHeader, cb, !fresh);
  return block;
}

// First fit over the pools, oldest first; a new pool sized for this request at the end.
MemBlock* firstFit(unsigned long n, ULONG cb) {
  PoolIndex& index = poolIndex();
  for (size_t slot; (slot = index.oldestAdmitting(cb)) != PoolIndex::kNone;) {
    if (MemBlock* block = takeBlock(slot, cb, false)) return block;
    index.refused(slot, cb);
  }
  MemPool* pool = allocMemPool(n + kBlockHeader);
  if (!pool) return nullptr;
  if (MemBlock* block = takeBlock(index.slotOf(pool), cb, true)) return block;
  releasePool(pool);  // a new pool that refuses its own request: give it back
  return nullptr;
}

// The live block whose area starts at a, with its pool's slot; 0 when a is in no pool, -1 when
// it is in a pool but no live block's area.
int findBlock(ULONG a, size_t* slot, MemBlock** block) {
  *slot = poolIndex().containing(a);
  if (*slot == PoolIndex::kNone) return 0;
  if (!poolIndex().isLive(*slot, a)) return -1;
  *block = at<MemBlock>(a - kBlockHeader);
  return 1;
}

// Sets up the heap and its header inside a fresh object; false when either step fails.
bool initHeap(PVOID base, ULONG size, PVOID* header) {
  if (DosSubSetMem(base, DOSSUB_INIT | DOSSUB_SPARSE_OBJ, size) != NO_ERROR) return false;
  if (DosSubAllocMem(base, header, kPoolHeader) == NO_ERROR && *header) return true;
  DosSubUnsetMem(base);
  return false;
}

}  // namespace

ULONG blockSizeFor(unsigned long n) {
  if (n > kMax32) return 0;
  const uint64_t cb = ((uint64_t{n} + 11) & ~uint64_t{7}) + 8;
  return cb > kMax32 ? 0 : static_cast<ULONG>(cb);
}

ULONG poolSizeFor(unsigned long x) {
  if (x > kMax32) return 0;
  const uint64_t cb = ((uint64_t{x} + 87) & ~uint64_t{4095}) + 4096;
  return cb > kMax32 ? 0 : static_cast<ULONG>(cb);
}

MemPool* allocMemPool(unsigned long x) {
  const ULONG size = poolSizeFor(x);
  if (!size) return nullptr;
  PVOID base = nullptr;
  if (DosAllocMem(&base, size, PAG_READ | PAG_WRITE) != NO_ERROR || !base) return nullptr;
  PVOID header = nullptr;
  const uint64_t end = uint64_t{form(base)} + size;
  if (!form(base) || end > kMax32 || !initHeap(base, size, &header)) {
    DosFreeMem(base);
    return nullptr;
  }
  auto* pool = static_cast<MemPool*>(header);
  std::memset(pool, 0, kPoolHeader);
  pool->base = form(base);
  pool->end = static_cast<ULONG>(end);
  linkLast(pageMgr.firstPool, pageMgr.lastPool, pool, pageMgr.poolCount == 0);
  ++pageMgr.poolCount;
  poolIndex().add(pool);
  return pool;
}

}  // namespace memmgr

void* qAlloc(const unsigned long n) {
  using namespace memmgr;
  const ULONG cb = blockSizeFor(n);
  if (!cb || !poolSizeFor(n + kBlockHeader)) return nullptr;  // never wrap round to a small block
  MemBlock* block = firstFit(n, cb);
  if (!block) return nullptr;
  ++pageMgr.blockCount;
  return reinterpret_cast<char*>(block) + kBlockHeader;
}

int qFree(void* p) {
  using namespace memmgr;
  if (!pageMgr.lastPool) return 0;
  size_t slot = 0;
  MemBlock* block = nullptr;
  const int found = findBlock(form(p), &slot, &block);
  if (found != 1) return found;
  MemPool* pool = poolIndex().at(slot).pool;
  PoolAccess access(pool);
  unlink(pool->firstBlock, pool->lastBlock, block);
  --pageMgr.blockCount;
  const ULONG cb = block->size;
  DosSubFreeMem(bytes(pool->base), block, cb);
  if (!pool->firstBlock) {
    access.forget();
    releasePool(pool);
  } else {
    poolIndex().gaveBack(slot, form(p), cb);
  }
  return 1;
}

namespace memmgr {

ULONG areaSize(const void* p) {
  if (!pageMgr.lastPool) return 0;
  size_t slot = 0;
  MemBlock* block = nullptr;
  if (findBlock(form(p), &slot, &block) != 1) return 0;
  PoolAccess access(poolIndex().at(slot).pool);
  return block->size - kBlockHeader;
}

}  // namespace memmgr
