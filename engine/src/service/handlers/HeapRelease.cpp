/*
 * Wraps two glibc allocator calls, one setting policy, one trimming memory.
 */
#include "service/handlers/HeapRelease.h"

#include <malloc.h>

namespace parlet::handlers {

void configureHeap() { ::mallopt(M_MMAP_THRESHOLD, 256 * 1024); }

void releaseFreedHeap() { ::malloc_trim(0); }

}  // namespace parlet::handlers
