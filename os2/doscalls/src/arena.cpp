// Memory objects: DosAllocMem and DosFreeMem, served from one reserved range of address space so
// that every address inside an object has a 32-bit form (its distance from the range's start,
// plus a fixed bias that keeps form 0 free for the null pointer).
#include "internal.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#  define DOSCALLS_ASAN 1
#elif defined(__has_feature)
#  if __has_feature(address_sanitizer)
#    define DOSCALLS_ASAN 1
#  endif
#endif
#if defined(DOSCALLS_ASAN)
#  include <sanitizer/asan_interface.h>
#endif

namespace doscalls {
namespace {

constexpr size_t kPage = 4096;
constexpr ULONG kBias = os2x::dos::detail::kAddr32Bias;  // form of the first byte of the range
constexpr size_t kDefaultSize = size_t(1) << 30;  // 1 GiB of address space; DOS_ARENA_MB overrides
constexpr size_t kMaxSize = 0xFFFFFFFFu - kBias + 1 - kPage;
constexpr unsigned long long kMaxMb = 4096;  // the whole 32-bit range, less the bias and a page

// Released objects of up to 1 MiB and the page that a heap's own records take wait here, with
// their committed pages, for the next allocation of their size: a pool allocator frees and
// takes them all the time, and unmapping and faulting the pages in again costs three kernel
// calls per object and a fault per page. At most 256 objects and 8 MiB wait, the oldest going
// first.
constexpr size_t kCachePages = 256 + 1;
constexpr size_t kCacheObjects = 256;
constexpr size_t kCacheBytes = size_t{8} << 20;
constexpr ULONG kProtFlags = PAG_READ | PAG_WRITE | PAG_EXECUTE;

size_t roundPages(size_t n) { return (n + kPage - 1) & ~(kPage - 1); }

// One bit per page of an object that may be kept.
class Pages {
 public:
  // Pages first to first + n - 1, as far as a kept object has pages.
  static Pages run(size_t first, size_t n) {
    Pages p;
    const size_t end = std::min(first + n, kCachePages);
    for (size_t k = first / 64; k < kWords && 64 * k < end; ++k) {
      const size_t lo = std::max(first, 64 * k) - 64 * k, hi = std::min(end, 64 * k + 64) - 64 * k;
      p.w_[k] = (hi - lo == 64 ? ~uint64_t{0} : ((uint64_t{1} << (hi - lo)) - 1)) << lo;
    }
    return p;
  }
  bool operator==(const Pages&) const = default;
  Pages without(const Pages& o) const {
    Pages p;
    for (size_t k = 0; k < kWords; ++k) p.w_[k] = w_[k] & ~o.w_[k];
    return p;
  }
  void add(const Pages& o) {
    for (size_t k = 0; k < kWords; ++k) w_[k] |= o.w_[k];
  }
  // fn(first, count) for each run of pages.
  template <class Fn>
  void forRuns(Fn fn) const {
    for (size_t i = next(0, true); i < kCachePages;) {
      const size_t j = next(i, false);
      fn(i, j - i);
      i = next(j, true);
    }
  }

