// Heap blocks for other modules: each carries an 8-byte header holding the
// address of the allocation itself, and callers hold the address after it.
#include <cstdlib>
#include <cstring>

#include "zqkut/resources.h"

namespace {

constexpr size_t kHeader = 8;
static_assert(sizeof(void*) == kHeader, "the header holds one pointer");

// The size with its header, 0 when that passes 32 bits (sizes are 32-bit
// counts everywhere, so a wrapped total would give a tiny block).
size_t withHeader(uint32_t size) {
  uint64_t total = static_cast<uint64_t>(size) + kHeader;
  return total > UINT32_MAX ? 0 : static_cast<size_t>(total);
}

void* userPart(void* base) {
  std::memcpy(base, &base, kHeader);
  return static_cast<char*>(base) + kHeader;
}

void* baseOf(void* block) {
  void* base;
  std::memcpy(&base, static_cast<char*>(block) - kHeader, kHeader);
  return base;
}

}  // namespace

extern "C" {

ZQKAPI void* UTGlobalAllocPtrFunc(uint32_t size) {
  size_t total = withHeader(size);
  if (!total) return nullptr;
  void* base = std::malloc(total);
  return base ? userPart(base) : nullptr;
}

ZQKAPI void* UTGlobalReAllocPtrFunc(void* block, uint32_t size) {
  if (!block) return nullptr;
  void* base = baseOf(block);
  size_t total = withHeader(size);
  if (!base || !total) return nullptr;
  void* moved = std::realloc(base, total);
  return moved ? userPart(moved) : nullptr;  // the header follows the block
}

ZQKAPI void UTGlobalFreePtrFunc(void* block) {
  if (block) std::free(baseOf(block));
}

}  // extern "C"
