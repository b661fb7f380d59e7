// qAlloc/qFree pairs with 1, 10, 100, 1000 and 10,000 live blocks of mixed small sizes (8 to
// 128 bytes), and with 100 live blocks of random sizes from 1 byte to 64 KiB, against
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
  Pattern(size_t live, unsigned long least, unsigned long most)
      : slots(live), least(least), span(most - least + 1) {}
  size_t nextSlot() {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return size_t(seed >> 33) % slots.size();
  }
  unsigned long nextSize() { return least + (size_t(seed >> 40) % span); }
  std::vector<void*> slots;
  unsigned long least, span;
  uint64_t seed = 42;
};

template <class Alloc, class Free>
void pairs(benchmark::State& state, long live, unsigned long least, unsigned long most, Alloc alloc,
           Free release) {
  Pattern p(static_cast<size_t>(live), least, most);
  for (auto& slot : p.slots) slot = alloc(p.nextSize());
  for (auto _ : state) {
    const size_t i = p.nextSlot();
    release(p.slots[i]);
    p.slots[i] = alloc(p.nextSize());
    benchmark::DoNotOptimize(p.slots[i]);
  }
  for (auto* slot : p.slots) release(slot);
}

void registerPairsOf(const std::string& group, long live, unsigned long least, unsigned long most) {
  benchmark::RegisterBenchmark((group + "/qAlloc").c_str(), [=](benchmark::State& s) {
    pairs(
        s, live, least, most, [](unsigned long n) { return qAlloc(n); }, [](void* p) { qFree(p); });
  });
  benchmark::RegisterBenchmark((group + "/calloc").c_str(), [=](benchmark::State& s) {
    pairs(
        s, live, least, most, [](unsigned long n) { return std::calloc(1, n); },
        [](void* p) { std::free(p); });
  });
}

void registerPairs() {
  for (long live : {1, 10, 100, 1000, 10000})
    registerPairsOf("pairs/live:" + std::to_string(live), live, 8, 128);
  registerPairsOf("pairs/live:100/sizes:1B-64KiB", 100, 1, 64 * 1024);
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
