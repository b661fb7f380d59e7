// Thousands of random qAlloc/qFree calls against a model of the pool list: which pool takes a
// block (the oldest with a gap large enough, else a new one sized for the request), when pools
// go, what qFree answers; live areas carry patterns that must survive every other call.
#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "pool_fixture.h"

namespace memmgr::testing {
namespace {

constexpr ULONG kHeapControl = 60;  // the sub-allocation heap's own bytes at the pool's start

struct ModelPool {
  char* base;
  ULONG size;
  std::map<char*, ULONG> blocks;  // block start -> block size

  bool contains(const char* p) const { return p >= base && p <= base + size; }
  // A free run of cb bytes between the pool header (the first sub-allocation) and the area end.
  bool hasGap(ULONG cb) const {
    char* at = base + kHeapControl + kPoolHeader;
    char* end = base + kHeapControl + ((size - kHeapControl) & ~7u);
    for (const auto& [start, len] : blocks) {
      if (start - at >= static_cast<long>(cb)) return true;
      at = start + len;
    }
    return end - at >= static_cast<long>(cb);
  }
};

struct LiveArea {
  char* p;
  size_t cb;
  unsigned char seed;
};

class PoolModel : public PoolTest {
 protected:
  void alloc(unsigned long n) {
    const ULONG cb = blockSizeFor(n);
    auto fit = std::find_if(pools_.begin(), pools_.end(),
                            [&](const ModelPool& m) { return m.hasGap(cb); });
    auto* p = static_cast<char*>(qAlloc(n));
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(aligned8(p));
    ASSERT_TRUE(allZero(p, cb - kBlockHeader)) << "qAlloc(" << n << ") not zero-filled";
    if (fit == pools_.end()) {
      auto views = pools();
      ASSERT_EQ(views.size(), pools_.size() + 1) << "no pool had room: a new one was due";
      ASSERT_EQ(views.back().size, poolSizeFor(n + kBlockHeader));
      pools_.push_back({static_cast<char*>(views.back().base), views.back().size, {}});
      fit = std::prev(pools_.end());
    }
    ASSERT_TRUE(fit->contains(p - kBlockHeader)) << "block not in the oldest pool with room";
    fit->blocks[p - kBlockHeader] = cb;
    LiveArea a{p, cb - kBlockHeader, static_cast<unsigned char>(rng_())};
    for (size_t i = 0; i < a.cb; ++i) a.p[i] = static_cast<char>(a.seed + i);
    live_.push_back(a);
  }

  // The answer the model expects for qFree(p), and the model updated for it.
  int expectFree(char* p) {
    auto pool = std::find_if(pools_.rbegin(), pools_.rend(),
                             [&](const ModelPool& m) { return m.contains(p); });
    if (pool == pools_.rend()) return 0;
    if (!pool->blocks.erase(p - kBlockHeader)) return -1;
    if (pool->blocks.empty()) pools_.erase(std::next(pool).base());
    return 1;
  }

  void freeAt(char* p) {
    const int want = expectFree(p);
    ASSERT_EQ(qFree(p), want) << "qFree(" << static_cast<void*>(p) << ")";
    auto it = std::find_if(live_.begin(), live_.end(), [&](const LiveArea& a) { return a.p == p; });
    if (want == 1) {
      ASSERT_NE(it, live_.end());
      freed_.push_back(p);
      live_.erase(it);
    }
  }

  void freeSomething() {
    const unsigned pick = rng_() % 10;
    char* p = live_[rng_() % live_.size()].p;
    if (pick == 7 && !freed_.empty()) p = freed_[rng_() % freed_.size()];  // stale: -1, 0 or reused
    if (pick == 8) p = nullptr;
    if (pick == 9) p += 8;  // inside a live block
    freeAt(p);
  }

  unsigned long randomSize() {
    const unsigned kind = rng_() % 20;
    if (kind < 14) return rng_() % 129;
    if (kind < 19) return 129 + rng_() % 1900;
    return 2000 + rng_() % 18000;
  }

  void expectModel() {
    auto views = pools();
    ASSERT_EQ(views.size(), pools_.size());
    for (size_t i = 0; i < views.size(); ++i) {
      EXPECT_EQ(views[i].base, pools_[i].base) << "pool " << i;
      EXPECT_EQ(views[i].size, pools_[i].size) << "pool " << i;
      EXPECT_EQ(views[i].blocks, pools_[i].blocks.size()) << "pool " << i;
    }
    for (const auto& a : live_)
      for (size_t i = 0; i < a.cb; ++i)
        ASSERT_EQ(a.p[i], static_cast<char>(a.seed + i)) << "pattern of a live area overwritten";
    ASSERT_EQ(checkPools(), "");
  }

  std::mt19937 rng_{20240611};
  std::vector<ModelPool> pools_;
  std::vector<LiveArea> live_;
  std::vector<char*> freed_;
};

TEST_F(PoolModel, RandomCallsAgreeWithTheModel) {
  ULONG mostPools = 0;
  for (int step = 0; step < 6000; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const unsigned allocOdds = live_.size() < 150 ? 60 : 35;
    if (live_.empty() || rng_() % 100 < allocOdds)
      alloc(randomSize());
    else
      freeSomething();
    if (HasFatalFailure()) return;
    expectModel();
    if (HasFatalFailure()) return;
    mostPools = std::max(mostPools, pageMgr.poolCount);
  }
  EXPECT_GT(mostPools, 2u) << "the run never had several pools";
  std::shuffle(live_.begin(), live_.end(), rng_);
  while (!live_.empty()) {
    freeAt(live_.back().p);
    if (HasFatalFailure()) return;
    expectModel();
  }
}

// Hundreds of pools at once, most with room left behind their blocks and some with gaps that
// frees opened: the oldest pool with a gap large enough still takes each block, and qFree finds
// each block's pool among them all.
TEST_F(PoolModel, ManyPoolsKeepTheOldestWithRoomFirst) {
  ULONG mostPools = 0;
  for (int step = 0; step < 4000; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const unsigned allocOdds = live_.size() < 600 ? 70 : 30;
    if (live_.empty() || rng_() % 100 < allocOdds) {
      const unsigned kind = rng_() % 10;
      alloc(kind < 5 ? 1500 + rng_() % 2400 : kind < 9 ? rng_() % 400 : 4000 + rng_() % 9000);
    } else {
      freeSomething();
    }
    if (HasFatalFailure()) return;
    if (step % 200 == 0) expectModel();
    if (HasFatalFailure()) return;
    mostPools = std::max(mostPools, pageMgr.poolCount);
  }
  EXPECT_GT(mostPools, 200u) << "the run never had hundreds of pools";
  expectModel();
  std::shuffle(live_.begin(), live_.end(), rng_);
  while (!live_.empty()) {
    freeAt(live_.back().p);
    if (HasFatalFailure()) return;
  }
  expectModel();
}

}  // namespace
}  // namespace memmgr::testing
