// The process-heap wrappers: the internal heap functions and the exported
// O2Mem* family. A handle is the block's own address, so O2MemLock gives it
// back and O2MemUnlock does nothing; the source name and line that every call
// carries are not used.
#include "foundation/o2mem.h"

#include <cstdlib>

#include "zqkut/list.h"

namespace zqk::foundation {
namespace {

thread_local uint32_t tFailCountdown = 0;
thread_local uint64_t tAllocations = 0;

// True when this request is the one a test asked to fail.
bool injectFailure() {
  ++tAllocations;
  if (tFailCountdown == 0) return false;
  return --tFailCountdown == 0;
}

}  // namespace

void* heapAlloc(size_t size) {
  if (injectFailure()) return nullptr;
  return std::malloc(size ? size : 1);
}

void* heapRealloc(void* block, size_t size) {
  if (injectFailure()) return nullptr;
  // realloc(p, 0) may free p and answer null; a 0-byte block stays a block.
  return std::realloc(block, size ? size : 1);
}

void heapFree(void* block) { std::free(block); }

void failAllocationAfter(uint32_t n) { tFailCountdown = n; }

uint64_t allocationCount() { return tAllocations; }

}  // namespace zqk::foundation

extern "C" {

void* O2MemAlloc(uint32_t size, const char*, int32_t) { return zqk::foundation::heapAlloc(size); }

void* O2MemRealloc(void* handle, uint32_t size, const char*, int32_t) {
  return zqk::foundation::heapRealloc(handle, size);
}

void O2MemFree(void* handle, const char*, int32_t) { zqk::foundation::heapFree(handle); }

void* O2MemLock(void* handle, const char*, int32_t) { return handle; }

void O2MemUnlock(void*, const char*, int32_t) {}

}  // extern "C"
