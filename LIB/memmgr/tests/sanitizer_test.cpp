// Under AddressSanitizer the pool keeps freed blocks and block headers poisoned: a use after
// qFree and a write into a header are reported.
#include "pool_fixture.h"

namespace memmgr::testing {
namespace {

using PoolPoisoning = PoolTest;

#if defined(__SANITIZE_ADDRESS__)

TEST_F(PoolPoisoning, UseAfterFreeIsReported) {
  void* keep = qAlloc(8);  // keeps the pool alive, so the freed block's memory stays mapped
  auto* p = static_cast<volatile char*>(qAlloc(32));
  ASSERT_EQ(qFree(const_cast<char*>(p)), 1);
  EXPECT_DEATH(p[0] = 1, "use-after-poison");
  EXPECT_DEATH((void)p[areaSize(32) - 1], "use-after-poison");
  EXPECT_EQ(qFree(keep), 1);
}

TEST_F(PoolPoisoning, OverrunIntoTheNextHeaderIsReported) {
  auto* a = static_cast<volatile char*>(qAlloc(16));
  auto* b = static_cast<char*>(qAlloc(16));
  ASSERT_EQ(b - kBlockHeader, const_cast<char*>(a) + areaSize(16)) << "blocks not adjacent";
  a[areaSize(16) - 1] = 1;  // the last byte of the area is the caller's
  EXPECT_DEATH(a[areaSize(16)] = 1, "use-after-poison");
  EXPECT_DEATH(a[-1] = 1, "use-after-poison");
  EXPECT_EQ(qFree(b), 1);
  EXPECT_EQ(qFree(const_cast<char*>(a)), 1);
}

TEST_F(PoolPoisoning, AReusedBlockIsWritableAgain) {
  void* keep = qAlloc(8);
  auto* p = static_cast<char*>(qAlloc(40));
  ASSERT_EQ(qFree(p), 1);
  auto* q = static_cast<char*>(qAlloc(40));
  ASSERT_EQ(q, p);
  std::memset(q, 0x5A, areaSize(40));
  EXPECT_EQ(checkPools(), "");
  EXPECT_EQ(qFree(q), 1);
  EXPECT_EQ(qFree(keep), 1);
}

#else

TEST_F(PoolPoisoning, NeedsAddressSanitizer) {
  GTEST_SKIP() << "poisoning is checked in the MV_SANITIZE build";
}

#endif

}  // namespace
}  // namespace memmgr::testing
