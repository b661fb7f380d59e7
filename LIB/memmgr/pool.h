// pool.h - the allocator's records and internal entry points (not exported by the module).
//
// Addresses in the records are kept in the 32-bit form of DOSCALLS (os2x::dos::toAddr32), so the
// records keep their OS/2 layouts on a 64-bit host.
#ifndef LIB_MEMMGR_POOL_H
#define LIB_MEMMGR_POOL_H

#define INCL_DOS
#include <os2.h>

#include <os2x/dos.h>

#include <string>
#include <vector>

#include "memmgr.h"

namespace memmgr {

// A record address from its 32-bit form, and back.
template <class T>
T* at(ULONG a) {
  return static_cast<T*>(os2x::dos::fromAddr32(a));
}
inline ULONG form(const void* p) { return os2x::dos::toAddr32(p); }

struct MemBlock {
  ULONG size;  // bytes sub-allocated, header included
  ULONG prev;  // MemBlock*: next older block of the pool
  ULONG next;  // MemBlock*: next newer block of the pool
};

struct MemPool {
  ULONG base;        // start of the memory object; the sub-allocation handle
  ULONG end;         // base + pool size
  ULONG prev;        // MemPool*: next older pool
  ULONG next;        // MemPool*: next newer pool
  ULONG firstBlock;  // MemBlock*: oldest live block
  ULONG lastBlock;   // MemBlock*: newest live block
};

struct PageMgr {
  ULONG firstPool;  // MemPool*: oldest pool
  ULONG lastPool;   // MemPool*: newest pool
  ULONG poolCount;
  ULONG blockCount;
};

static_assert(sizeof(MemBlock) == 12);
static_assert(sizeof(MemPool) == 24);
static_assert(sizeof(PageMgr) == 16);

inline constexpr ULONG kBlockHeader = sizeof(MemBlock);
inline constexpr ULONG kPoolHeader = sizeof(MemPool);

// The anchor of the pool list; all zero at load and again when the last block is freed.
extern PageMgr pageMgr;

// Makes a pool for one block of x bytes (header included) and appends it as the newest.
MemPool* allocMemPool(unsigned long x);

// Block size for a request of n bytes, and pool size for a block of x bytes; 0 when the result
// would not fit the 32-bit world.
ULONG blockSizeFor(unsigned long n);
ULONG poolSizeFor(unsigned long x);

// The bytes that the caller may use behind a live block's header (at least what qAlloc was asked
// for); 0 for an address that is not one qAlloc returned.
ULONG areaSize(const void* p);

// What a test may observe of one pool, oldest first.
struct PoolView {
  void* base;
  ULONG size;
  ULONG blocks;
  ULONG bytesInBlocks;  // sum of the live blocks' sizes
};
std::vector<PoolView> pools();

// Walks the whole structure: links both ways, counts, every block inside its pool, alignment,
// no overlap. Returns an empty string when consistent, else the first fault found.
std::string checkPools();

}  // namespace memmgr

#endif
