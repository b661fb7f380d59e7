// qAlloc/qFree pairs with 1, 10, 100 and 1000 live blocks of mixed small sizes, against
// calloc/free with the same pattern. Each iteration frees one live block and takes a new one.
// And one buffer of 1 MiB taken, written through and given back, as RecordMgr's edits do.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "memmgr.h"

namespace {

struct Pattern {
  explicit Pattern(size_t live) : slots(live) {}
  size_t nextSlot() {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return size_t(seed >> 33) % slots.size();
  }
  unsigned long nextSize() { return 8 + (size_t(seed >> 40) % 121); }  // 8 to 128 bytes
  std::vector<void*> slots;
  uint64_t seed = 42;
};

template <class Alloc, class Free>
void pairs(benchmark::State& state, long live, Alloc alloc, Free release) {
  Pattern p(static_cast<size_t>(live));
  for (auto& slot : p.slots) slot = alloc(p.nextSize());
  for (auto _ : state) {
    const size_t i = p.nextSlot();
    release(p.slots[i]);
    p.slots[i] = alloc(p.nextSize());
    benchmark::DoNotOptimize(p.slots[i]);
  }
  for (auto* slot : p.slots) release(slot);
}

void registerPairs() {
  for (long live : {1, 10, 100, 1000}) {
    const std::string group = "pairs/live:" + std::to_string(live);
    benchmark::RegisterBenchmark((group + "/qAlloc").c_str(), [live](benchmark::State& s) {
      pairs(
          s, live, [](unsigned long n) { return qAlloc(n); }, [](void* p) { qFree(p); });
    });
    benchmark::RegisterBenchmark((group + "/calloc").c_str(), [live](benchmark::State& s) {
      pairs(
          s, live, [](unsigned long n) { return std::calloc(1, n); },
          [](void* p) { std::free(p); });
    });
  }
}

void buffer(benchmark::State& state, void* (*alloc)(size_t), void (*release)(void*)) {
  constexpr size_t kBuffer = size_t{1} << 20;
  for (auto _ : state) {
    auto* p = static_cast<char*>(alloc(kBuffer));
    for (size_t i = 0; i < kBuffer; i += 4096) p[i] = char(i);
    benchmark::DoNotOptimize(p);
    release(p);
  }
}

void registerBuffer() {
  benchmark::RegisterBenchmark("buffer/1MiB/qAlloc", [](benchmark::State& s) {
    buffer(
        s, [](size_t n) { return qAlloc(n); }, [](void* p) { qFree(p); });
  });
  benchmark::RegisterBenchmark("buffer/1MiB/calloc", [](benchmark::State& s) {
    buffer(
        s, [](size_t n) { return std::calloc(1, n); }, [](void* p) { std::free(p); });
  });
}

const bool registered = (registerPairs(), registerBuffer(), true);

}  // namespace
