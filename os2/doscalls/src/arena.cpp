// Memory objects: DosAllocMem and DosFreeMem, served from one reserved range of address space so
// that every address inside an object has a 32-bit form (its distance from the range's start,
// plus a fixed bias that keeps form 0 free for the null pointer).
#include "internal.h"

#include <sys/mman.h>
#include <unistd.h>

#include <map>
#include <mutex>

namespace doscalls {
namespace {

constexpr size_t kPage = 4096;
constexpr ULONG kBias = 0x10000;                  // form of the first byte of the range
constexpr size_t kDefaultSize = size_t(1) << 30;  // 1 GiB of address space; DOS_ARENA_MB overrides
constexpr size_t kMaxSize = 0xFFFFFFFFu - kBias + 1 - kPage;

size_t roundPages(size_t n) { return (n + kPage - 1) & ~(kPage - 1); }

struct Object {
  size_t size;
  ULONG flags;
};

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
    for (auto it = free_.begin(); it != free_.end(); ++it) {
      if (it->second < need) continue;
      size_t off = it->first, left = it->second - need;
      free_.erase(it);
      if (left) free_[off + need] = left;
      objects_[off] = {need, flags};
      if (flags & PAG_COMMIT) protect(off, need, flags);
      *out = reinterpret_cast<void*>(start_ + off);
      return NO_ERROR;
    }
    return ERROR_NOT_ENOUGH_MEMORY;
  }

  APIRET release(const void* p) {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(reinterpret_cast<uintptr_t>(p) - start_);
    if (!inside(p) || it == objects_.end()) return ERROR_INVALID_ADDRESS;
    size_t off = it->first, size = it->second.size;
    // Fresh anonymous pages: the next object here starts zero-filled and uncommitted.
    mmap(reinterpret_cast<void*>(start_ + off), size, PROT_NONE,
         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE, -1, 0);
    objects_.erase(it);
    addFree(off, size);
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
    protect(first, last - first, obj->flags);
    return true;
  }

  bool inside(const void* p) const {
    auto a = reinterpret_cast<uintptr_t>(p);
    return start_ && a >= start_ && a - start_ < size_;
  }

 private:
  Arena() {
    size_t want = kDefaultSize;
    if (const char* mb = std::getenv("DOS_ARENA_MB"))
      want = std::min(kMaxSize, roundPages(std::strtoull(mb, nullptr, 10) << 20));
    void* p = mmap(nullptr, want, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return;  // every DosAllocMem then answers ERROR_NOT_ENOUGH_MEMORY
    start_ = reinterpret_cast<uintptr_t>(p);
    size_ = want;
    free_[0] = want;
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

  void protect(size_t off, size_t size, ULONG flags) {
    int prot = (flags & PAG_READ ? PROT_READ : 0) |
               (flags & PAG_WRITE ? PROT_WRITE | PROT_READ : 0) |
               (flags & PAG_EXECUTE ? PROT_EXEC | PROT_READ : 0);
    mprotect(reinterpret_cast<void*>(start_ + off), size, prot);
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
  uintptr_t start_ = 0;
  size_t size_ = 0;
  std::map<size_t, size_t> free_;     // offset -> length of unreserved space
  std::map<size_t, Object> objects_;  // offset -> object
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

ULONG toAddr32(const void* p) {
  auto& arena = doscalls::Arena::get();
  if (!p || !arena.inside(p)) return 0;
  return doscalls::kBias + ULONG(reinterpret_cast<uintptr_t>(p) - arena.start());
}

void* fromAddr32(ULONG a) {
  auto& arena = doscalls::Arena::get();
  if (a < doscalls::kBias || a - doscalls::kBias >= arena.size()) return nullptr;
  return reinterpret_cast<void*>(arena.start() + (a - doscalls::kBias));
}

}  // namespace os2x::dos

using namespace doscalls;

APIRET APIENTRY DosAllocMem(PPVOID ppb, ULONG cb, ULONG flag) {
  APIRET rc = NO_ERROR;
  if (!ppb || cb == 0 || (flag & ~kKnownFlags) || !(flag & (PAG_READ | PAG_WRITE | PAG_EXECUTE))) {
    rc = ERROR_INVALID_PARAMETER;
  } else if (flag & PAG_GUARD) {
    os2x::unsupported("doscalls", "DosAllocMem", "PAG_GUARD");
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
