// memmgr.cpp - zero-filled blocks from page pools carved up by the DOSCALLS sub-allocator.
#include "pool.h"

#include <os2x/dos.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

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

void releasePool(MemPool* pool) {
  unlink(pageMgr.firstPool, pageMgr.lastPool, pool);
  --pageMgr.poolCount;
  char* base = bytes(pool->base);
  unpoison(base, pool->end - pool->base);
  DosSubFreeMem(base, pool, kPoolHeader);
  DosSubUnsetMem(base);
  DosFreeMem(base);
}

// One attempt at a pool: sub-allocate, zero-fill and link a block of cb bytes.
MemBlock* takeBlock(MemPool* pool, ULONG cb) {
  PoolAccess access(pool);
  PVOID pb = nullptr;
  if (DosSubAllocMem(bytes(pool->base), &pb, cb) != NO_ERROR || !pb) return nullptr;
  auto* block = static_cast<MemBlock*>(pb);
  std::memset(block, 0, cb);
  block->size = cb;
  linkLast(pool->firstBlock, pool->lastBlock, block, pool->firstBlock == 0);
  return block;
}

// First fit over the pools, oldest first; a new pool sized for this request at the end.
MemBlock* firstFit(unsigned long n, ULONG cb) {
  MemPool* pool = at<MemPool>(pageMgr.firstPool);
  for (;;) {
    const bool fresh = pool == nullptr;
    if (fresh && !(pool = allocMemPool(n + kBlockHeader))) return nullptr;
    if (MemBlock* block = takeBlock(pool, cb)) return block;
    if (fresh) {  // a new pool that refuses its own request: give it back, don't loop
      releasePool(pool);
      return nullptr;
    }
    pool = at<MemPool>(pool->next);
  }
}

MemPool* findPool(ULONG a) {
  for (auto* pool = at<MemPool>(pageMgr.lastPool); pool; pool = at<MemPool>(pool->prev))
    if (pool->base <= a && a <= pool->end) return pool;
  return nullptr;
}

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
