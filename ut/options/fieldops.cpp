// Field operations shared by the setter and the copy of changes: bounded
// text, directory checks, owned blocks, the node chain, and option sets on
// the heap.
#include <cstdlib>
#include <cstring>

#include "options/fontalias.h"
#include "options/optiondata.h"
#include "options/optionstore.h"
#include "zqkut/storage.h"

namespace zqk::options {
namespace {

// Treats option data as raw bytes and reaches pointers in it by memcpy at offsets taken from the
// option row or the layout constants. An owned block is a malloc buffer whose pointer and size sit
// in the field; the node chain is a linked list whose nodes keep the next pointer right after
// their data. A null pointer means empty in both, so a zeroed set from newOptionSet can be dropped
// or freed at once. freeOptionSet releases what the set owns and then the set.
constexpr uint32_t kChainField = fieldOffset(0x52787);

// memcpy lets the pointer sit at an address that is not aligned for it.
uint8_t* loadPtr(const uint8_t* at) {
  uint8_t* p;
  std::memcpy(&p, at, sizeof p);
  return p;
}

void storePtr(uint8_t* at, const void* p) { std::memcpy(at, &p, sizeof p); }

// Where an owned block's pointer and size sit within its field.
struct OwnedLayout {
  uint32_t ptr;
  uint32_t size;
  bool secondPtr;  // 3/43 keeps a second pointer equal to the first
};

OwnedLayout ownedLayout(const OptionInfo& row) {
  if (row.kind == Kind::OwnedSizePtr) return {layout::kOwnedAPtr, layout::kOwnedASize, true};
  return {layout::kOwnedBPtr, layout::kOwnedBSize, false};
}

}  // namespace

void dropOwnedBlock(UTOptionData& d, const OptionInfo& row) {
  OwnedLayout l = ownedLayout(row);
  uint8_t* f = blockBytes(d) + row.offset;
  std::free(loadPtr(f + l.ptr));
  storePtr(f + l.ptr, nullptr);
  // The second pointer names the block just freed, so it is only cleared.
  if (l.secondPtr) storePtr(f + layout::kOwnedAPtr2, nullptr);
  store<uint32_t>(d, row.offset + l.size, 0);
}

// Counts just the new entries that setting a and b would need, with a == b counted once. With one
// slot left, two different unset options do not fit, but a pair with one already set does.
bool setHereRoomFor(const UTOptionData& d, uint32_t a, uint32_t b) {
  uint32_t needed = (isSetHere(d, a) ? 0 : 1) + (b == a || isSetHere(d, b) ? 0 : 1);
  return setHereEntries(d) + needed <= kListSlots;
}

uint32_t textLength(const uint8_t* field, uint32_t width) {
  return width == 0 ? 0 : static_cast<uint32_t>(strnlen(reinterpret_cast<const char*>(field), width - 1));
}

void putText(uint8_t* field, uint32_t width, const char* src, uint32_t limit) {
  if (width == 0) return;
  // Keeps one byte for the NUL. With width 8 and limit 20, "Helvetica" is stored as "Helveti" and
  // a NUL.
  uint32_t max = limit < width - 1 ? limit : width - 1;
  // Measured before the move, since src may lie inside field and be overwritten by it.
  uint32_t n = static_cast<uint32_t>(strnlen(src, max));
  std::memmove(field, src, n);
  std::memset(field + n, 0, width - n);
}

bool directoryUsable8(const uint8_t* path, uint32_t bytes) {
  const char* p = reinterpret_cast<const char*>(path);
  // The terminator is looked for first, so UTDirExists gets only text that ends within the field.
  return strnlen(p, bytes) < bytes && UTDirExists(p) != 0;
}

bool directoryUsable16(const uint8_t* path, uint32_t bytes) {
  // The record need not be aligned for 16-bit units: copy them out.
  char16_t units[129];
  uint32_t max = bytes / 2 < 128 ? bytes / 2 : 128;
  for (uint32_t i = 0; i < max; ++i) {
    std::memcpy(&units[i], path + 2 * i, 2);
    if (units[i] == 0) return UTDirExistsW(units) != 0;
  }
  return false;  // no terminator within the path
}

bool tempDirUsable(uint32_t nameType, const uint8_t* path) {
  switch (nameType) {
    case 1: case 2: case 3: case 15: return directoryUsable8(path, layout::kTempDirPathSize);
    case 4: return directoryUsable16(path, layout::kTempDirPathSize);
    default: return false;
  }
}

// A null result means no block; a non-null one with size 0 is a block that is set but empty. The
// block still belongs to d.
const uint8_t* ownedBlock(const UTOptionData& d, const OptionInfo& row, uint32_t* size) {
  OwnedLayout l = ownedLayout(row);
  const uint8_t* p = loadPtr(blockBytes(d) + row.offset + l.ptr);
  *size = p ? load<uint32_t>(d, row.offset + l.size) : 0;
  return p;
}

bool replaceOwnedBlock(UTOptionData& d, const OptionInfo& row, const void* src, uint32_t size) {
  // The old block goes first, so src must not point into it, and a failed allocation leaves the
  // field empty.
  dropOwnedBlock(d, row);
  // A block of 0 bytes is still a block: the option then answers 0 bytes.
  void* p = std::malloc(size ? size : 1);
  if (!p) return false;
  if (size) std::memcpy(p, src, size);
  OwnedLayout l = ownedLayout(row);
  uint8_t* f = blockBytes(d) + row.offset;
  storePtr(f + l.ptr, p);
  if (l.secondPtr) storePtr(f + layout::kOwnedAPtr2, p);
  store<uint32_t>(d, row.offset + l.size, size);
  return true;
}

const uint8_t* chainHead(const UTOptionData& d) { return loadPtr(blockBytes(d) + kChainField + layout::kChainHead); }

// Overwrites nodes that exist and allocates one only where the chain ends. Each new node is linked
// at once, so after a failure the chain is still whole and freeAllocatedOptions can release it.
bool copyNodeChain(UTOptionData& d, const uint8_t* first) {
  uint8_t* link = blockBytes(d) + kChainField + layout::kChainHead;
  for (const uint8_t* s = first; s; s = loadPtr(s + layout::kChainNodeData)) {
    uint8_t* node = loadPtr(link);
    if (!node) {
      node = static_cast<uint8_t*>(std::calloc(1, layout::kChainNodeSize));
      if (!node) return false;
      storePtr(link, node);
    }
    // Copies the data only; the link behind it stays the destination's own.
    std::memmove(node, s, layout::kChainNodeData);  // the source may be this very chain
    link = node + layout::kChainNodeData;
  }
  return true;
}

void freeAllocatedOptions(UTOptionData& d) {
  dropOwnedBlock(d, *findOption(3));
  dropOwnedBlock(d, *findOption(78));
  uint8_t* head = blockBytes(d) + kChainField + layout::kChainHead;
  for (uint8_t* node = loadPtr(head); node;) {
    // Read before the node that holds it is freed.
    uint8_t* next = loadPtr(node + layout::kChainNodeData);
    std::free(node);
    node = next;
  }
  storePtr(head, nullptr);
}

UTOptionSet* newOptionSet() {
  auto* set = static_cast<UTOptionSet*>(std::calloc(1, sizeof(UTOptionSet)));
  if (set) set->data.size = kBlockSize;
  return set;
}

void freeOptionSet(UTOptionSet* set) {
  if (!set) return;
  freeAllocatedOptions(set->data);
  freeFontAliasTable(set->data.displayAliases);
  freeFontAliasTable(set->data.printAliases);
  std::free(set);
}

}  // namespace zqk::options