 private:
  static constexpr size_t kWords = (kCachePages + 63) / 64;
  // The first page from i on that is (set) or is not (!set) in the set; kCachePages for none.
  size_t next(size_t i, bool set) const {
    while (i < kCachePages) {
      const uint64_t word = (set ? w_[i / 64] : ~w_[i / 64]) >> (i % 64);
      if (word) return std::min(kCachePages, i + size_t(std::countr_zero(word)));
      i = (i / 64 + 1) * 64;
    }
    return kCachePages;
  }
  std::array<uint64_t, kWords> w_{};
};

struct Object {
  size_t size;
  ULONG flags;
  Pages committed;  // pages made accessible, for objects that may be kept
};

struct Cached {
  size_t off;
  Object obj;
};

bool small(size_t size) { return size / kPage <= kCachePages; }
Pages allPages(size_t size) { return Pages::run(0, size / kPage); }

// DOS_ARENA_MB in MiB, 1 to 4096 (4096: all that the 32-bit forms reach); false with the
// reason for anything else.
bool parseArenaMb(const char* text, size_t* bytes, std::string* why) {
  errno = 0;
  char* end = nullptr;
  unsigned long long mb = std::strtoull(text, &end, 10);
  if (!*text || *end || *text == '-' || *text == '+' || *text == ' ' || errno == ERANGE || mb < 1 ||
      mb > kMaxMb) {
    *why = "is not a size in MiB from 1 to 4096";
    return false;
  }
  *bytes = std::min(kMaxSize, size_t(mb) << 20);
  return true;
}

// A freed object's trap on touch: DOS_FREE_TRAP=1 gives every freed object back to the kernel.
bool freeTrapAsked() {
  const char* v = std::getenv("DOS_FREE_TRAP");
  return v && std::strcmp(v, "1") == 0;
}

#if defined(DOSCALLS_ASAN)
void poison(uintptr_t p, size_t cb) { ASAN_POISON_MEMORY_REGION(reinterpret_cast<void*>(p), cb); }
void unpoison(uintptr_t p, size_t cb) {
  ASAN_UNPOISON_MEMORY_REGION(reinterpret_cast<void*>(p), cb);
}
#else
void poison(uintptr_t, size_t) {}
void unpoison(uintptr_t, size_t) {}
#endif

class Arena {
 public:
  static Arena& get() {
    static Arena arena;
    return arena;
  }
  uintptr_t start() const { return start_; }
  size_t size() const { return size_; }

  APIRET alloc(size_t cb, ULONG flags, void** out) {
    std::lock_guard lock(mutex_);
    size_t need = roundPages(cb);
    if (reuse(need, flags, out)) return NO_ERROR;
    if (carve(need, flags, out)) return NO_ERROR;
    if (cache_.empty()) return ERROR_NOT_ENOUGH_MEMORY;
    for (const Cached& c : cache_) unmap(c.off, c.obj.size);  // the space they hold, for this
    cache_.clear();
    cachedBytes_ = 0;
    return carve(need, flags, out) ? NO_ERROR : ERROR_NOT_ENOUGH_MEMORY;
  }

  bool carve(size_t need, ULONG flags, void** out) {
    for (auto it = free_.begin(); it != free_.end(); ++it) {
      if (it->second < need) continue;
      size_t off = it->first, left = it->second - need;
      free_.erase(it);
      if (left) free_[off + need] = left;
      if ((flags & PAG_COMMIT) && !protect(off, need, flags)) {
        unmap(off, need);  // the kernel refused the pages (no memory, or too many mappings)
        return false;
      }
      addObject(off, {need, flags, (flags & PAG_COMMIT) && small(need) ? allPages(need) : Pages()});
      *out = reinterpret_cast<void*>(start_ + off);
      return true;
    }
    return false;
  }

  APIRET release(const void* p) {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(reinterpret_cast<uintptr_t>(p) - start_);
    if (!inside(p) || it == objects_.end()) return ERROR_INVALID_ADDRESS;
    Cached gone{it->first, it->second};
    spareEntry_ = objects_.extract(it);
    if (cacheable(gone.obj)) {
      poison(start_ + gone.off, gone.obj.size);
      cache_.push_back(gone);
      cachedBytes_ += gone.obj.size;
      while (cache_.size() > kCacheObjects || cachedBytes_ > kCacheBytes) {
        unmap(cache_.front().off, cache_.front().obj.size);
        cachedBytes_ -= cache_.front().obj.size;
        cache_.erase(cache_.begin());
      }
    } else {
      unmap(gone.off, gone.obj.size);
    }
    return NO_ERROR;
  }

  bool find(const void* p, size_t cb, uintptr_t* base, size_t* size) {
    std::lock_guard lock(mutex_);
    const Object* obj = nullptr;
    size_t off = 0;
    if (!lookup(p, cb, &off, &obj)) return false;
    *base = start_ + off;
    *size = obj->size;
    return true;
  }

