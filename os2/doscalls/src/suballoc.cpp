// Sub-allocation: DosSubSetMem, DosSubAllocMem, DosSubFreeMem, DosSubUnsetMem.
//
// The heap's first 60 bytes hold its control record; blocks are multiples of 8 bytes and start at
// offsets of 4 modulo 8, so that an allocator that puts a 12-byte header in front of its callers'
// areas hands out 8-byte aligned memory. The free list itself is kept here, outside the heap, so
// that a caller writing past its block or freeing a bad range can never corrupt it: every free is
// checked against it first.
#include "internal.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace doscalls {
namespace {

constexpr ULONG kControl = 60;
constexpr ULONG kGrain = 8;
constexpr ULONG kPage = 4096;
constexpr ULONG kMagic = 0x48425553;  // "SUBH"

// What the first 60 bytes of a heap hold.
struct ControlRecord {
  ULONG magic;
  ULONG size;
  ULONG flags;
  ULONG end;
  ULONG reserved[11];
};
static_assert(sizeof(ControlRecord) == kControl);

struct Range {
  ULONG off, len;
};

struct Heap {
  uintptr_t base;
  ULONG size;  // as given to DosSubSetMem
  ULONG end;   // end of the block area: 60 + a multiple of 8, <= size
  ULONG flags;
  std::vector<Range> free;      // sorted by offset, never adjacent
  std::vector<bool> committed;  // per page, for DOSSUB_SPARSE_OBJ
  ControlRecord* control() const { return reinterpret_cast<ControlRecord*>(base); }
};

std::mutex& heapMutex() {
  static std::mutex m;
  return m;
}
std::unordered_map<uintptr_t, Heap>& heaps() {
  static std::unordered_map<uintptr_t, Heap> h;
  return h;
}

ULONG blockAreaEnd(ULONG size) { return kControl + ((size - kControl) & ~(kGrain - 1)); }

void writeControl(Heap& h) { *h.control() = ControlRecord{kMagic, h.size, h.flags, h.end, {}}; }

// Pages of a sparse heap become accessible as blocks reach them, each run of pages not yet
// committed with one call.
void commitBlock(Heap& h, ULONG off, ULONG len) {
  if (!(h.flags & DOSSUB_SPARSE_OBJ)) return;
  const ULONG last = (off + len - 1) / kPage;
  for (ULONG page = off / kPage; page <= last;) {
    if (h.committed[page]) {
      ++page;
      continue;
    }
    ULONG end = page;
    while (end <= last && !h.committed[end]) h.committed[end++] = true;
    commitRange(reinterpret_cast<void*>(h.base + page * kPage), (end - page) * kPage);
    page = end;
  }
}

APIRET initHeap(uintptr_t base, ULONG flag, ULONG cb) {
  if (cb < kControl + kGrain) return ERROR_DOSSUB_BADSIZE;
  if (heaps().count(base)) return ERROR_INVALID_PARAMETER;
  Heap h{base, cb, blockAreaEnd(cb), flag & ~DOSSUB_INIT, {}, {}};
  h.free.push_back({kControl, h.end - kControl});
  if (flag & DOSSUB_SPARSE_OBJ) {
    h.committed.assign((cb + kPage - 1) / kPage, false);
    commitBlock(h, 0, kControl);
  } else {
    commitRange(reinterpret_cast<void*>(base), cb);
  }
  writeControl(h);
  heaps().emplace(base, std::move(h));
  return NO_ERROR;
}

APIRET growHeap(Heap& h, ULONG cb) {
  if (cb < h.size) return ERROR_DOSSUB_SHRINK;
  ULONG end = blockAreaEnd(cb);
  if (end > h.end) {
    if (!h.free.empty() && h.free.back().off + h.free.back().len == h.end)
      h.free.back().len += end - h.end;
    else
      h.free.push_back({h.end, end - h.end});
  }
  h.end = end;
  h.size = cb;
  if (h.flags & DOSSUB_SPARSE_OBJ)
    h.committed.resize((cb + kPage - 1) / kPage, false);
  else
    commitRange(reinterpret_cast<void*>(h.base), cb);
  writeControl(h);
  return NO_ERROR;
}

APIRET setMem(void* pbBase, ULONG flag, ULONG cb) {
  if (flag & ~(DOSSUB_INIT | DOSSUB_GROW | DOSSUB_SPARSE_OBJ | DOSSUB_SERIALIZE))
    return ERROR_DOSSUB_BADFLAG;
  if ((flag & DOSSUB_INIT) && (flag & DOSSUB_GROW)) return ERROR_DOSSUB_BADFLAG;
  auto base = reinterpret_cast<uintptr_t>(pbBase);
  uintptr_t objBase = 0;
  size_t objSize = 0;
  if (!findObject(pbBase, cb ? cb : 1, &objBase, &objSize)) return ERROR_INVALID_ADDRESS;
  std::lock_guard lock(heapMutex());
  if (flag & DOSSUB_INIT) return initHeap(base, flag, cb);
  auto it = heaps().find(base);
  if (it == heaps().end()) return ERROR_INVALID_PARAMETER;
  return (flag & DOSSUB_GROW) ? growHeap(it->second, cb) : NO_ERROR;
}

// Rounds a block size up to the grain; 0 when it is 0 or too large for any heap.
ULONG roundSize(ULONG cb) {
  if (cb == 0 || cb > 0xFFFFFFFFu - kGrain) return 0;
  return (cb + kGrain - 1) & ~(kGrain - 1);
}

APIRET allocFrom(Heap& h, void** ppb, ULONG cb) {
  ULONG len = roundSize(cb);
  if (len == 0 || cb > h.size) return ERROR_DOSSUB_BADSIZE;
  auto it =
      std::find_if(h.free.begin(), h.free.end(), [len](const Range& r) { return r.len >= len; });
  if (it == h.free.end()) return ERROR_DOSSUB_NOMEM;
  ULONG off = it->off;
  if (it->len == len)
    h.free.erase(it);
  else
    *it = {off + len, it->len - len};
  commitBlock(h, off, len);
  *ppb = reinterpret_cast<void*>(h.base + off);
  return NO_ERROR;
}

APIRET freeTo(Heap& h, const void* pb, ULONG cb) {
  auto p = reinterpret_cast<uintptr_t>(pb);
  if (p < h.base + kControl || p >= h.base + h.end) return ERROR_INVALID_PARAMETER;
  ULONG off = ULONG(p - h.base);
  if (off % kGrain != kControl % kGrain) return ERROR_INVALID_PARAMETER;
  ULONG len = roundSize(cb);
  if (len == 0 || len > h.end - off) return ERROR_DOSSUB_BADSIZE;
  auto next = std::lower_bound(h.free.begin(), h.free.end(), off,
                               [](const Range& r, ULONG o) { return r.off < o; });
  bool joinPrev = false, joinNext = false;
  if (next != h.free.begin()) {
    const Range& prev = *std::prev(next);
    if (prev.off + prev.len > off) return ERROR_DOSSUB_OVERLAP;
    joinPrev = prev.off + prev.len == off;
  }
  if (next != h.free.end()) {
    if (off + len > next->off) return ERROR_DOSSUB_OVERLAP;
    joinNext = off + len == next->off;
  }
  if (joinPrev && joinNext) {
    std::prev(next)->len += len + next->len;
    h.free.erase(next);
  } else if (joinPrev) {
    std::prev(next)->len += len;
  } else if (joinNext) {
    *next = {off, len + next->len};
  } else {
    h.free.insert(next, {off, len});
  }
  return NO_ERROR;
}

template <typename Fn>
APIRET withHeap(void* pbBase, Fn fn) {
  std::lock_guard lock(heapMutex());
  auto it = heaps().find(reinterpret_cast<uintptr_t>(pbBase));
  if (it == heaps().end()) return ERROR_INVALID_PARAMETER;
  if (it->second.control()->magic != kMagic) return ERROR_DOSSUB_CORRUPTED;
  return fn(it->second);
}

}  // namespace

