#include "MemoryRelease.h"

#include <malloc.h>

void returnFreedMemory() { malloc_trim(0); }

bool separateLargeAllocations() {
    // A fixed bound also ends the allocator's raising it.
    return mallopt(M_MMAP_THRESHOLD, 1 << 20) == 1;
}