  bool commit(const void* p, size_t cb) {
    std::lock_guard lock(mutex_);
    const Object* obj = nullptr;
    size_t off = 0;
    if (!lookup(p, cb, &off, &obj)) return false;
    size_t first = (reinterpret_cast<uintptr_t>(p) - start_) & ~(kPage - 1);
    size_t last = roundPages(reinterpret_cast<uintptr_t>(p) - start_ + cb);
    if (!small(obj->size)) return protect(first, last - first, obj->flags);
    // Only the pages not yet committed, a run at a time.
    Object& o = objects_.find(off)->second;
    const Pages want = Pages::run((first - off) / kPage, (last - first) / kPage);
    bool ok = true;
    want.without(o.committed).forRuns([&](size_t page, size_t n) {
      if (!protect(off + page * kPage, n * kPage, o.flags)) {
        ok = false;
        return;
      }
      o.committed.add(Pages::run(page, n));
    });
    return ok;
  }

  bool inside(const void* p) const {
    auto a = reinterpret_cast<uintptr_t>(p);
    return start_ && a >= start_ && a - start_ < size_;
  }

 private:
  Arena() : cacheOn_(!freeTrapAsked()) {
    size_t want = kDefaultSize;
    std::string why;
    if (const char* mb = std::getenv("DOS_ARENA_MB"); mb && !parseArenaMb(mb, &want, &why)) {
      // Every DosAllocMem then answers ERROR_NOT_ENOUGH_MEMORY; this says why.
      std::fprintf(stderr, "doscalls: DOS_ARENA_MB=%s %s; no memory object can be allocated\n", mb,
                   why.c_str());
      return;
    }
    void* p = mmap(nullptr, want, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return;  // every DosAllocMem then answers ERROR_NOT_ENOUGH_MEMORY
    start_ = reinterpret_cast<uintptr_t>(p);
    size_ = want;
    free_[0] = want;
    os2x::dos::detail::arenaRange = {start_, size_};
  }

  bool cacheable(const Object& o) const {
    return cacheOn_ && small(o.size) && (o.flags & kProtFlags) == (PAG_READ | PAG_WRITE);
  }

  // A cached object of this size, newest first, zeroed as a new object is: its committed pages
  // are cleared; the others were never accessible since they were mapped, so they are zero.
  bool reuse(size_t size, ULONG flags, void** out) {
    if (!cacheOn_ || (flags & kProtFlags) != (PAG_READ | PAG_WRITE)) return false;
    for (size_t i = cache_.size(); i-- > 0;) {
      if (cache_[i].obj.size != size) continue;
      Cached c = cache_[i];
      cache_.erase(cache_.begin() + std::ptrdiff_t(i));
      cachedBytes_ -= size;
      unpoison(start_ + c.off, size);
      c.obj.committed.forRuns([&](size_t page, size_t n) {
        std::memset(reinterpret_cast<void*>(start_ + c.off + page * kPage), 0, n * kPage);
      });
      if ((flags & PAG_COMMIT) && c.obj.committed != allPages(size)) {
        if (!protect(c.off, size, flags)) {
          unmap(c.off, size);
          return false;
        }
        c.obj.committed = allPages(size);
      }
      addObject(c.off, {size, flags, c.obj.committed});
      *out = reinterpret_cast<void*>(start_ + c.off);
      return true;
    }
    return false;
  }

  // Fresh anonymous pages: the next object here starts zero-filled and uncommitted. Where the
  // kernel refuses the new mapping, the pages are emptied and closed instead; space that can be
  // made neither is never handed out again.
  void unmap(size_t off, size_t size) {
    unpoison(start_ + off, size);
    void* at = reinterpret_cast<void*>(start_ + off);
    if (mmap(at, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE, -1, 0) ==
            MAP_FAILED &&
        (madvise(at, size, MADV_DONTNEED) != 0 || mprotect(at, size, PROT_NONE) != 0))
      return;
    addFree(off, size);
  }

  bool lookup(const void* p, size_t cb, size_t* off, const Object** obj) const {
    if (!inside(p)) return false;
    size_t a = reinterpret_cast<uintptr_t>(p) - start_;
    auto it = objects_.upper_bound(a);
    if (it == objects_.begin()) return false;
    --it;
    if (a + cb > it->first + it->second.size) return false;
    *off = it->first;
    *obj = &it->second;
    return true;
  }

  // False when the kernel refuses (ENOMEM: no memory for the pages or too many mappings).
  bool protect(size_t off, size_t size, ULONG flags) {
    int prot = (flags & PAG_READ ? PROT_READ : 0) |
               (flags & PAG_WRITE ? PROT_WRITE | PROT_READ : 0) |
               (flags & PAG_EXECUTE ? PROT_EXEC | PROT_READ : 0);
    return mprotect(reinterpret_cast<void*>(start_ + off), size, prot) == 0;
  }

  void addFree(size_t off, size_t size) {
    auto next = free_.lower_bound(off);
    if (next != free_.end() && off + size == next->first) {
      size += next->second;
      next = free_.erase(next);
    }
    if (next != free_.begin()) {
      auto prev = std::prev(next);
      if (prev->first + prev->second == off) {
        prev->second += size;
        return;
      }
    }
    free_[off] = size;
  }

  std::mutex mutex_;
  const bool cacheOn_;
  std::vector<Cached> cache_;  // oldest first
  size_t cachedBytes_ = 0;
  uintptr_t start_ = 0;
  size_t size_ = 0;
  std::map<size_t, size_t> free_;                   // offset -> length of unreserved space
  std::map<size_t, Object> objects_;                // offset -> object
  std::map<size_t, Object>::node_type spareEntry_;  // of the object released last

  // On the entry of the object released last when there is one: objects come and go in pairs.
  void addObject(size_t off, const Object& o) {
    if (!spareEntry_) {
      objects_[off] = o;
      return;
    }
    spareEntry_.key() = off;
    spareEntry_.mapped() = o;
    objects_.insert(std::move(spareEntry_));
  }
};

constexpr ULONG kKnownFlags =
    PAG_READ | PAG_WRITE | PAG_EXECUTE | PAG_GUARD | PAG_COMMIT | OBJ_TILE;

}  // namespace

bool findObject(const void* p, size_t cb, uintptr_t* base, size_t* size) {
  return Arena::get().find(p, cb, base, size);
}

bool commitRange(const void* p, size_t cb) { return Arena::get().commit(p, cb); }

}  // namespace doscalls

namespace os2x::dos {

bool inArena(const void* p) { return doscalls::Arena::get().inside(p); }

namespace detail {
ArenaRange arenaRange = {0, 0};
}

}  // namespace os2x::dos

using namespace doscalls;

APIRET APIENTRY DosAllocMem(PPVOID ppb, ULONG cb, ULONG flag) {
  APIRET rc = NO_ERROR;
  if (!ppb || cb == 0 || (flag & ~kKnownFlags) || !(flag & (PAG_READ | PAG_WRITE | PAG_EXECUTE))) {
    rc = ERROR_INVALID_PARAMETER;
  } else if (flag & PAG_GUARD) {
    os2x::unsupported("dos", "DosAllocMem", "PAG_GUARD");
    rc = ERROR_INVALID_PARAMETER;
  } else {
    *ppb = nullptr;
    rc = Arena::get().alloc(cb, flag, ppb);
  }
  OS2X_TRACE("dos", "DosAllocMem(cb=%u, flag=0x%x) = %u, %p", cb, flag, rc, ppb ? *ppb : nullptr);
  return rc;
}

APIRET APIENTRY DosFreeMem(PVOID pb) {
  uintptr_t base = 0;
  size_t size = 0;
  // Heaps on the object go first; the heap table is never locked inside the arena's lock.
  if (findObject(pb, 1, &base, &size) && base == reinterpret_cast<uintptr_t>(pb))
    forgetHeapsIn(base, size);
  APIRET rc = Arena::get().release(pb);
  OS2X_TRACE("dos", "DosFreeMem(%p) = %u", pb, rc);
  return rc;
}
