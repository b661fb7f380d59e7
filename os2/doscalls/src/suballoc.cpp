// Sub-allocation: DosSubSetMem, DosSubAllocMem, DosSubFreeMem, DosSubUnsetMem.
//
// The heap's first 60 bytes hold its control record; blocks are multiples of 8 bytes and start at
// offsets of 4 modulo 8, so that an allocator that puts a 12-byte header in front of its callers'
// areas hands out 8-byte aligned memory. The free list itself is kept here, outside the heap, so
// that a caller writing past its block or freeing a bad range can never corrupt it: every free is
// checked against it first.
#include "internal.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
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

// The free ranges in offset order, never adjacent, cut into runs that each know their largest
// range: first fit passes over a run that cannot hold the request without looking inside it,
// and a change moves the ranges of one run only.
class FreeList {
 public:
  bool empty() const { return runs_.empty(); }
  // Only [off, off + len) free; the storage stays for the next heap.
  void reset(Range range) {
    runs_.resize(1);
    runs_[0].ranges.assign(1, range);
    runs_[0].largest = range.len;
  }
  ULONG largest() const {
    ULONG most = 0;
    for (const Run& r : runs_) most = std::max(most, r.largest);
    return most;
  }
  const Range& back() const { return runs_.back().ranges.back(); }
  void growBack(ULONG by) {
    Run& r = runs_.back();
    r.ranges.back().len += by;
    r.largest = std::max(r.largest, r.ranges.back().len);
  }
  void pushBack(Range range) {
    if (runs_.empty() || runs_.back().ranges.size() >= kRun) runs_.emplace_back();
    Run& r = runs_.back();
    r.ranges.push_back(range);
    r.largest = std::max(r.largest, range.len);
  }

  // The lowest range of at least len bytes gives its first len bytes; false when none can.
  bool takeFirstFit(ULONG len, ULONG* off) {
    for (auto run = runs_.begin(); run != runs_.end(); ++run) {
      if (run->largest < len) continue;
      auto& v = run->ranges;
      auto it = std::find_if(v.begin(), v.end(), [len](const Range& r) { return r.len >= len; });
      *off = it->off;
      const bool wasLargest = it->len == run->largest;
      if (it->len == len)
        v.erase(it);
      else
        *it = {it->off + len, it->len - len};
      if (v.empty())
        runs_.erase(run);
      else if (wasLargest)
        run->refresh();
      return true;
    }
    return false;
  }

  // Gives [off, off + len) back, joined with the free neighbours it touches; refuses a range
  // that overlaps a free one.
  APIRET give(ULONG off, ULONG len) {
    if (runs_.empty()) {
      pushBack({off, len});
      return NO_ERROR;
    }
    // The run holding the nearest range below off (the first run when there is none).
    auto run = std::upper_bound(runs_.begin(), runs_.end(), off,
                                [](ULONG o, const Run& r) { return o < r.ranges.front().off; });
    if (run != runs_.begin()) --run;
    auto& v = run->ranges;
    const size_t i = size_t(std::lower_bound(v.begin(), v.end(), off,
                                             [](const Range& r, ULONG o) { return r.off < o; }) -
                            v.begin());
    Range* prev = i > 0 ? &v[i - 1] : nullptr;
    const auto nextRun = i < v.size() ? run : std::next(run);
    Range* next = nextRun == runs_.end() ? nullptr : &nextRun->ranges[i < v.size() ? i : 0];
    if (prev && prev->off + prev->len > off) return ERROR_DOSSUB_OVERLAP;
    if (next && off + len > next->off) return ERROR_DOSSUB_OVERLAP;
    const bool joinPrev = prev && prev->off + prev->len == off;
    const bool joinNext = next && off + len == next->off;
    if (joinPrev) {
      prev->len += len + (joinNext ? next->len : 0);
      run->largest = std::max(run->largest, prev->len);
      if (joinNext) eraseFirstOf(nextRun, i < v.size() ? i : 0);
    } else if (joinNext) {
      *next = {off, len + next->len};
      nextRun->largest = std::max(nextRun->largest, next->len);
    } else {
      v.insert(v.begin() + std::ptrdiff_t(i), Range{off, len});
      run->largest = std::max(run->largest, len);
      if (v.size() > 2 * kRun) split(run);
    }
    return NO_ERROR;
  }

