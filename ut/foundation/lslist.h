// Persistent lists, internal view: the list block, the storage-file image
// over any stream, and the registry fall-back.
#ifndef ZQK_FOUNDATION_LSLIST_H
#define ZQK_FOUNDATION_LSLIST_H

#include <cstdint>

#include "zqkut/io.h"
#include "zqkut/lslist.h"

namespace zqk::foundation {

// Sizes of the storage file: the 28-byte file header, then the 24-byte list
// header, then the elements.
constexpr uint32_t kListFileHeaderBytes = 28;
constexpr uint32_t kListFileDataOffset = kListFileHeaderBytes + sizeof(LSList);
constexpr uint32_t kListGrowth = 10;  // elements a new block has room for, and each growth step

// A little-endian u32 of a file or registry value.
inline uint32_t loadLe32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Bytes of a block with room for capacity elements of elementSize, or 0 when
// it would pass 4 GiB - 1 (computed in 64 bits).
[[nodiscard]] uint64_t listBlockBytes(uint64_t capacity, uint32_t elementSize);

// The element at index (not checked against count).
inline uint8_t* listElement(LSList* list, uint32_t index) {
  return reinterpret_cast<uint8_t*>(list) + sizeof(LSList) + uint64_t{index} * list->elementSize;
}

// A new empty list: 0, or -3 with nothing allocated.
[[nodiscard]] int32_t newList(uint32_t listId, uint32_t elementSize, LSList** out);

// Appends a copy of one element, growing the block by kListGrowth when full:
// 0, or -3 with the list unchanged.
[[nodiscard]] int32_t appendElement(LSList** list, const void* element);

// Reads a storage-file image of listId from h (which stays open): 0 with *out
// a new block (capacity = count); -14 the stream cannot be seeked or sized,
// -8 short read, -5 bad magic or version, another list's id, or sizes beyond
// what the stream holds, -3 no memory. Nothing is allocated before the sizes
// are known to fit the stream.
[[nodiscard]] int32_t readListStream(IOHandle* h, uint32_t listId, LSList** out);

// Writes the storage-file image of list to h from position 0: 0, or -4 when
// a seek or write fails or puts fewer bytes than asked.
[[nodiscard]] int32_t writeListStream(IOHandle* h, const LSList* list);

// Reads listId from its HKEY_LOCAL_MACHINE key: 0 with *out a new list (not
// dirty); -12 a bad id, -2 no key or no 4-byte "ElementSize", -3 no memory.
[[nodiscard]] int32_t LSReadListRegistry(uint32_t listId, LSList** out);

}  // namespace zqk::foundation

#endif
