// memmgr_ops.cpp - qAlloc/qFree sequences against a model of the live blocks. After every step
// the pool structure passes its consistency check, the block count matches, every live area
// still holds its own pattern (no overlap, no header written into it), and every qFree answers
// as the model says: 1 for a live block, -1 for an address inside a pool that is no live block,
// 0 outside every pool. At the end everything is freed and the anchor is back to zero.
//
// Input: a run of steps, one byte of kind, then its operands.
#include <vector>

#include "check.h"
#include "pool.h"

namespace {

struct Live {
  unsigned char* p;
  unsigned long n;
  unsigned char mark;
};

std::vector<Live> live;

int expectedFree(const void* p) {
  for (const Live& b : live)
    if (b.p == p) return 1;
  for (const memmgr::PoolView& v : memmgr::pools()) {
    auto* base = static_cast<const unsigned char*>(v.base);
    if (p >= base && p <= base + v.size) return -1;
  }
  return 0;
}

void checkAll(const char* after) {
  const std::string fault = memmgr::checkPools();
  FUZZ_CHECK(fault.empty(), std::string("after ") + after + ": " + fault);
  FUZZ_CHECK(memmgr::pageMgr.blockCount == live.size(),
             std::string("after ") + after + ": blockCount " +
                 std::to_string(memmgr::pageMgr.blockCount) + ", live " +
                 std::to_string(live.size()));
  // Both ends of every area, where a neighbour's header would land, and a stride between.
  for (const Live& b : live)
    for (unsigned long i = 0; i < b.n; i += (i < 16 || i + 16 >= b.n) ? 1 : 61)
      FUZZ_CHECK(b.p[i] == b.mark, std::string("after ") + after + ": block of " +
                                       std::to_string(b.n) + " changed at " + std::to_string(i));
}

unsigned long sizeOf(fuzz::Reader& in) {
  const uint16_t v = in.u16();
  switch (v % 4) {
    case 0:
      return v % 64;  // small
    case 1:
      return v % 4200;  // around a page
    case 2:
      return 3990 + v % 16;  // the edge of one page
    default:
      return v % 20000;  // several pages
  }
}

void allocate(fuzz::Reader& in, unsigned char mark) {
  const unsigned long n = sizeOf(in);
  auto* p = static_cast<unsigned char*>(qAlloc(n));
  FUZZ_CHECK(p != nullptr, "qAlloc(" + std::to_string(n) + ") failed");
  FUZZ_CHECK(reinterpret_cast<uintptr_t>(p) % 8 == 0, "area not 8-byte aligned");
  for (unsigned long i = 0; i < n; ++i)
    FUZZ_CHECK(p[i] == 0,
               "area of qAlloc(" + std::to_string(n) + ") not zero at " + std::to_string(i));
  for (unsigned long i = 0; i < n; ++i) p[i] = mark;
  live.push_back({p, n, mark});
}

void freeAt(void* p, const char* what) {
  const int want = expectedFree(p);
  const int got = qFree(p);
  FUZZ_CHECK(got == want, std::string(what) + ": qFree answered " + std::to_string(got) +
                              ", want " + std::to_string(want));
  if (got == 1)
    for (size_t i = 0; i < live.size(); ++i)
      if (live[i].p == p) {
        live.erase(live.begin() + long(i));
        break;
      }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Reader in(data, size);
  std::vector<unsigned char*> freed;
  unsigned char mark = 1;
  for (int step = 0; step < 64 && !in.empty(); ++step, mark = mark == 255 ? 1 : mark + 1) {
    const uint8_t kind = in.u8();
    const size_t pick = in.u8();
    switch (kind % 6) {
      case 0:
      case 1:
        allocate(in, mark);
        break;
      case 2:
        if (!live.empty()) {
          unsigned char* p = live[pick % live.size()].p;
          freeAt(p, "live block");
          freed.push_back(p);
        }
        break;
      case 3:  // inside a live block: never a block's own address
        if (!live.empty())
          freeAt(live[pick % live.size()].p + 8 * (1 + pick % 4), "inside a block");
        break;
      case 4:
        if (!freed.empty()) freeAt(freed[pick % freed.size()], "freed address");
        break;
      default: {
        int local = 0;
        freeAt(pick % 2 ? static_cast<void*>(&local) : nullptr, "foreign address");
      }
    }
    checkAll("step");
  }
  while (!live.empty()) freeAt(live.back().p, "cleanup");
  checkAll("cleanup");
  FUZZ_CHECK(memmgr::pageMgr.firstPool == 0 && memmgr::pageMgr.lastPool == 0 &&
                 memmgr::pageMgr.poolCount == 0 && memmgr::pageMgr.blockCount == 0,
             "anchor not back to zero after the last free");
  return 0;
}
