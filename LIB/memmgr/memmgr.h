// memmgr.h - the library's page-pool allocator, exported for other modules.
//
// Every area is zero-filled and 8-byte aligned. qFree answers 1 when the block was freed, 0 when
// the address lies in no pool, -1 when it lies inside a pool but is no live block's address.
// Threads: none of it locks; one thread at a time (the widget calls it on the PM thread alone).
#ifndef LIB_MEMMGR_MEMMGR_H
#define LIB_MEMMGR_MEMMGR_H

#define MEMMGR_EXPORT __attribute__((visibility("default")))

MEMMGR_EXPORT void* qAlloc(const unsigned long cb);
MEMMGR_EXPORT int qFree(void* p);

#endif