 private:
  static constexpr size_t kRun = 64;
  struct Run {
    std::vector<Range> ranges;
    ULONG largest = 0;
    void refresh() {
      largest = 0;
      for (const Range& r : ranges) largest = std::max(largest, r.len);
    }
  };

  void eraseFirstOf(std::vector<Run>::iterator run, size_t i) {
    run->ranges.erase(run->ranges.begin() + std::ptrdiff_t(i));
    if (run->ranges.empty())
      runs_.erase(run);
    else
      run->refresh();
  }

  void split(std::vector<Run>::iterator run) {
    Run upper;
    upper.ranges.assign(run->ranges.begin() + std::ptrdiff_t(kRun), run->ranges.end());
    run->ranges.resize(kRun);
    run->refresh();
    upper.refresh();
    runs_.insert(std::next(run), std::move(upper));
  }

  std::vector<Run> runs_;
};

struct Heap {
  uintptr_t base;
  ULONG size;  // as given to DosSubSetMem
  ULONG end;   // end of the block area: 60 + a multiple of 8, <= size
  ULONG flags;
  FreeList free;
  std::vector<bool> committed;  // per page, for DOSSUB_SPARSE_OBJ
  ControlRecord* control() const { return reinterpret_cast<ControlRecord*>(base); }
};

std::mutex& heapMutex() {
  static std::mutex m;
  return m;
}
// Found by base on every call; the bases also in order, so that the heaps on a memory object
// that goes are found as one range.
class Heaps {
 public:
  // A pool allocator asks about the heap it just used again: the last one found is looked at
  // first (elements of the hash keep their addresses).
  Heap* find(uintptr_t base) {
    if (last_ && last_->base == base) return last_;
    auto it = byBase_.find(base);
    if (it == byBase_.end()) return nullptr;
    return last_ = &it->second;
  }
  bool count(uintptr_t base) const { return byBase_.count(base) != 0; }
  // A new entry for base, on the records of a heap that went when there is one: a pool
  // allocator sets up and drops heaps all the time.
  Heap& add(uintptr_t base) {
    count_.store(ordered_.size() + 1, std::memory_order_release);
    if (spare_.empty()) {
      ordered_.insert(base);
      return byBase_.emplace(base, Heap{}).first->second;
    }
    Spare s = std::move(spare_.back());
    spare_.pop_back();
    s.hash.key() = base;
    s.order.value() = base;
    ordered_.insert(std::move(s.order));
    return byBase_.insert(std::move(s.hash)).position->second;
  }
  void erase(uintptr_t base) {
    last_ = nullptr;
    Spare s{byBase_.extract(base), ordered_.extract(base)};
    count_.store(ordered_.size(), std::memory_order_release);
    if (spare_.size() < kSpares && s.hash && s.order) spare_.push_back(std::move(s));
  }
  void eraseIn(uintptr_t base, size_t size) {
    auto first = ordered_.lower_bound(base), last = ordered_.lower_bound(base + size);
    if (first == last) return;
    last_ = nullptr;
    for (auto it = first; it != last; ++it) byBase_.erase(*it);
    ordered_.erase(first, last);
    count_.store(ordered_.size(), std::memory_order_release);
  }
  // Read without the lock: a freed object has nothing to forget while no heap exists.
  bool none() const { return count_.load(std::memory_order_acquire) == 0; }

 private:
  static constexpr size_t kSpares = 4;
  struct Spare {
    std::unordered_map<uintptr_t, Heap>::node_type hash;
    std::set<uintptr_t>::node_type order;
  };
  std::unordered_map<uintptr_t, Heap> byBase_;
  std::set<uintptr_t> ordered_;
  std::vector<Spare> spare_;
  Heap* last_ = nullptr;
  std::atomic<size_t> count_{0};
};

Heaps& heaps() {
  static Heaps h;
  return h;
}

ULONG blockAreaEnd(ULONG size) { return kControl + ((size - kControl) & ~(kGrain - 1)); }

void writeControl(Heap& h) { *h.control() = ControlRecord{kMagic, h.size, h.flags, h.end, {}}; }

