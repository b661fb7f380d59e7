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
// bound admits the request instead of trying every pool in turn, and a pool is found by its
// address. A bound only falls when the pool refused a request, and rises when a block goes back.
class PoolIndex {
 public:
  void add(MemPool* pool) {
    if (slots_.size() == leaves_) rebuild();
    const size_t slot = slots_.size();
    slots_.push_back(pool);
    slotOf_[pool->base] = slot;
    ++live_;
    setBound(slot, pool->end - pool->base);
  }

  void remove(const MemPool* pool) {
    auto it = slotOf_.find(pool->base);
    if (it == slotOf_.end()) return;
    slots_[it->second] = nullptr;
    setBound(it->second, 0);
    slotOf_.erase(it);
    if (--live_ == 0) slots_.clear();
  }

  MemPool* containing(ULONG a) const {
    auto it = slotOf_.upper_bound(a);
    if (it == slotOf_.begin()) return nullptr;
    MemPool* pool = slots_[std::prev(it)->second];
    return pool->base <= a && a <= pool->end ? pool : nullptr;
  }

  MemPool* oldestAdmitting(ULONG cb) const {
    if (leaves_ == 0 || bounds_[1] < cb) return nullptr;
    size_t node = 1;
    while (node < leaves_) node = bounds_[2 * node] >= cb ? 2 * node : 2 * node + 1;
    return slots_[node - leaves_];
  }

  // The pool could not give cb bytes: its largest free range is shorter.
  void refused(const MemPool* pool, ULONG cb) { setBound(slotOf_.at(pool->base), cb - 1); }

  // A block of cb bytes went back: it joins at most the free ranges on either side of it.
  void gaveBack(const MemPool* pool, ULONG cb) {
    const size_t slot = slotOf_.at(pool->base);
    const uint64_t bound = 2 * bounds_[leaves_ + slot] + cb;
    setBound(slot, std::min<uint64_t>(bound, pool->end - pool->base));
  }

 private:
  void setBound(size_t slot, uint64_t bound) {
    size_t node = leaves_ + slot;
    bounds_[node] = bound;
    for (node /= 2; node; node /= 2)
      bounds_[node] = std::max(bounds_[2 * node], bounds_[2 * node + 1]);
  }

  // Slots of pools that went are dropped; the leaves double when more than half are in use.
  void rebuild() {
    std::vector<std::pair<MemPool*, uint64_t>> kept;
    for (size_t i = 0; i < slots_.size(); ++i)
      if (slots_[i]) kept.emplace_back(slots_[i], bounds_[leaves_ + i]);
    if (leaves_ == 0 || kept.size() * 2 > leaves_) leaves_ = std::max<size_t>(16, 2 * leaves_);
    bounds_.assign(2 * leaves_, 0);
    slots_.clear();
    for (const auto& [pool, bound] : kept) {
      slotOf_[pool->base] = slots_.size();
      slots_.push_back(pool);
      setBound(slots_.size() - 1, bound);
    }
  }

  std::vector<MemPool*> slots_;   // oldest first; null where a pool went
  std::vector<uint64_t> bounds_;  // the tree: node 1 the root, leaf of slot i at leaves_ + i
  size_t leaves_ = 0, live_ = 0;
  std::map<ULONG, size_t> slotOf_;  // pool base -> slot
};

// Never destroyed: a module's last qFree may come from another's static destructor.
PoolIndex& poolIndex() {
  static auto* index = new PoolIndex;
  return *index;
}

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
MemBlock* takeBlock(MemPool* pool, ULONG cb, bool fresh) {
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
  return block;
}

// First fit over the pools, oldest first; a new pool sized for this request at the end.
MemBlock* firstFit(unsigned long n, ULONG cb) {
  while (MemPool* pool = poolIndex().oldestAdmitting(cb)) {
    if (MemBlock* block = takeBlock(pool, cb, false)) return block;
    poolIndex().refused(pool, cb);
  }
  MemPool* pool = allocMemPool(n + kBlockHeader);
  if (!pool) return nullptr;
  if (MemBlock* block = takeBlock(pool, cb, true)) return block;
  releasePool(pool);  // a new pool that refuses its own request: give it back
  return nullptr;
}

MemPool* findPool(ULONG a) { return poolIndex().containing(a); }

MemBlock* findBlock(const MemPool* pool, ULONG a) {
  for (auto* b = at<MemBlock>(pool->lastBlock); b; b = at<MemBlock>(b->prev))
    if (form(b) + kBlockHeader == a) return b;
  return nullptr;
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
  MemPool* pool = findPool(form(p));
  if (!pool) return 0;
  PoolAccess access(pool);
  MemBlock* block = findBlock(pool, form(p));
  if (!block) return -1;
  unlink(pool->firstBlock, pool->lastBlock, block);
  --pageMgr.blockCount;
  const ULONG cb = block->size;
  DosSubFreeMem(bytes(pool->base), block, cb);
  if (!pool->firstBlock) {
    access.forget();
    releasePool(pool);
  } else {
    poolIndex().gaveBack(pool, cb);
  }
  return 1;
}

namespace memmgr {

ULONG areaSize(const void* p) {
  if (!pageMgr.lastPool) return 0;
  MemPool* pool = findPool(form(p));
  if (!pool) return 0;
  PoolAccess access(pool);
  const MemBlock* block = findBlock(pool, form(p));
  return block ? block->size - kBlockHeader : 0;
}

}  // namespace memmgr