void forgetHeapsIn(uintptr_t base, size_t size) {
  std::lock_guard lock(heapMutex());
  std::erase_if(heaps(),
                [&](const auto& kv) { return kv.first >= base && kv.first < base + size; });
}

}  // namespace doscalls

using namespace doscalls;

APIRET APIENTRY DosSubSetMem(PVOID pbBase, ULONG flag, ULONG cb) {
  APIRET rc = setMem(pbBase, flag, cb);
  OS2X_TRACE("dos", "DosSubSetMem(%p, flag=0x%x, cb=%u) = %u", pbBase, flag, cb, rc);
  return rc;
}

APIRET APIENTRY DosSubAllocMem(PVOID pbBase, PPVOID ppb, ULONG cb) {
  APIRET rc = ERROR_INVALID_PARAMETER;
  if (ppb) {
    *ppb = nullptr;
    rc = withHeap(pbBase, [&](Heap& h) { return allocFrom(h, ppb, cb); });
  }
  OS2X_TRACE("dos", "DosSubAllocMem(%p, cb=%u) = %u, %p", pbBase, cb, rc, ppb ? *ppb : nullptr);
  return rc;
}

APIRET APIENTRY DosSubFreeMem(PVOID pbBase, PVOID pb, ULONG cb) {
  APIRET rc = withHeap(pbBase, [&](Heap& h) { return freeTo(h, pb, cb); });
  OS2X_TRACE("dos", "DosSubFreeMem(%p, %p, cb=%u) = %u", pbBase, pb, cb, rc);
  return rc;
}

APIRET APIENTRY DosSubUnsetMem(PVOID pbBase) {
  APIRET rc = withHeap(pbBase, [&](Heap& h) {
    h.control()->magic = 0;
    heaps().erase(h.base);
    return APIRET(NO_ERROR);
  });
  OS2X_TRACE("dos", "DosSubUnsetMem(%p) = %u", pbBase, rc);
  return rc;
}
