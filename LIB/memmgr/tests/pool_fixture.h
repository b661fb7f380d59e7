// pool_fixture.h - helpers shared by the allocator's tests.
#ifndef LIB_MEMMGR_TESTS_POOL_FIXTURE_H
#define LIB_MEMMGR_TESTS_POOL_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "pool.h"

namespace memmgr::testing {

// Every test starts and must end with the allocator in its load state.
class PoolTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(atLoadState()) << "a previous test leaked blocks"; }
  void TearDown() override { EXPECT_TRUE(atLoadState()) << "blocks left at the end of the test"; }
  static bool atLoadState() {
    return !pageMgr.firstPool && !pageMgr.lastPool && !pageMgr.poolCount && !pageMgr.blockCount;
  }
};

// The bytes a caller may use behind a block of a request of n bytes.
inline size_t areaSize(unsigned long n) { return blockSizeFor(n) - kBlockHeader; }

inline bool allZero(const void* p, size_t cb) {
  auto* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < cb; ++i)
    if (b[i]) return false;
  return true;
}

inline bool aligned8(const void* p) { return reinterpret_cast<uintptr_t>(p) % 8 == 0; }

}  // namespace memmgr::testing

#endif
