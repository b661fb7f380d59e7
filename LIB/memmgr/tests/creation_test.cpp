// Pool creation against the real DOSCALLS memory calls, with failures injected in front of them
// by link-time wrapping: the object's attributes and heap flags, and a clean retreat when the
// heap or its header cannot be set up.
#include <vector>

#include "pool_fixture.h"

extern "C" {
// With the linker's wrap option a call to DosAllocMem lands in __wrap_DosAllocMem, and the __real_
// name reaches the actual function.
APIRET __real_DosAllocMem(PPVOID ppb, ULONG cb, ULONG flag);
APIRET __real_DosFreeMem(PVOID pb);
APIRET __real_DosSubSetMem(PVOID base, ULONG flag, ULONG cb);
APIRET __real_DosSubAllocMem(PVOID base, PPVOID ppb, ULONG cb);
APIRET __real_DosSubUnsetMem(PVOID base);
}

namespace {

struct Calls {
  unsigned failSubSet = 0;    // 1: DosSubSetMem fails
  // Counting starts at 1, so 0 fails none. In a qAlloc that makes a pool, the first call takes the
  // pool header and the second the block.
  unsigned failSubAlloc = 0;  // n: the nth DosSubAllocMem fails
  unsigned subAllocs = 0;
  ULONG allocSize = 0, allocFlag = 0, subSetFlag = 0, subSetSize = 0;
  PVOID object = nullptr;
  std::vector<PVOID> freed, unset;
} calls;

}  // namespace

extern "C" {
APIRET __wrap_DosAllocMem(PPVOID ppb, ULONG cb, ULONG flag) {
  calls.allocSize = cb;
  calls.allocFlag = flag;
  APIRET rc = __real_DosAllocMem(ppb, cb, flag);
  // Kept only on success, so that the test compares the released addresses with an object that was
  // really reserved.
  if (rc == NO_ERROR) calls.object = *ppb;
  return rc;
}
APIRET __wrap_DosFreeMem(PVOID pb) {
  calls.freed.push_back(pb);
  return __real_DosFreeMem(pb);
}
APIRET __wrap_DosSubSetMem(PVOID base, ULONG flag, ULONG cb) {
  calls.subSetFlag = flag;
  calls.subSetSize = cb;
  // An injected failure makes no heap, so the allocator has to free the object without unsetting
  // one.
  return calls.failSubSet ? ERROR_DOSSUB_BADFLAG : __real_DosSubSetMem(base, flag, cb);
}
APIRET __wrap_DosSubAllocMem(PVOID base, PPVOID ppb, ULONG cb) {
  if (++calls.subAllocs == calls.failSubAlloc) return ERROR_DOSSUB_NOMEM;
  return __real_DosSubAllocMem(base, ppb, cb);
}
APIRET __wrap_DosSubUnsetMem(PVOID base) {
  calls.unset.push_back(base);
  return __real_DosSubUnsetMem(base);
}
}

namespace memmgr::testing {
namespace {

struct CreationCase {
  const char* name;
  unsigned failSubSet, failSubAlloc;
  bool gotArea;
  bool objectFreed, heapUnset;
};

const CreationCase kCreation[] = {
    {"a pool is made and kept", 0, 0, true, false, false},
    {"the heap cannot be set up: the object goes back, null", 1, 0, false, true, false},
    {"the pool header cannot be sub-allocated: heap and object go back, null", 0, 1, false, true,
     true},
    {"a fresh pool refuses its own block: the pool goes back, null", 0, 2, false, true, true},
};

using PoolCreation = PoolTest;

TEST_F(PoolCreation, Table) {
  for (const auto& c : kCreation) {
    SCOPED_TRACE(c.name);
    // Clears the log and the sub-allocation count, which would otherwise carry over from the case
    // before.
    calls = Calls{};
    calls.failSubSet = c.failSubSet;
    calls.failSubAlloc = c.failSubAlloc;
    // poolSizeFor gets 10000 + 12 bytes, adds 87, rounds 10099 down to 8192 and adds 4096, giving
    // 12288.
    void* p = qAlloc(10000);
    EXPECT_EQ(p != nullptr, c.gotArea);
    EXPECT_EQ(calls.allocSize, 12288u);
    EXPECT_EQ(calls.allocFlag, ULONG(PAG_READ | PAG_WRITE));
    EXPECT_EQ(calls.subSetFlag, ULONG(DOSSUB_INIT | DOSSUB_SPARSE_OBJ));
    EXPECT_EQ(calls.subSetSize, 12288u);
    // The comparison holds only when the log has exactly one entry and it is the object, so where
    // a release is expected a second one fails the test. It must come before the qFree below,
    // which adds entries of its own.
    EXPECT_EQ(calls.freed == std::vector<PVOID>{calls.object}, c.objectFreed);
    EXPECT_EQ(calls.unset == std::vector<PVOID>{calls.object}, c.heapUnset);
    EXPECT_EQ(pools().size(), c.gotArea ? 1u : 0u);
    EXPECT_EQ(checkPools(), "");
    if (p) {
      EXPECT_EQ(qFree(p), 1);
    }
    EXPECT_TRUE(atLoadState());
  }
}

}  // namespace
}  // namespace memmgr::testing
