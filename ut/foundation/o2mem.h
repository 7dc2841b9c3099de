// Process-heap blocks for the cache, the generic list and the compound-file
// code (internal view).
//
// heapAlloc, heapRealloc and heapFree are the library's process heap (malloc,
// realloc, free). A request for 0 bytes still gets a block of its own, and a
// failed reallocation leaves the old block valid. Tests can make the n-th
// following request fail to check that every caller cleans up.
#ifndef ZQK_FOUNDATION_O2MEM_H
#define ZQK_FOUNDATION_O2MEM_H

#include <cstddef>
#include <cstdint>

namespace zqk::foundation {

[[nodiscard]] void* heapAlloc(size_t size);
[[nodiscard]] void* heapRealloc(void* block, size_t size);
void heapFree(void* block);

// Test hook: the n-th allocation or reallocation from now fails (1 = the
// next one); 0 turns failures off. Counts only on the calling thread.
void failAllocationAfter(uint32_t n);
// Allocations and reallocations made on this thread so far.
uint64_t allocationCount();

}  // namespace zqk::foundation

#endif
