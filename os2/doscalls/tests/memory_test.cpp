#include <gtest/gtest.h>
#include <os2x/dos.h>
TEST(Smoke, Alloc) {
  void* p = nullptr;
  ASSERT_EQ(DosAllocMem(&p, 4096, PAG_READ | PAG_WRITE | PAG_COMMIT), 0u);
  EXPECT_EQ(DosFreeMem(p), 0u);
}