// Pages of a sparse heap become accessible as blocks reach them, each run of pages not yet
// committed with one call. False when the kernel refuses pages: the block is then not given.
bool commitBlock(Heap& h, ULONG off, ULONG len) {
  if (!(h.flags & DOSSUB_SPARSE_OBJ)) return true;
  const ULONG last = (off + len - 1) / kPage;
  for (ULONG page = off / kPage; page <= last;) {
    if (h.committed[page]) {
      ++page;
      continue;
    }
    ULONG end = page;
    while (end <= last && !h.committed[end]) ++end;
    if (!commitRange(reinterpret_cast<void*>(h.base + page * kPage), (end - page) * kPage))
      return false;
    while (page < end) h.committed[page++] = true;
  }
  return true;
}

APIRET initHeap(uintptr_t base, ULONG flag, ULONG cb) {
  if (cb < kControl + kGrain) return ERROR_DOSSUB_BADSIZE;
  if (heaps().count(base)) return ERROR_INVALID_PARAMETER;
  // What the heap's records need first: without it there is no heap.
  if (!commitRange(reinterpret_cast<void*>(base), (flag & DOSSUB_SPARSE_OBJ) ? kControl : cb))
    return ERROR_NOT_ENOUGH_MEMORY;
  Heap& h = heaps().add(base);
  h.base = base, h.size = cb, h.end = blockAreaEnd(cb), h.flags = flag & ~DOSSUB_INIT;
  h.free.reset({kControl, h.end - kControl});
  if (flag & DOSSUB_SPARSE_OBJ) {
    h.committed.assign((cb + kPage - 1) / kPage, false);
    commitBlock(h, 0, kControl);
  } else {
    h.committed.clear();
    commitRange(reinterpret_cast<void*>(base), cb);
  }
  writeControl(h);
  return NO_ERROR;
}

APIRET growHeap(Heap& h, ULONG cb) {
  if (cb < h.size) return ERROR_DOSSUB_SHRINK;
  if (!(h.flags & DOSSUB_SPARSE_OBJ) && !commitRange(reinterpret_cast<void*>(h.base), cb))
    return ERROR_NOT_ENOUGH_MEMORY;  // before the heap grows
  ULONG end = blockAreaEnd(cb);
  if (end > h.end) {
    if (!h.free.empty() && h.free.back().off + h.free.back().len == h.end)
      h.free.growBack(end - h.end);
    else
      h.free.pushBack({h.end, end - h.end});
  }
  h.end = end;
  h.size = cb;
  if (h.flags & DOSSUB_SPARSE_OBJ) h.committed.resize((cb + kPage - 1) / kPage, false);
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
  Heap* h = heaps().find(base);
  if (!h) return ERROR_INVALID_PARAMETER;
  return (flag & DOSSUB_GROW) ? growHeap(*h, cb) : NO_ERROR;
}

// Rounds a block size up to the grain; 0 when it is 0 or too large for any heap.
ULONG roundSize(ULONG cb) {
  if (cb == 0 || cb > 0xFFFFFFFFu - kGrain) return 0;
  return (cb + kGrain - 1) & ~(kGrain - 1);
}

APIRET allocFrom(Heap& h, void** ppb, ULONG cb) {
  ULONG len = roundSize(cb);
  if (len == 0 || cb > h.size) return ERROR_DOSSUB_BADSIZE;
  ULONG off = 0;
  if (!h.free.takeFirstFit(len, &off)) return ERROR_DOSSUB_NOMEM;
  if (!commitBlock(h, off, len)) {
    h.free.give(off, len);
    return ERROR_DOSSUB_NOMEM;
  }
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
  return h.free.give(off, len);
}

template <typename Fn>
APIRET withHeap(void* pbBase, Fn fn) {
  std::lock_guard lock(heapMutex());
  Heap* h = heaps().find(reinterpret_cast<uintptr_t>(pbBase));
  if (!h) return ERROR_INVALID_PARAMETER;
  if (h->control()->magic != kMagic) return ERROR_DOSSUB_CORRUPTED;
  return fn(*h);
}

}  // namespace

void forgetHeapsIn(uintptr_t base, size_t size) {
  if (heaps().none()) return;
  std::lock_guard lock(heapMutex());
  heaps().eraseIn(base, size);
}

}  // namespace doscalls

ULONG os2x::dos::subLargestFree(const void* heapBase) {
  using namespace doscalls;
  std::lock_guard lock(heapMutex());
  const Heap* h = heaps().find(reinterpret_cast<uintptr_t>(heapBase));
  return h && h->control()->magic == kMagic ? h->free.largest() : 0;
}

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
